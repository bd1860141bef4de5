// Small helpers that many tests share: the project's own files, HKLM paths as the
// simulated registry spells them, and the keys of a registry that carry values.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "winsim/machine.h"

// A file of this source tree, whole; a file that cannot be read fails the test.
inline std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(PELLSWEEP_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "SOFTWARE\..." as the simulated registry names it: "HKEY_LOCAL_MACHINE\SOFTWARE\...", upper-cased.
inline std::string Hklm(const std::string& path)
{
    return winsim::Upper("HKEY_LOCAL_MACHINE\\" + path);
}

// Each key of a registry that carries values, with them, by its upper-cased path.
inline std::map<std::string, const winsim::RegKeyNode*> KeysWithValues(winsim::Registry& registry)
{
    std::map<std::string, const winsim::RegKeyNode*> keys;
    std::vector<const winsim::RegKeyNode*> stack = {registry.Root()};
    while (!stack.empty()) {
        const winsim::RegKeyNode* node = stack.back();
        stack.pop_back();
        if (!node->values.empty())
            keys[winsim::Upper(node->Path())] = node;
        for (const auto& child : node->subkeys)
            stack.push_back(child.second.get());
    }
    return keys;
}
