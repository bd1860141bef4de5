// Small helpers that many tests share: the project's own files, bytes written as
// literals, HKLM paths as the simulated registry spells them, the keys of a registry
// that carry values, and Enum\Root protected as Windows protects it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "winsim/machine.h"
#include "winsim/security.h"

// A file of this source tree, whole; a file that cannot be read fails the test.
inline std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(PELLSWEEP_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using Bytes = std::vector<BYTE>;

// The bytes of a literal that may hold NULs, without the literal's own terminator.
template <size_t N>
Bytes B(const char (&text)[N])
{
    return Bytes(text, text + N - 1);
}

inline Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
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

// Enum\Root as Windows protects it: owned by SYSTEM, the Administrators group may only
// read, so its DACL is replaced only once the key is taken over.
inline void ProtectEnumRoot(winsim::Machine& m)
{
    const char* enumRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root";
    m.registry.Create(std::string(enumRoot) + "\\LEGACY_I2C\\0000");
    winsim::SecurityState::Protect(m.registry.Find(enumRoot), winsim::kSystemSid,
                                   {winsim::Ace{winsim::kSystemSid, GENERIC_ALL, 3, false},
                                    winsim::Ace{winsim::kAdministratorsSid, KEY_READ, 3, false}});
}
