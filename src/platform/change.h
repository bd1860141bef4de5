// Every call that changes the machine goes through these functions, each with
// the arguments and result of the call it wraps. Reading calls do not. Keeping
// changes in one place lets a preview, an undo record or a report of changes
// observe them without touching the steps.
#pragma once

#include <functional>
#include <string>

#include "platform/names.h"
#include "platform/win32.h"

namespace change {

// What one call through the seam does, named for a preview, an undo bundle and a run report.
enum Kind {
    kDeleteKey,
    kDeleteValue,
    kRewriteValue,
    kReplaceDacl,
    kReplaceOwner,
    kStopService,
    kStartService,
    kTerminateProcess,
    kRunProgram,
    kRemoveDevice,
    kDeleteWmiClass,
    kDeleteWmiInstance,
    kDeleteFile,
    kRemoveDirectory,
    kSetAttributes,
    kScheduleDeletion,
    kKindCount
};

// "delete key", "rewrite value", ...: the words a plan line and a report record begin with.
const char* KindName(Kind kind);

struct Change {
    Kind kind = kDeleteFile;
    std::string target;  // what it acts on, in full: "HKLM\SOFTWARE\x", "C:\dir\file", "root\cimv2:Class"
    std::string detail;  // "(old -> new)" for a rewritten value, the attributes set, ...
    // The wrapped call's own arguments, for a backup of what the change destroys.
    HKEY key = nullptr;
    const char* name = nullptr;  // subkey, value name, path, object name or WMI name
    // A registry name read from the machine, for a W call: name is then its shown form,
    // and exactTarget the target character for character (a backup and the report use it).
    const WCHAR* wideName = nullptr;
    NameText exactTarget;
    DWORD number = 0;            // attributes, security information, service control, process id
    IWbemServices* services = nullptr;
    BSTR object = nullptr;       // the WMI object's path, as the call has it
    SC_HANDLE service = nullptr;
    REGSAM view = 0;             // the registry view of a key deletion: 0 or a KEY_WOW64 flag
    SE_OBJECT_TYPE objectType = SE_UNKNOWN_OBJECT_TYPE;
    bool listed = false;         // a file's last name is as its directory lists it
};

// A file moved into the undo bundle is gone from its place as its deletion would leave it.
const DWORD kMadeByObserver = 0xE0FF0001;

// Sees every change before and after it is made (or, in a preview, recorded).
class Observer {
public:
    virtual ~Observer() = default;
    // Nonzero refuses the change with that Win32 code (its backup failed): it is not made.
    // kMadeByObserver: the observer made the change itself, which counts as made.
    virtual DWORD Before(const Change& change) = 0;
    // succeeded, and the call's own code: a Win32 error, or an HRESULT for WMI.
    virtual void After(const Change& change, bool succeeded, DWORD code) = 0;
};

// What Windows would answer to a change that a preview does not make.
class Predictor {
public:
    virtual ~Predictor() = default;
    // The code the call would end with (an HRESULT for WMI). What a predicted success
    // takes away counts as gone for the rest of the preview.
    virtual DWORD Predict(const Change& change) = 0;
    // The key (named as KeyPath names it) is at or below one whose DACL the preview replaced.
    virtual bool GrantsAccess(const std::string& keyName) = 0;
};

void SetObserver(Observer* observer);
// With a predictor, changes are recorded and reported as made, and the machine is
// left alone; null ends the preview.
void SetPredictor(Predictor* predictor);
bool Previewing();
// In a preview, a key at or below one whose DACL the preview replaced: the run would open it
// with full access, so the preview opens it for reading instead of stopping there.
bool PreviewGrantsAccess(HKEY root, const char* path);

// listed: the path's last name is as its directory's listing gave it, letter case included.
BOOL DeleteFileA(LPCSTR path, bool listed = false);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG SHDeleteKeyA(HKEY key, LPCSTR subKey);
// Loaded at run time (Windows 2000 and 32-bit XP lack it): its entry point comes first.
LONG RegDeleteKeyExA(decltype(&::RegDeleteKeyExA) deleteKeyEx, HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved);
// The same for names read from the machine, kept as Windows stores them.
LONG RegDeleteValueW(HKEY key, const WCHAR* valueName);
LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteKeyExW(decltype(&::RegDeleteKeyExW) deleteKeyEx, HKEY key, const WCHAR* subKey, REGSAM view,
                     DWORD reserved);
// The setup API is loaded at run time: its entry point comes first, the call's own arguments follow.
BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData);
// IWbemServices::DeleteClass and DeleteInstance, the interface as first argument.
// The namespace's path follows the call's arguments, to name what is deleted.
HRESULT DeleteClass(IWbemServices* services, const BSTR className, LONG flags, IWbemContext* context,
                    IWbemCallResult** callResult, const char* namespacePath);
HRESULT DeleteInstance(IWbemServices* services, const BSTR objectPath, LONG flags, IWbemContext* context,
                       IWbemCallResult** callResult, const char* namespacePath);
// A service handle does not tell its name, nor (before Windows XP) a process handle its id: they follow.
// stopped, when given, is called once the control is accepted and tells whether the service
// came to its end (it waits for that): the change's outcome. The result is the call's own.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, const char* serviceName,
                    const std::function<bool()>& stopped = nullptr);
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments, const char* serviceName);
BOOL TerminateProcess(HANDLE process, UINT exitCode, DWORD processId);
DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

}  // namespace change
