#include "platform/key_names.h"

#include <map>

static std::map<HKEY, std::string>& OpenKeyPaths()
{
    static std::map<HKEY, std::string> paths;
    return paths;
}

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
    std::string name = RootKeyName(root);
    if (name.empty())
        name = KeyPath(root);
    if (name.empty())
        return;
    std::string below = path ? path : "";
    while (!below.empty() && below.back() == '\\')
        below.pop_back();
    if (!below.empty())
        name += "\\" + below;
    OpenKeyPaths()[key] = name;
}

void ForgetKeyPath(HKEY key)
{
    OpenKeyPaths().erase(key);
}

std::string KeyPath(HKEY key)
{
    const char* root = RootKeyName(key);
    if (root[0])
        return root;
    auto found = OpenKeyPaths().find(key);
    return found == OpenKeyPaths().end() ? std::string() : found->second;
}
