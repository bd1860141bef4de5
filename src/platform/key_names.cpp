/*
 * Keeps a process-wide map from each open key handle to the path it was opened by, held both
 * through the code page for display and exactly in UTF-16. RegKey records a path after each
 * successful open and erases it on close. A key opened below another recorded key extends that
 * key's path, so nested opens still name the full path from HKLM or HKCR. Below a handle the map
 * does not know, nothing is recorded, and KeyPath and KeyPathW give empty text.
 */
#include "platform/key_names.h"

#include <map>

namespace {

struct OpenKeyPath {
    std::string shown;
    NameText exact;
};

std::map<HKEY, OpenKeyPath>& OpenKeyPaths()
{
    static std::map<HKEY, OpenKeyPath> paths;
    return paths;
}

// The root's path, or false when the key was not opened through RegKey.
bool RootPath(HKEY root, OpenKeyPath* path)
{
    path->shown = RootKeyName(root);
    if (!path->shown.empty()) {
        path->exact = WidenName(path->shown.c_str());
        return true;
    }
    auto found = OpenKeyPaths().find(root);
    if (found == OpenKeyPaths().end())
        return false;
    *path = found->second;
    return true;
}

}  // namespace

const char* RootKeyName(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return "HKLM";
    if (root == HKEY_CLASSES_ROOT)
        return "HKCR";
    return "";
}

void RememberKeyPath(HKEY key, HKEY root, const char* path)
{
    OpenKeyPath name;
    if (!RootPath(root, &name))
        return;
    std::string below = path ? path : "";
    // Trailing backslashes are dropped, so that "SOFTWARE\" is recorded as "HKLM\SOFTWARE".
    while (!below.empty() && below.back() == '\\')
        below.pop_back();
    if (!below.empty()) {
        name.shown += "\\" + below;
        name.exact += WidenName(("\\" + below).c_str());
    }
    OpenKeyPaths()[key] = name;
}

void RememberKeyPath(HKEY key, HKEY root, const WCHAR* subkeyName)
{
    OpenKeyPath name;
    if (!RootPath(root, &name))
        return;
    NameText below = subkeyName ? subkeyName : NameText();
    if (!below.empty()) {
        name.shown += "\\" + ShownName(below);
        name.exact += WidenName("\\") + below;
    }
    OpenKeyPaths()[key] = name;
}

void ForgetKeyPath(HKEY key)
{
    OpenKeyPaths().erase(key);
}

std::string KeyPath(HKEY key)
{
    OpenKeyPath path;
    return RootPath(key, &path) ? path.shown : std::string();
}

NameText KeyPathW(HKEY key)
{
    OpenKeyPath path;
    return RootPath(key, &path) ? path.exact : NameText();
}
