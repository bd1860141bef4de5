#include "platform/change.h"

#include <vector>

#include "platform/key_names.h"
#include "platform/system_library.h"

namespace change {

namespace {

Observer* g_observer = nullptr;
Predictor* g_predictor = nullptr;  // set while a preview runs

const char* const kKindNames[kKindCount] = {
    "delete key",        "delete value",       "rewrite value",  "replace DACL of",
    "replace owner of",  "stop service",       "start service",  "terminate process", "run",
    "remove device",     "delete WMI class",   "delete WMI instance", "delete file",
    "remove directory",  "set attributes of",  "schedule deletion at restart of",
};

// What a preview says the change would end with (an HRESULT for WMI); 0 outside a preview.
DWORD Predicted(const Change& change)
{
    return g_predictor ? g_predictor->Predict(change) : ERROR_SUCCESS;
}

std::string Join(const std::string& parent, const char* name)
{
    std::string path = parent.empty() ? "?" : parent;
    return path + "\\" + (name ? name : "");
}

// A change through a W call: its target as shown and exactly, and its name's shown form in shown.
void NameWide(Change* change, HKEY key, const WCHAR* name, std::string* shown)
{
    *shown = ShownName(name);
    change->target = Join(KeyPath(key), shown->c_str());
    change->exactTarget = KeyPathW(key);
    if (change->exactTarget.empty())
        change->exactTarget = WidenName("?");
    change->exactTarget += WidenName("\\") + (name ? NameText(name) : NameText());
    change->key = key;
    change->name = shown->c_str();
    change->wideName = name;
}

// A value's data as text for a plan line: strings as they read, list values entry by entry.
std::string ValueText(DWORD type, const BYTE* data, DWORD size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (type == REG_MULTI_SZ) {
        std::string text;
        size_t position = 0;
        while (position < size && bytes[position] != '\0') {
            std::string entry;
            while (position < size && bytes[position] != '\0')
                entry += bytes[position++];
            position++;
            text += (text.empty() ? "\"" : " \"") + entry + "\"";
        }
        return text.empty() ? "(empty)" : text;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::string text;
        for (DWORD i = 0; i < size && bytes[i] != '\0'; i++)
            text += bytes[i];
        return "\"" + text + "\"";
    }
    char text[48];
    snprintf(text, sizeof text, "%lu bytes of type %lu", static_cast<unsigned long>(size),
             static_cast<unsigned long>(type));
    return text;
}

// UTF-16 data as the code page shows it, for a plan line.
std::string ShownData(DWORD type, const BYTE* data, DWORD size)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return ValueText(type, data, size);
    NameText units;
    for (DWORD i = 0; i + 1 < size; i += 2)
        units += static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    std::string shown;
    for (size_t start = 0; start <= units.size();) {
        size_t end = units.find(static_cast<WCHAR>(0), start);
        if (end == NameText::npos)
            end = units.size();
        shown += ShownName(units.substr(start, end - start));
        if (end < units.size())
            shown += '\0';
        start = end + 1;
    }
    return ValueText(type, reinterpret_cast<const BYTE*>(shown.data()), static_cast<DWORD>(shown.size()));
}

std::string CurrentValueTextW(HKEY key, const WCHAR* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS)
        return "(none)";
    std::vector<BYTE> data(static_cast<size_t>(size) + 2, 0);
    if (RegQueryValueExW(key, name, NULL, &type, data.data(), &size) != ERROR_SUCCESS)
        return "(none)";
    return ShownData(type, data.data(), size);
}

std::string CurrentValueText(HKEY key, const char* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS)
        return "(none)";
    std::vector<BYTE> data(static_cast<size_t>(size) + 1, 0);
    if (RegQueryValueExA(key, name, NULL, &type, data.data(), &size) != ERROR_SUCCESS)
        return "(none)";
    return ValueText(type, data.data(), size);
}

std::string Narrow(const BSTR text)
{
    std::string narrow;
    if (!text)
        return narrow;
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 0)
        return narrow;
    narrow.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, NULL, NULL);
    narrow.resize(static_cast<size_t>(size) - 1);
    return narrow;
}

std::string WmiTarget(const char* namespacePath, const BSTR name)
{
    std::string space = namespacePath && *namespacePath ? namespacePath : "root\\cimv2";
    return space + ":" + Narrow(name);
}

std::string ProcessTarget(HANDLE process, DWORD processId)
{
    char target[16];
    WCHAR name[MAX_PATH];
    SystemLibrary psapi("PSAPI.DLL");
    auto baseName = psapi.EntryPoint<decltype(&GetModuleBaseNameW)>("GetModuleBaseNameW");
    DWORD length = baseName ? baseName(process, NULL, name, MAX_PATH) : 0;
    snprintf(target, sizeof target, "%lu ", static_cast<unsigned long>(processId));
    if (length == 0)
        return target + std::string("?");
    return target + ShownName(NameText(name, length < MAX_PATH ? length : MAX_PATH - 1));
}

std::string DeviceTarget(PSP_DEVINFO_DATA device)
{
    char id[MAX_PATH] = "?";
    SystemLibrary setupApi("SETUPAPI.DLL");
    auto deviceId = setupApi.EntryPoint<decltype(&CM_Get_Device_ID_ExA)>("CM_Get_Device_ID_ExA");
    if (!device || !deviceId || deviceId(device->DevInst, id, sizeof id, 0, NULL) != CR_SUCCESS)
        snprintf(id, sizeof id, "?");
    return id;
}

// Announces a change; a refusal of the observer comes back as the code to fail with.
DWORD Begin(const Change& change)
{
    return g_observer ? g_observer->Before(change) : ERROR_SUCCESS;
}

void End(const Change& change, bool succeeded, DWORD code)
{
    if (g_observer)
        g_observer->After(change, succeeded, code);
}

BOOL EndBool(const Change& change, BOOL result, DWORD error)
{
    End(change, result != FALSE, result ? ERROR_SUCCESS : error);
    SetLastError(result ? ERROR_SUCCESS : error);
    return result;
}

// A BOOL call: refused, previewed or made; the last error as the call leaves it.
template <typename Call>
BOOL ObserveBool(const Change& change, DWORD predicted, Call call)
{
    DWORD refused = Begin(change);
    if (refused == kMadeByObserver)
        return EndBool(change, TRUE, ERROR_SUCCESS);
    if (refused != ERROR_SUCCESS)
        return EndBool(change, FALSE, refused);
    if (g_predictor)
        return EndBool(change, predicted == ERROR_SUCCESS, predicted);
    BOOL result = call();
    DWORD error = result ? ERROR_SUCCESS : GetLastError();
    End(change, result != FALSE, error);
    SetLastError(error);
    return result;
}

// A call that returns its code (registry, security).
template <typename Code, typename Call>
Code ObserveCode(const Change& change, DWORD predicted, Call call)
{
    DWORD refused = Begin(change);
    if (refused == ERROR_SUCCESS)
        refused = g_predictor ? predicted : ERROR_SUCCESS;
    if (refused != ERROR_SUCCESS || g_predictor) {
        End(change, refused == ERROR_SUCCESS, refused);
        return static_cast<Code>(refused);
    }
    Code code = call();
    End(change, code == ERROR_SUCCESS, static_cast<DWORD>(code));
    return code;
}

template <typename Call>
HRESULT ObserveHresult(const Change& change, HRESULT predicted, Call call)
{
    DWORD refused = Begin(change);
    HRESULT result = refused != ERROR_SUCCESS ? HRESULT_FROM_WIN32(refused) : g_predictor ? predicted : call();
    End(change, SUCCEEDED(result), static_cast<DWORD>(result));
    return result;
}

}  // namespace

const char* KindName(Kind kind)
{
    return kind >= 0 && kind < kKindCount ? kKindNames[kind] : "change";
}

void SetObserver(Observer* observer)
{
    g_observer = observer;
}

void SetPredictor(Predictor* predictor)
{
    g_predictor = predictor;
}

bool Previewing()
{
    return g_predictor != nullptr;
}

bool PreviewGrantsAccess(HKEY root, const char* path)
{
    if (!g_predictor)
        return false;
    std::string name = KeyPath(root);
    if (path && *path)
        name += std::string("\\") + path;
    return !name.empty() && g_predictor->GrantsAccess(name);
}

BOOL DeleteFileA(LPCSTR path, bool listed)
{
    if (!g_observer && !g_predictor)
        return ::DeleteFileA(path);
    Change change;
    change.kind = kDeleteFile;
    change.target = path;
    change.name = path;
    change.listed = listed;
    return ObserveBool(change, Predicted(change),
                       [&] { return ::DeleteFileA(path); });
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    if (!g_observer && !g_predictor)
        return ::RemoveDirectoryA(path);
    Change change;
    change.kind = kRemoveDirectory;
    change.target = path;
    change.name = path;
    // In a preview the directory keeps its contents: it counts as empty once the preview took them all.
    return ObserveBool(change, Predicted(change),
                       [&] { return ::RemoveDirectoryA(path); });
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    if (!g_observer && !g_predictor)
        return ::SetFileAttributesA(path, attributes);
    Change change;
    change.kind = kSetAttributes;
    change.target = path;
    change.name = path;
    change.number = attributes;
    char detail[40];
    DWORD old = GetFileAttributesA(path);
    snprintf(detail, sizeof detail, "(0x%lx -> 0x%lx)", static_cast<unsigned long>(old),
             static_cast<unsigned long>(attributes));
    change.detail = detail;
    return ObserveBool(change, Predicted(change),
                       [&] { return ::SetFileAttributesA(path, attributes); });
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    if (!g_observer && !g_predictor)
        return ::MoveFileExA(existing, newName, flags);
    Change change;
    change.kind = kScheduleDeletion;
    change.target = existing;
    change.name = existing;
    change.number = flags;
    return ObserveBool(change, Predicted(change),
                       [&] { return ::MoveFileExA(existing, newName, flags); });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    if (!g_observer && !g_predictor)
        return ::RegDeleteValueA(key, valueName);
    Change change;
    change.kind = kDeleteValue;
    change.target = Join(KeyPath(key), valueName);
    change.key = key;
    change.name = valueName;
    return ObserveCode<LONG>(change, Predicted(change), [&] { return ::RegDeleteValueA(key, valueName); });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (!g_observer && !g_predictor)
        return ::RegSetValueExA(key, valueName, reserved, type, data, size);
    Change change;
    change.kind = kRewriteValue;
    change.target = Join(KeyPath(key), valueName);
    change.detail = "(" + CurrentValueText(key, valueName) + " -> " + ValueText(type, data, size) + ")";
    change.key = key;
    change.name = valueName;
    change.number = type;
    return ObserveCode<LONG>(change, ERROR_SUCCESS,
                             [&] { return ::RegSetValueExA(key, valueName, reserved, type, data, size); });
}

LONG SHDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (!g_observer && !g_predictor)
        return ::SHDeleteKeyA(key, subKey);
    Change change;
    change.kind = kDeleteKey;
    change.target = Join(KeyPath(key), subKey);
    change.key = key;
    change.name = subKey;
    return ObserveCode<LONG>(change, Predicted(change), [&] { return ::SHDeleteKeyA(key, subKey); });
}

LONG RegDeleteKeyExA(decltype(&::RegDeleteKeyExA) deleteKeyEx, HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved)
{
    if (!g_observer && !g_predictor)
        return deleteKeyEx(key, subKey, view, reserved);
    // One key, its subkeys already gone: named, predicted and saved as SHDeleteKeyA's are.
    Change change;
    change.kind = kDeleteKey;
    change.target = Join(KeyPath(key), subKey);
    change.key = key;
    change.name = subKey;
    change.view = view;
    return ObserveCode<LONG>(change, Predicted(change), [&] { return deleteKeyEx(key, subKey, view, reserved); });
}

LONG RegDeleteValueW(HKEY key, const WCHAR* valueName)
{
    if (!g_observer && !g_predictor)
        return ::RegDeleteValueW(key, valueName);
    Change change;
    change.kind = kDeleteValue;
    std::string shown;
    NameWide(&change, key, valueName, &shown);
    return ObserveCode<LONG>(change, Predicted(change), [&] { return ::RegDeleteValueW(key, valueName); });
}

LONG RegSetValueExW(HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (!g_observer && !g_predictor)
        return ::RegSetValueExW(key, valueName, reserved, type, data, size);
    Change change;
    change.kind = kRewriteValue;
    std::string shown;
    NameWide(&change, key, valueName, &shown);
    change.detail = "(" + CurrentValueTextW(key, valueName) + " -> " + ShownData(type, data, size) + ")";
    change.number = type;
    return ObserveCode<LONG>(change, ERROR_SUCCESS,
                             [&] { return ::RegSetValueExW(key, valueName, reserved, type, data, size); });
}

LONG RegDeleteKeyExW(decltype(&::RegDeleteKeyExW) deleteKeyEx, HKEY key, const WCHAR* subKey, REGSAM view,
                     DWORD reserved)
{
    if (!g_observer && !g_predictor)
        return deleteKeyEx(key, subKey, view, reserved);
    Change change;
    change.kind = kDeleteKey;
    std::string shown;
    NameWide(&change, key, subKey, &shown);
    change.view = view;
    return ObserveCode<LONG>(change, Predicted(change), [&] { return deleteKeyEx(key, subKey, view, reserved); });
}

BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData)
{
    if (!g_observer && !g_predictor)
        return callClassInstaller(installFunction, deviceInfoSet, deviceInfoData);
    Change change;
    change.kind = kRemoveDevice;
    change.target = DeviceTarget(deviceInfoData);
    return ObserveBool(change, ERROR_SUCCESS,
                       [&] { return callClassInstaller(installFunction, deviceInfoSet, deviceInfoData); });
}

// Both WMI deletions are observed alike: the object is named by its namespace and path.
template <typename Call>
static HRESULT ObserveWmiDeletion(Kind kind, IWbemServices* services, const BSTR object,
                                  const char* namespacePath, Call call)
{
    if (!g_observer && !g_predictor)
        return call();
    Change change;
    change.kind = kind;
    change.target = WmiTarget(namespacePath, object);
    std::string name = Narrow(object);
    change.name = name.c_str();
    change.services = services;
    change.object = object;
    return ObserveHresult(change, static_cast<HRESULT>(Predicted(change)), call);
}

HRESULT DeleteClass(IWbemServices* services, const BSTR className, LONG flags, IWbemContext* context,
                    IWbemCallResult** callResult, const char* namespacePath)
{
    return ObserveWmiDeletion(kDeleteWmiClass, services, className, namespacePath,
                              [&] { return services->DeleteClass(className, flags, context, callResult); });
}

HRESULT DeleteInstance(IWbemServices* services, const BSTR objectPath, LONG flags, IWbemContext* context,
                       IWbemCallResult** callResult, const char* namespacePath)
{
    return ObserveWmiDeletion(kDeleteWmiInstance, services, objectPath, namespacePath,
                              [&] { return services->DeleteInstance(objectPath, flags, context, callResult); });
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, const char* serviceName,
                    const std::function<bool()>& stopped)
{
    if (!g_observer && !g_predictor) {
        BOOL accepted = ::ControlService(service, control, status);
        if (accepted && stopped)
            stopped();
        return accepted;
    }
    Change change;
    change.kind = kStopService;
    change.target = serviceName ? serviceName : "?";
    change.name = serviceName;
    change.service = service;
    change.number = control;
    // A stop accepted is made only once the service has stopped: a service still stopping
    // after its wait counts as refused (timed out), as the stop step reports it.
    bool called = false;
    BOOL accepted = FALSE;
    DWORD error = ERROR_SUCCESS;
    BOOL result = ObserveBool(change, Predicted(change), [&] {
        called = true;
        accepted = ::ControlService(service, control, status);
        error = accepted ? ERROR_SUCCESS : GetLastError();
        if (accepted && stopped && !stopped())
            error = ERROR_SERVICE_REQUEST_TIMEOUT;
        SetLastError(error);
        return error == ERROR_SUCCESS;
    });
    if (called) {
        SetLastError(accepted ? ERROR_SUCCESS : error);
        return accepted;
    }
    // As the service would answer a stop it accepts.
    if (g_predictor && result && QueryServiceStatus(service, status))
        status->dwCurrentState = SERVICE_STOP_PENDING;
    return result;
}

BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments, const char* serviceName)
{
    if (!g_observer && !g_predictor)
        return ::StartServiceA(service, argumentCount, arguments);
    Change change;
    change.kind = kStartService;
    change.target = serviceName ? serviceName : "?";
    change.name = serviceName;
    change.service = service;
    return ObserveBool(change, Predicted(change), [&] { return ::StartServiceA(service, argumentCount, arguments); });
}

BOOL TerminateProcess(HANDLE process, UINT exitCode, DWORD processId)
{
    if (!g_observer && !g_predictor)
        return ::TerminateProcess(process, exitCode);
    Change change;
    change.kind = kTerminateProcess;
    change.target = ProcessTarget(process, processId);
    change.number = processId;
    return ObserveBool(change, Predicted(change), [&] { return ::TerminateProcess(process, exitCode); });
}

DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl)
{
    if (!g_observer && !g_predictor)
        return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
    Change change;
    change.kind = (securityInfo & DACL_SECURITY_INFORMATION) ? kReplaceDacl : kReplaceOwner;
    change.target = objectName;
    change.name = objectName;
    change.number = securityInfo;
    change.objectType = objectType;
    return ObserveCode<DWORD>(change, Predicted(change), [&] {
        return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
    });
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    if (!g_observer && !g_predictor)
        return ::CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                                creationFlags, environment, currentDirectory, startupInfo, processInformation);
    Change change;
    change.kind = kRunProgram;
    change.target = commandLine ? commandLine : applicationName ? applicationName : "?";
    change.name = applicationName;
    BOOL result = ObserveBool(change, ERROR_SUCCESS, [&] {
        return ::CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                                creationFlags, environment, currentDirectory, startupInfo, processInformation);
    });
    if (g_predictor && result) {
        // Signalled events stand in for the process and its thread: a wait returns at once and both close.
        processInformation->hProcess = CreateEventA(NULL, TRUE, TRUE, NULL);
        processInformation->hThread = CreateEventA(NULL, TRUE, TRUE, NULL);
        processInformation->dwProcessId = 0;
        processInformation->dwThreadId = 0;
    }
    return result;
}

}  // namespace change
