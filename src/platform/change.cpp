/*
 * Wraps each call that changes the machine (files, registry, devices, WMI, services, processes,
 * security, programs) so that an observer set by SetObserver sees it before and after, and a
 * predictor set by SetPredictor can answer in place of the call during a preview. Each wrapper
 * fills a Change with the call's own arguments, then hands a lambda that makes the real call to
 * one of three templates, chosen by how the call reports failure: a BOOL with the last error, a
 * returned code, or an HRESULT. Without an observer the templates make the call directly and
 * nothing is recorded, so a predictor acts only while an observer is set. The observer, the
 * predictor and the refusal flag are file-wide globals that every wrapper shares.
 */
#include "platform/change.h"

#include "platform/registry_value.h"

namespace change {

namespace {

Observer* g_observer = nullptr;
Predictor* g_predictor = nullptr;  // set while a preview runs
// Each template clears this at its start and only Begin sets it, so it tells about the last
// wrapper called, not about the last refusal ever made.
bool g_refused = false;             // the last change was refused by the observer

// Announces a change; a refusal of the observer comes back as the code to fail with.
// In a preview, a change the observer lets through gets the predicted code instead of the call.
DWORD Begin(Change& change, bool* predicted)
{
    // kMadeByObserver is not a refusal and leaves g_refused false. A refusal skips the predictor,
    // so a preview reports a failed backup as the failure it would be; only a change the observer
    // lets through is predicted.
    DWORD refused = g_observer->Before(change);
    g_refused = refused != ERROR_SUCCESS && refused != kMadeByObserver;
    *predicted = refused == ERROR_SUCCESS && g_predictor;
    return *predicted ? g_predictor->Predict(change) : refused;
}

BOOL EndBool(const Change& change, BOOL result, DWORD error)
{
    // The last error is set after After, so whatever the observer calls while recording cannot
    // change what the caller then reads.
    g_observer->After(change, result != FALSE, result ? ERROR_SUCCESS : error);
    SetLastError(result ? ERROR_SUCCESS : error);
    return result;
}

// A BOOL call: refused, previewed or made; the last error as the call leaves it.
template <typename Call>
BOOL ObserveBool(Change& change, Call call)
{
    g_refused = false;
    if (!g_observer)
        return call();
    bool predicted = false;
    DWORD refused = Begin(change, &predicted);
    // The observer made the change itself, so the result is success and the call is not made.
    if (refused == kMadeByObserver)
        return EndBool(change, TRUE, ERROR_SUCCESS);
    // Refused or predicted, the call is skipped and the code becomes the result: refused 5 gives
    // FALSE with last error 5, predicted 0 gives TRUE with last error 0, predicted 5 gives FALSE
    // with last error 5.
    if (refused != ERROR_SUCCESS || predicted)
        return EndBool(change, refused == ERROR_SUCCESS, refused);
    BOOL result = call();
    DWORD error = result ? ERROR_SUCCESS : GetLastError();
    return EndBool(change, result, error);
}

// A call that returns its code (registry, security).
template <typename Code, typename Call>
Code ObserveCode(Change& change, Call call)
{
    g_refused = false;
    if (!g_observer)
        return call();
    bool predicted = false;
    DWORD refused = Begin(change, &predicted);
    // Here a refusal or a prediction is itself the returned code: refused 5 returns 5 and the call
    // is not made.
    Code code = refused != ERROR_SUCCESS || predicted ? static_cast<Code>(refused) : call();
    g_observer->After(change, code == ERROR_SUCCESS, static_cast<DWORD>(code));
    return code;
}

template <typename Call>
HRESULT ObserveHresult(Change& change, Call call)
{
    g_refused = false;
    if (!g_observer)
        return call();
    bool predicted = false;
    DWORD refused = Begin(change, &predicted);
    // A prediction is already an HRESULT and passes through; a refusal is a Win32 code and is
    // turned into one, so refused 5 (access denied) returns 0x80070005. After receives the HRESULT
    // cast to a DWORD.
    HRESULT result = predicted                    ? static_cast<HRESULT>(refused)
                     : refused != ERROR_SUCCESS ? HRESULT_FROM_WIN32(refused)
                                                : call();
    g_observer->After(change, SUCCEEDED(result), static_cast<DWORD>(result));
    return result;
}

// These builders set only the fields they take, and every other field keeps its default; target,
// detail and the rest of the naming are left for the observer's Before to fill in.
Change Made(Kind kind, const char* name)
{
    Change change;
    change.kind = kind;
    change.name = name;
    return change;
}

Change MadeInKey(Kind kind, HKEY key, const char* name, const WCHAR* wideName)
{
    Change change = Made(kind, name);
    change.key = key;
    change.wideName = wideName;
    return change;
}

Change MadeOnFile(Kind kind, const WCHAR* path)
{
    Change change = Made(kind, nullptr);
    change.wideName = path;
    return change;
}

}  // namespace

void SetObserver(Observer* observer)
{
    g_observer = observer;
}

bool RefusedByObserver()
{
    return g_refused;
}

void SetPredictor(Predictor* predictor)
{
    g_predictor = predictor;
}

// A preview runs exactly while a predictor is set; SetPredictor with null ends it.
bool Previewing()
{
    return g_predictor != nullptr;
}

bool PreviewGrantsAccess(HKEY root, const char* path)
{
    return g_predictor && g_predictor->GrantsAccess(root, path);
}

// Without an observer nothing is told; the two record queries below likewise answer false and 0.
void NoteRestartNeeded()
{
    if (g_observer)
        g_observer->RestartNeeded();
}

bool KeepsRunRecords()
{
    return g_observer && g_observer->KeepsRecords();
}

unsigned RunRecordPlace(const NameText& normalPath)
{
    return g_observer ? g_observer->RecordPlaceOf(normalPath) : 0;
}

BOOL DeleteFileW(const WCHAR* path, bool listed)
{
    Change change = MadeOnFile(kDeleteFile, path);
    change.listed = listed;
    return ObserveBool(change, [&] { return ::DeleteFileW(path); });
}

BOOL RemoveDirectoryW(const WCHAR* path)
{
    Change change = MadeOnFile(kRemoveDirectory, path);
    return ObserveBool(change, [&] { return ::RemoveDirectoryW(path); });
}

BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes)
{
    Change change = MadeOnFile(kSetAttributes, path);
    change.number = attributes;
    return ObserveBool(change, [&] { return ::SetFileAttributesW(path, attributes); });
}

BOOL MoveFileExW(const WCHAR* existing, const WCHAR* newName, DWORD flags)
{
    // Recorded as a scheduled deletion whatever the flags or newName are; the change carries the
    // existing path and the flags.
    Change change = MadeOnFile(kScheduleDeletion, existing);
    change.number = flags;
    return ObserveBool(change, [&] { return ::MoveFileExW(existing, newName, flags); });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    Change change = MadeInKey(kDeleteValue, key, valueName, nullptr);
    return ObserveCode<LONG>(change, [&] { return ::RegDeleteValueA(key, valueName); });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    Change change = MadeInKey(kRewriteValue, key, valueName, nullptr);
    change.number = type;
    change.data = data;
    change.size = size;
    return ObserveCode<LONG>(change, [&] { return ::RegSetValueExA(key, valueName, reserved, type, data, size); });
}

// The walk is the call, so the observer sees a single change for the whole tree, and a refusal or
// prediction skips the walk, leaving every key below it untouched.
LONG DeleteKeyTree(HKEY parent, const WCHAR* subKey, REGSAM view, const std::function<LONG()>& walk)
{
    Change change = MadeInKey(kDeleteKey, parent, nullptr, subKey);
    change.view = view;
    return ObserveCode<LONG>(change, walk);
}

LONG NtDeleteKey(decltype(&::NtDeleteKey) ntDeleteKey, HKEY link, const WCHAR* target)
{
    Change change = MadeInKey(kDeleteLink, link, nullptr, nullptr);
    change.linkTarget = target;
    // The lambda calls through the entry point it was handed, and KeyDeletionCode turns the status
    // into a registry code, so the observer and the caller see a Win32 code as with the other
    // registry wrappers.
    return ObserveCode<LONG>(change, [&] { return KeyDeletionCode(ntDeleteKey(link)); });
}

LONG RegDeleteValueW(HKEY key, const WCHAR* valueName)
{
    Change change = MadeInKey(kDeleteValue, key, nullptr, valueName);
    return ObserveCode<LONG>(change, [&] { return ::RegDeleteValueW(key, valueName); });
}

LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    Change change = MadeInKey(kRewriteValue, key, nullptr, valueName);
    change.number = type;
    change.data = data;
    change.size = size;
    return ObserveCode<LONG>(change, [&] { return ::RegSetValueExW(key, valueName, reserved, type, data, size); });
}

BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData)
{
    Change change = Made(kRemoveDevice, nullptr);
    change.device = deviceInfoData;
    return ObserveBool(change, [&] { return callClassInstaller(installFunction, deviceInfoSet, deviceInfoData); });
}

HRESULT DeleteClass(IWbemServices* services, const BSTR className, LONG flags, IWbemContext* context,
                    IWbemCallResult** callResult, const char* namespacePath)
{
    Change change = Made(kDeleteWmiClass, nullptr);
    change.services = services;
    change.object = className;
    change.namespacePath = namespacePath;
    return ObserveHresult(change, [&] { return services->DeleteClass(className, flags, context, callResult); });
}

HRESULT DeleteInstance(IWbemServices* services, const BSTR objectPath, LONG flags, IWbemContext* context,
                       IWbemCallResult** callResult, const char* namespacePath)
{
    Change change = Made(kDeleteWmiInstance, nullptr);
    change.services = services;
    change.object = objectPath;
    change.namespacePath = namespacePath;
    return ObserveHresult(change, [&] { return services->DeleteInstance(objectPath, flags, context, callResult); });
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, const char* serviceName,
                    const std::function<bool()>& stopped)
{
    Change change = Made(kStopService, serviceName);
    change.service = service;
    change.number = control;
    change.status = status;
    // A stop accepted is made only once the service has stopped: a service still stopping
    // after its wait counts as refused (timed out), as the stop step reports it. The
    // result and last error stay the call's own.
    bool called = false;
    BOOL accepted = FALSE;
    DWORD error = ERROR_SUCCESS;
    BOOL result = ObserveBool(change, [&] {
        called = true;
        accepted = ::ControlService(service, control, status);
        error = accepted ? ERROR_SUCCESS : GetLastError();
        // stopped runs only when the call is made and the control was accepted; a refused,
        // observer-made or previewed stop never waits.
        if (accepted && stopped && !stopped())
            error = ERROR_SERVICE_REQUEST_TIMEOUT;
        SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    // called is false when the observer refused, made or previewed the stop, and then
    // ObserveBool's result and last error stand. Otherwise the call's own acceptance is returned,
    // so a stop that timed out still returns TRUE with last error 0.
    if (!called)
        return result;
    SetLastError(accepted ? ERROR_SUCCESS : error);
    return accepted;
}

BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments, const char* serviceName)
{
    Change change = Made(kStartService, serviceName);
    change.service = service;
    return ObserveBool(change, [&] { return ::StartServiceA(service, argumentCount, arguments); });
}

BOOL TerminateProcess(HANDLE process, UINT exitCode, DWORD processId)
{
    Change change = Made(kTerminateProcess, nullptr);
    // processId serves only to name the process; the call itself takes just the handle and the
    // exit code.
    change.process = process;
    change.number = processId;
    return ObserveBool(change, [&] { return ::TerminateProcess(process, exitCode); });
}

DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl)
{
    // The kind follows the DACL flag alone: owner plus DACL gives kReplaceDacl, and owner alone or
    // group alone gives kReplaceOwner. number keeps the full flags.
    Change change = Made((securityInfo & DACL_SECURITY_INFORMATION) ? kReplaceDacl : kReplaceOwner, objectName);
    change.number = securityInfo;
    change.objectType = objectType;
    return ObserveCode<DWORD>(change, [&] {
        return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
    });
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    // The change holds processInformation, which a predictor may fill as the call would leave it.
    Change change = Made(kRunProgram, applicationName);
    change.commandLine = commandLine;
    change.processInformation = processInformation;
    return ObserveBool(change, [&] {
        return ::CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                                creationFlags, environment, currentDirectory, startupInfo, processInformation);
    });
}

}  // namespace change
