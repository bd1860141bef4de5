// GetShortPathNameA and W: the 8.3 names the file system gives long names.
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "copy_out.h"
#include "file_paths.h"

namespace {
const char* const kNotInShortNames = "+,;=[]";
}  // namespace

// A name that already has the 8.3 form keeps it: at most eight characters, a
// dot and at most three more, no blank and none of the characters 8.3 refuses.
bool winsim::files::IsShortName(const std::string& name)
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

namespace {

using winsim::files::IsShortName;

// The first six usable characters of the base, a tilde and a number, and the
// first three of the extension, upper-cased: "Program Files" is PROGRA~1.
std::string ShortStem(const std::string& name, std::string* extension)
{
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    // A character outside ASCII has no place in an 8.3 name either: it becomes '_' too.
    auto clean = [](const std::string& text, size_t limit) {
        std::string out;
        for (size_t i = 0; i < text.size() && out.size() < limit; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                    i++;
                out += '_';
            } else if (c != ' ' && c != '.') {
                out += strchr(kNotInShortNames, c) ? '_' : static_cast<char>(std::toupper(c));
            }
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

// Each component as given is checked against the tree and shortened; a "\\?\" path
// keeps its prefix and is split at backslashes only.
DWORD ShortForm(const std::string& given, bool verbatim, std::string* result)
{
    winsim::Machine& m = winsim::Current();
    std::string path = verbatim ? given.substr(4) : given;
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return ERROR_INVALID_NAME;
    auto separator = [verbatim](char c) { return c == '\\' || (!verbatim && c == '/'); };
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 2; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '\\';
        if (separator(c)) {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    *result = (verbatim ? given.substr(0, 4) : "") + path.substr(0, 2);
    const winsim::FileNode* node = m.files.Find(path.substr(0, 2) + "\\");
    for (size_t i = 0; i < parts.size(); i++) {
        if (!node || !node->directory)
            return ERROR_PATH_NOT_FOUND;
        auto child = node->children.find(parts[i]);
        if (child == node->children.end())
            return i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        *result += "\\" + ShortName(node, parts[i]);
        node = child->second.get();
    }
    if (parts.empty() || separator(path.back()))
        *result += "\\";
    return ERROR_SUCCESS;
}

}  // namespace

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size)
{
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!*longPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (DWORD code = winsim::Current().TakeFault("GetShortPathNameA", longPath)) {
        SetLastError(code);
        return 0;
    }
    std::string path = winsim::AnsiToUtf8(longPath);
    std::string result;
    if (DWORD code = ShortForm(path, path.compare(0, 4, "\\\\?\\") == 0, &result)) {
        SetLastError(code);
        return 0;
    }
    return winsim::CopyOut(winsim::Utf8ToAnsi(result), shortPath, size);
}

DWORD WINAPI GetShortPathNameW(const WCHAR* longPath, WCHAR* shortPath, DWORD size)
{
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = 0;
    std::string path = winsim::files::FromWide(longPath, &units);
    bool verbatim = path.compare(0, 4, "\\\\?\\") == 0;
    // Only a "\\?\" path may pass MAX_PATH; a plain one does not fit the system's buffer.
    DWORD code = units == 0                      ? ERROR_PATH_NOT_FOUND
                 : units >= 32767                ? ERROR_FILENAME_EXCED_RANGE
                 : !verbatim && units >= MAX_PATH ? ERROR_PATH_NOT_FOUND
                                                  : winsim::Current().TakeFault("GetShortPathNameW", path);
    std::string result;
    if (code || (code = ShortForm(path, verbatim, &result)) != ERROR_SUCCESS) {
        SetLastError(code);
        return 0;
    }
    return winsim::CopyOut(winsim::Utf8ToUtf16(result), shortPath, size);
}
