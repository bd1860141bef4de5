#include "platform/registry_spelling.h"

#include <vector>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/key_names.h"

namespace {

// Whether a listed name is the wanted one, which is given upper-cased: compared
// as the registry compares names, unit by unit, never through the code page.
bool SameName(const WCHAR* listed, DWORD length, const NameText& upperWanted)
{
    // Upper case keeps the length: a name of another length is never the one.
    if (length != upperWanted.size())
        return false;
    NameText upper(listed, length);
    UpperCasePath(&upper);
    return upper == upperWanted;
}

HKEY RootOf(const NameText& rootName)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
        if (rootName == WidenName(RootKeyName(root)))
            return root;
    }
    return nullptr;
}

}  // namespace

bool StoredSubkeyName(HKEY parent, const NameText& name, NameText* stored)
{
    NameText wanted = name;
    UpperCasePath(&wanted);
    for (DWORD index = 0;; index++) {
        // A key name has at most 255 characters.
        WCHAR listed[256];
        DWORD length = 256;
        LONG code = RegEnumKeyExW(parent, index, listed, &length, NULL, NULL, NULL, NULL);
        if (code == ERROR_MORE_DATA)
            continue;
        if (code != ERROR_SUCCESS)
            return false;
        if (SameName(listed, length, wanted)) {
            stored->assign(listed, length);
            return true;
        }
    }
}

bool StoredValueName(HKEY key, const NameText& name, NameText* stored)
{
    if (name.empty()) {
        stored->clear();
        return true;
    }
    NameText wanted = name;
    UpperCasePath(&wanted);
    // A value name has at most 16383 characters.
    std::vector<WCHAR> listed(16384);
    for (DWORD index = 0;; index++) {
        DWORD length = static_cast<DWORD>(listed.size());
        LONG code = RegEnumValueW(key, index, listed.data(), &length, NULL, NULL, NULL, NULL);
        if (code == ERROR_MORE_DATA)
            continue;
        if (code != ERROR_SUCCESS)
            return false;
        if (SameName(listed.data(), length, wanted)) {
            stored->assign(listed.data(), length);
            return true;
        }
    }
}

NameText StoredKeyPath(const NameText& keyPath, REGSAM view)
{
    const WCHAR separator = '\\';
    size_t start = keyPath.find(separator);
    HKEY root = RootOf(keyPath.substr(0, start));
    if (start == NameText::npos || !root)
        return keyPath;
    // The 32-bit view's paths name their WOW6432Node part themselves, which only the
    // 64-bit view lists.
    REGSAM openView = view == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : view;
    NameText below;  // the path below the root as far as it is spelt as stored
    start++;
    while (start <= keyPath.size()) {
        size_t end = keyPath.find(separator, start);
        if (end == NameText::npos)
            end = keyPath.size();
        // Each level is opened by the path spelt so far: one open and one listing a level.
        RegKey parent;
        NameText listed;
        if (parent.Open(root, below.c_str(), openView, KEY_ENUMERATE_SUB_KEYS) != ERROR_SUCCESS ||
            !StoredSubkeyName(parent.Get(), keyPath.substr(start, end - start), &listed))
            break;
        if (!below.empty())
            below += separator;
        below += listed;
        start = end + 1;
    }
    NameText stored = keyPath.substr(0, keyPath.find(separator));
    if (!below.empty())
        stored += separator + below;
    if (start <= keyPath.size())
        stored += keyPath.substr(start - 1);
    return stored;
}
