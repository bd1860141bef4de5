#include "platform/wow64.h"

#include <vector>

#include "platform/system_library.h"

bool IsWow64Program()
{
    // Windows before XP SP2 lacks the call, and is never 64-bit.
    SystemLibrary kernel("KERNEL32.DLL");
    auto isWow64Process = kernel.EntryPoint<decltype(&IsWow64Process)>("IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool ReadSystemWow64Directory(char* path, size_t size)
{
    path[0] = '\0';
    SystemLibrary kernel("KERNEL32.DLL");
    auto getDirectory = kernel.EntryPoint<decltype(&GetSystemWow64DirectoryA)>("GetSystemWow64DirectoryA");
    if (!getDirectory)
        return false;
    // 32-bit Windows exports it too and fails it (ERROR_CALL_NOT_IMPLEMENTED).
    UINT length = getDirectory(path, static_cast<UINT>(size));
    if (length == 0 || length >= size) {
        path[0] = '\0';
        return false;
    }
    return true;
}

bool SeesBothViews()
{
    char folder[MAX_PATH];
    return ReadSystemWow64Directory(folder, sizeof folder) && !IsWow64Program();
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
