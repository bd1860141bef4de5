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

// What one call through the seam does: the kind of change, for an observer to name.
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
    kDeleteLink,
    kKindCount
};

struct Change {
    Kind kind = kDeleteFile;
    // The wrapped call's own arguments, as the seam was handed them.
    HKEY key = nullptr;
    const char* name = nullptr;  // subkey, value name, path, object name or program
    const WCHAR* wideName = nullptr;  // a registry name read from the machine, or a file's path, for a W call
    DWORD number = 0;            // attributes, security information, control, process id, value type
    const BYTE* data = nullptr;  // a value's new data
    DWORD size = 0;
    IWbemServices* services = nullptr;
    BSTR object = nullptr;       // the WMI object's path, as the call has it
    const char* namespacePath = nullptr;
    SC_HANDLE service = nullptr;
    LPSERVICE_STATUS status = nullptr;
    HANDLE process = nullptr;
    PSP_DEVINFO_DATA device = nullptr;
    const char* commandLine = nullptr;
    LPPROCESS_INFORMATION processInformation = nullptr;
    REGSAM view = 0;             // the registry view of a key deletion: 0 or a KEY_WOW64 flag
    SE_OBJECT_TYPE objectType = SE_UNKNOWN_OBJECT_TYPE;
    bool listed = false;         // a file's last name is as its directory lists it
    const WCHAR* linkTarget = nullptr;  // where a registry link leads, as its SymbolicLinkValue names it

    // How the change is named, filled in by the observer before it looks at the change
    // (the seam names nothing): what it acts on in full ("HKLM\SOFTWARE\x", "C:\dir\file",
    // "root\cimv2:Class"), exactly for a name read from the machine, and "(old -> new)"
    // for a rewritten value, the attributes set, ...
    std::string target;
    NameText exactTarget;
    std::string detail;
    std::string shownName;       // name's text when the call had none: a W name or a WMI object
};

// A file moved into the undo bundle is gone from its place as its deletion would leave it.
const DWORD kMadeByObserver = 0xE0FF0001;

// Where a path stands to the records an observer writes for the run (RunRecordPlace).
enum RecordPlace {
    kRecordFile = 1,    // a file the observer wrote
    kInRecordDirectory = 4,  // the observer's own directory, or below it
    kHoldsRecord = 8,   // a directory holding a record at any depth
};

// Sees every change before and after it is made (or, in a preview, recorded).
class Observer {
public:
    virtual ~Observer() = default;
    // Names the change first. Nonzero refuses the change with that Win32 code (its backup
    // failed): it is not made. kMadeByObserver: the observer made the change itself,
    // which counts as made.
    virtual DWORD Before(Change& change) = 0;
    // succeeded, and the call's own code: a Win32 error, or an HRESULT for WMI.
    virtual void After(const Change& change, bool succeeded, DWORD code) = 0;
    // A change finished only when Windows restarts, as the step that made it found.
    virtual void RestartNeeded() {}
    // Whether the observer writes files the file steps must keep, and where a path
    // (in normal form) stands to them: RecordPlace flags.
    virtual bool KeepsRecords() { return false; }
    virtual unsigned RecordPlaceOf(const NameText& /*normalPath*/) { return 0; }
};

// What Windows would answer to a change that a preview does not make.
class Predictor {
public:
    virtual ~Predictor() = default;
    // The code the call would end with (an HRESULT for WMI), and its out-parameters as
    // the call would leave them. What a predicted success takes away counts as gone for
    // the rest of the preview.
    virtual DWORD Predict(const Change& change) = 0;
    // The key is at or below one whose DACL the preview replaced.
    virtual bool GrantsAccess(HKEY root, const char* path) = 0;
};

void SetObserver(Observer* observer);
// Whether the last change was refused by the observer before it was tried (its backup
// failed): the caller must not make it another way, such as at the restart.
bool RefusedByObserver();
// With a predictor, changes are recorded and reported as made, and the machine is
// left alone; null ends the preview. A predictor needs an observer.
void SetPredictor(Predictor* predictor);
bool Previewing();
// In a preview, a key at or below one whose DACL the preview replaced: the run would open it
// with full access, so the preview opens it for reading instead of stopping there.
bool PreviewGrantsAccess(HKEY root, const char* path);
// A step found that what it changed is finished only when Windows restarts.
void NoteRestartNeeded();
// Whether the run writes records (a report, an undo bundle) that the file steps must keep,
// and where a path (in the normal form of platform/full_path.h) stands to them: RecordPlace flags.
bool KeepsRunRecords();
unsigned RunRecordPlace(const NameText& normalPath);

// Files by their paths as Windows stores them. listed: the path's last name is as its
// directory's listing gave it, letter case included.
BOOL DeleteFileW(const WCHAR* path, bool listed = false);
BOOL RemoveDirectoryW(const WCHAR* path);
BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes);
BOOL MoveFileExW(const WCHAR* existing, const WCHAR* newName, DWORD flags);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// A key tree under parent, deleted by the program's own walk (walk, which returns the
// registry's code), as one change: the table's key with everything below it. view: the
// registry view the walk works in.
LONG DeleteKeyTree(HKEY parent, const WCHAR* subKey, REGSAM view, const std::function<LONG()>& walk);
// A registry link deleted as itself, by its own handle (opened with REG_OPTION_OPEN_LINK);
// ntdll's entry point comes first. target: where it leads, for the observer. The
// registry's code (the NTSTATUS turned into a Win32 code).
LONG NtDeleteKey(decltype(&::NtDeleteKey) ntDeleteKey, HKEY link, const WCHAR* target);
// The same for names read from the machine, kept as Windows stores them.
LONG RegDeleteValueW(HKEY key, const WCHAR* valueName);
LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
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
