// GetShortPathNameA: the 8.3 names the file system gives long names.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "copy_out.h"

namespace {

const char* const kNotInShortNames = "+,;=[]";

// A name that already has the 8.3 form keeps it: at most eight characters, a
// dot and at most three more, no blank and none of the characters 8.3 refuses.
bool IsShortName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return true;
    size_t dot = name.find('.');
    if (dot != name.rfind('.') || dot == 0)
        return false;
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.size() > 8 || extension.size() > 3 || (dot != std::string::npos && extension.empty()))
        return false;
    for (char c : name) {
        if (c == ' ' || strchr(kNotInShortNames, c) || static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The first six usable characters of the base, a tilde and a number, and the
// first three of the extension, upper-cased: "Program Files" is PROGRA~1.
std::string ShortStem(const std::string& name, std::string* extension)
{
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    auto clean = [](const std::string& text, size_t limit) {
        std::string out;
        for (char c : text) {
            if (out.size() == limit)
                break;
            if (c == ' ' || c == '.')
                continue;
            out += strchr(kNotInShortNames, c) ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return out;
    };
    *extension = clean(ext, 3);
    return clean(base, 6);
}

// Siblings that need a generated name are numbered in the order the directory lists them.
std::string ShortName(const winsim::FileNode* parent, const std::string& name)
{
    if (IsShortName(name))
        return name;
    std::set<std::string> taken;
    for (const auto& child : parent->children) {
        if (IsShortName(child.second->name))
            taken.insert(winsim::Upper(child.second->name));
    }
    for (const auto& child : parent->children) {
        if (IsShortName(child.second->name))
            continue;
        std::string extension;
        std::string stem = ShortStem(child.second->name, &extension);
        std::string candidate;
        for (int number = 1;; number++) {
            candidate = stem + "~" + std::to_string(number) + (extension.empty() ? "" : "." + extension);
            if (!taken.count(candidate))
                break;
        }
        taken.insert(candidate);
        if (winsim::Upper(child.second->name) == winsim::Upper(name))
            return candidate;
    }
    return name;
}

}  // namespace

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size)
{
    winsim::Machine& m = winsim::Current();
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!*longPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (DWORD code = m.TakeFault("GetShortPathNameA", longPath)) {
        SetLastError(code);
        return 0;
    }
    std::string path = longPath;
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // The components as given, each checked against the tree and shortened.
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 2; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    std::string result = path.substr(0, 2);
    const winsim::FileNode* node = m.files.Find(result + "\\");
    for (size_t i = 0; i < parts.size(); i++) {
        if (!node || !node->directory) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        auto child = node->children.find(parts[i]);
        if (child == node->children.end()) {
            SetLastError(i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return 0;
        }
        result += "\\" + ShortName(node, parts[i]);
        node = child->second.get();
    }
    if (parts.empty() || path.back() == '\\' || path.back() == '/')
        result += "\\";
    return winsim::CopyOut(result, shortPath, size);
}
