// Every call that changes the machine goes through these functions, each with
// the arguments and result of the call it wraps. Reading calls do not. Keeping
// changes in one place lets a preview, an undo record or a report of changes
// observe them without touching the steps.
#pragma once

#include "platform/win32.h"

namespace change {

BOOL DeleteFileA(LPCSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG SHDeleteKeyA(HKEY key, LPCSTR subKey);
// Loaded at run time (Windows 2000 and 32-bit XP lack it): its entry point comes first.
LONG RegDeleteKeyExA(decltype(&::RegDeleteKeyExA) deleteKeyEx, HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved);
// The setup API is loaded at run time: its entry point comes first, the call's own arguments follow.
BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData);
// IWbemServices::DeleteClass and DeleteInstance, the interface as first argument.
HRESULT DeleteClass(IWbemServices* services, const BSTR className, LONG flags, IWbemContext* context,
                    IWbemCallResult** callResult);
HRESULT DeleteInstance(IWbemServices* services, const BSTR objectPath, LONG flags, IWbemContext* context,
                       IWbemCallResult** callResult);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

}  // namespace change
