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

LONG RegDeleteKeyExA(decltype(&::RegDeleteKeyExA) deleteKeyEx, HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved)
{
    return deleteKeyEx(key, subKey, view, reserved);
}

BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData)
{
    return callClassInstaller(installFunction, deviceInfoSet, deviceInfoData);
}

HRESULT DeleteClass(IWbemServices* services, const BSTR className, LONG flags, IWbemContext* context,
                    IWbemCallResult** callResult)
{
    return services->DeleteClass(className, flags, context, callResult);
}

HRESULT DeleteInstance(IWbemServices* services, const BSTR objectPath, LONG flags, IWbemContext* context,
                       IWbemCallResult** callResult)
{
    return services->DeleteInstance(objectPath, flags, context, callResult);
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    return ::ControlService(service, control, status);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    return ::TerminateProcess(process, exitCode);
}

DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl)
{
    return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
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
