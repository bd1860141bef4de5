#include "platform/wow64.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/system_folders.h"
#include "platform/system_library.h"

bool IsWow64Program()
{
    // Windows before XP SP2 lacks the call, and is never 64-bit.
    SystemLibrary kernel("KERNEL32.DLL");
    auto isWow64Process = kernel.EntryPoint<decltype(&IsWow64Process)>("IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool ReadSystemWow64Directory(NameText* path)
{
    path->clear();
    SystemLibrary kernel("KERNEL32.DLL");
    auto getDirectory = kernel.EntryPoint<decltype(&GetSystemWow64DirectoryW)>("GetSystemWow64DirectoryW");
    // 32-bit Windows exports it too and fails it (ERROR_CALL_NOT_IMPLEMENTED).
    return getDirectory && ReadDirectoryName(getDirectory, path);
}

bool SeesBothViews()
{
    NameText folder;
    return ReadSystemWow64Directory(&folder) && !IsWow64Program();
}

RegistryViews GetRegistryViews()
{
    if (SeesBothViews())
        return RegistryViews{{KEY_WOW64_64KEY, KEY_WOW64_32KEY}, 2};
    return RegistryViews{{0, 0}, 1};
}

std::string RegistryKeyName(HKEY key)
{
    SystemLibrary ntdll("NTDLL.DLL");
    auto queryObject = ntdll.EntryPoint<decltype(&NtQueryObject)>("NtQueryObject");
    if (!queryObject)
        return std::string();
    // A key name is at most 32767 characters.
    std::vector<ULONG> buffer((sizeof(OBJECT_NAME_INFORMATION) + 65536 + sizeof(ULONG)) / sizeof(ULONG));
    ULONG length = 0;
    auto* information = reinterpret_cast<OBJECT_NAME_INFORMATION*>(buffer.data());
    NTSTATUS status = queryObject(key, ObjectNameInformation, information,
                                  static_cast<ULONG>(buffer.size() * sizeof(ULONG)), &length);
    if (status < 0 || !information->Name.Buffer)
        return std::string();
    const char* bytes = reinterpret_cast<const char*>(information->Name.Buffer);
    return std::string(bytes, information->Name.Length);
}

// Whether path begins with the key prefix (names compared ignoring case) followed by a
// backslash or its end: the prefix's length with the backslash, 0 when it does not.
static size_t KeyPrefixLength(const char* path, const char* prefix)
{
    size_t length = strlen(prefix);
    for (size_t i = 0; i < length; i++) {
        if (toupper(static_cast<unsigned char>(path[i])) != toupper(static_cast<unsigned char>(prefix[i])))
            return 0;
    }
    if (path[length] != '\\' && path[length] != '\0')
        return 0;
    return path[length] ? length + 1 : length;
}

bool IsViewedKey(HKEY root, const char* path)
{
    return root == HKEY_CLASSES_ROOT || (root == HKEY_LOCAL_MACHINE && KeyPrefixLength(path, "SOFTWARE") > 0);
}

std::string ViewKeyPath(HKEY root, const char* path, REGSAM view)
{
    if (view != KEY_WOW64_32KEY || !IsViewedKey(root, path))
        return path;
    if (root == HKEY_CLASSES_ROOT)
        return std::string("WOW6432Node\\") + path;
    // The classes keep their 32-bit view below their own key, the rest below SOFTWARE's.
    size_t length = KeyPrefixLength(path, "SOFTWARE\\Classes");
    if (length == 0)
        length = KeyPrefixLength(path, "SOFTWARE");
    std::string prefix(path, length);
    if (path[length - 1] != '\\')
        return prefix + "\\WOW6432Node";
    return prefix + "WOW6432Node\\" + (path + length);
}
