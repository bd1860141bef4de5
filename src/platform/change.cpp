#include "platform/change.h"

namespace change {

BOOL DeleteFileA(LPCSTR path)
{
    return ::DeleteFileA(path);
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    return ::RemoveDirectoryA(path);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    return ::SetFileAttributesA(path, attributes);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    return ::MoveFileExA(existing, newName, flags);
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return ::RegDeleteValueA(key, valueName);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    return ::RegSetValueExA(key, valueName, reserved, type, data, size);
}

LONG SHDeleteKeyA(HKEY key, LPCSTR subKey)
{
    return ::SHDeleteKeyA(key, subKey);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    return ::CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                            creationFlags, environment, currentDirectory, startupInfo, processInformation);
}

}  // namespace change
