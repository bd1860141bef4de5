#include "platform/change.h"

#include <set>
#include <vector>

#include "platform/key_names.h"
#include "platform/system_library.h"

namespace change {

namespace {

Observer* g_observer = nullptr;
bool g_preview = false;
// What the preview has taken away so far ("F:" files and directories, "K:" keys, "V:" values),
// upper-cased, so that later steps find them gone as they would in a real run.
std::set<std::string> g_gone;

std::string GoneName(const char* prefix, const std::string& name)
{
    // HKCR is a view of HKLM\SOFTWARE\Classes; security object names say MACHINE for HKLM.
    std::string upper = name;
    if (upper.rfind("HKCR", 0) == 0)
        upper = "HKLM\\SOFTWARE\\Classes" + upper.substr(4);
    else if (upper.rfind("MACHINE\\", 0) == 0)
        upper = "HKLM" + upper.substr(7);
    else if (upper.rfind("CLASSES_ROOT\\", 0) == 0)
        upper = "HKLM\\SOFTWARE\\Classes" + upper.substr(12);
    if (!upper.empty())
        CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    return prefix + upper;
}

// Gone itself, or below something gone.
bool IsGone(const char* prefix, const std::string& name)
{
    std::string whole = GoneName(prefix, name);
    for (size_t end = whole.size();; end = whole.rfind('\\', end - 1)) {
        if (g_gone.count(whole.substr(0, end)))
            return true;
        if (end == 0 || end == std::string::npos || whole.rfind('\\', end - 1) == std::string::npos)
            return false;
    }
}

// A directory the preview has emptied: every entry it lists has been taken away.
bool IsEmptied(LPCSTR path)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((std::string(path) + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool emptied = true;
    do {
        std::string name = entry.cFileName;
        if (name != "." && name != ".." && !IsGone("F:", std::string(path) + "\\" + name))
            emptied = false;
    } while (emptied && FindNextFileA(find, &entry));
    FindClose(find);
    return emptied;
}

const char* const kKindNames[kKindCount] = {
    "delete key",        "delete value",       "rewrite value",  "replace DACL of",
    "replace owner of",  "stop service",       "terminate process", "run",
    "remove device",     "delete WMI class",   "delete WMI instance", "delete file",
    "remove directory",  "set attributes of",  "schedule deletion at restart of",
};

std::string Join(const std::string& parent, const char* name)
{
    std::string path = parent.empty() ? "?" : parent;
    return path + "\\" + (name ? name : "");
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
    char target[300];
    char name[MAX_PATH] = "";
    SystemLibrary psapi("PSAPI.DLL");
    auto baseName = psapi.EntryPoint<decltype(&GetModuleBaseNameA)>("GetModuleBaseNameA");
    if (!baseName || baseName(process, NULL, name, sizeof name) == 0)
        snprintf(name, sizeof name, "?");
    snprintf(target, sizeof target, "%lu %s", static_cast<unsigned long>(processId), name);
    return target;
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

// A file the preview would delete: its deletion fails as a real one would when
// it is missing, is a directory, or is held open without sharing.
DWORD PredictFileDeletion(LPCSTR path)
{
    if (IsGone("F:", path))
        return ERROR_FILE_NOT_FOUND;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_ACCESS_DENIED;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION ? error : ERROR_SUCCESS;
    }
    CloseHandle(file);
    return ERROR_SUCCESS;
}

DWORD PredictPath(LPCSTR path, bool directory)
{
    if (IsGone("F:", path))
        return ERROR_FILE_NOT_FOUND;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (directory && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    if (directory && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsEmptied(path))
        return ERROR_DIR_NOT_EMPTY;
    return ERROR_SUCCESS;
}

// The key a security object name ("MACHINE\...", "CLASSES_ROOT\...") stands for.
bool SecurityKey(const std::string& objectName, HKEY* root, std::string* path)
{
    size_t slash = objectName.find('\\');
    std::string rootName = objectName.substr(0, slash);
    if (!rootName.empty())
        CharUpperBuffA(&rootName[0], static_cast<DWORD>(rootName.size()));
    *path = slash == std::string::npos ? std::string() : objectName.substr(slash + 1);
    if (rootName == "MACHINE")
        *root = HKEY_LOCAL_MACHINE;
    else if (rootName == "CLASSES_ROOT")
        *root = HKEY_CLASSES_ROOT;
    else
        return false;
    return true;
}

// A security change the preview would make. The key must be there. A new owner needs
// the take-ownership privilege, which the step enables first. A new DACL needs WRITE_DAC,
// which the owner has, and which a DACL the preview replaced on the key or above it
// (inherited by the keys below) gives as the run's would.
DWORD PredictSecurity(LPCSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo)
{
    HKEY root = nullptr;
    std::string path;
    if (objectType != SE_REGISTRY_KEY || !SecurityKey(objectName, &root, &path))
        return ERROR_SUCCESS;
    if (IsGone("K:", objectName))
        return ERROR_FILE_NOT_FOUND;
    bool daclGranted = g_gone.count(GoneName("O:", objectName)) || IsGone("D:", objectName);
    bool needsDacl = (securityInfo & DACL_SECURITY_INFORMATION) && !daclGranted;
    HKEY opened = nullptr;
    LONG code = RegOpenKeyExA(root, path.c_str(), 0, needsDacl ? WRITE_DAC : KEY_READ, &opened);
    if (code == ERROR_SUCCESS)
        RegCloseKey(opened);
    if (code == ERROR_FILE_NOT_FOUND || (code == ERROR_ACCESS_DENIED && needsDacl))
        return static_cast<DWORD>(code);
    return ERROR_SUCCESS;
}

// A stop the service would refuse: not running, or not accepting the stop control.
DWORD PredictServiceControl(SC_HANDLE service, DWORD control)
{
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status))
        return ERROR_SUCCESS;
    if (status.dwCurrentState == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (status.dwCurrentState != SERVICE_RUNNING)
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (control == SERVICE_CONTROL_STOP && !(status.dwControlsAccepted & SERVICE_ACCEPT_STOP))
        return ERROR_INVALID_SERVICE_CONTROL;
    return ERROR_SUCCESS;
}

// Records what a previewed change took away.
DWORD Taken(const char* prefix, const std::string& name, DWORD predicted)
{
    if (predicted == ERROR_SUCCESS)
        g_gone.insert(GoneName(prefix, name));
    return predicted;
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
    if (refused != ERROR_SUCCESS)
        return EndBool(change, FALSE, refused);
    if (g_preview)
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
        refused = g_preview ? predicted : ERROR_SUCCESS;
    if (refused != ERROR_SUCCESS || g_preview) {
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
    HRESULT result = refused != ERROR_SUCCESS ? HRESULT_FROM_WIN32(refused) : g_preview ? predicted : call();
    End(change, SUCCEEDED(result), static_cast<DWORD>(result));
    return result;
}

HRESULT PredictWmiObject(IWbemServices* services, const BSTR name)
{
    IWbemClassObject* object = nullptr;
    HRESULT result = services->GetObject(name, 0, nullptr, &object, nullptr);
    if (object)
        object->Release();
    // The objects come from the program's own enumerations: only a definite "not found" counts against them.
    return result == static_cast<HRESULT>(WBEM_E_NOT_FOUND) ? result : S_OK;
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

void SetPreview(bool preview)
{
    g_preview = preview;
    g_gone.clear();
}

bool Previewing()
{
    return g_preview;
}

bool PreviewGrantsAccess(HKEY root, const char* path)
{
    if (!g_preview)
        return false;
    std::string name = KeyPath(root);
    if (path && *path)
        name += std::string("\\") + path;
    return !name.empty() && IsGone("D:", name);
}

BOOL DeleteFileA(LPCSTR path)
{
    if (!g_observer && !g_preview)
        return ::DeleteFileA(path);
    Change change;
    change.kind = kDeleteFile;
    change.target = path;
    change.name = path;
    return ObserveBool(change, g_preview ? Taken("F:", path, PredictFileDeletion(path)) : 0,
                       [&] { return ::DeleteFileA(path); });
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    if (!g_observer && !g_preview)
        return ::RemoveDirectoryA(path);
    Change change;
    change.kind = kRemoveDirectory;
    change.target = path;
    change.name = path;
    // In a preview the directory keeps its contents: it counts as empty once the preview took them all.
    return ObserveBool(change, g_preview ? Taken("F:", path, PredictPath(path, true)) : 0,
                       [&] { return ::RemoveDirectoryA(path); });
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    if (!g_observer && !g_preview)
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
    return ObserveBool(change, g_preview ? PredictPath(path, false) : 0,
                       [&] { return ::SetFileAttributesA(path, attributes); });
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    if (!g_observer && !g_preview)
        return ::MoveFileExA(existing, newName, flags);
    Change change;
    change.kind = kScheduleDeletion;
    change.target = existing;
    change.name = existing;
    change.number = flags;
    return ObserveBool(change, g_preview ? PredictPath(existing, false) : 0,
                       [&] { return ::MoveFileExA(existing, newName, flags); });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    if (!g_observer && !g_preview)
        return ::RegDeleteValueA(key, valueName);
    Change change;
    change.kind = kDeleteValue;
    change.target = Join(KeyPath(key), valueName);
    change.key = key;
    change.name = valueName;
    DWORD predicted = 0;
    if (g_preview) {
        predicted = IsGone("K:", KeyPath(key)) || IsGone("V:", change.target)
                        ? ERROR_FILE_NOT_FOUND
                        : static_cast<DWORD>(RegQueryValueExA(key, valueName, NULL, NULL, NULL, NULL));
        Taken("V:", change.target, predicted);
    }
    return ObserveCode<LONG>(change, predicted, [&] { return ::RegDeleteValueA(key, valueName); });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (!g_observer && !g_preview)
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

// What deleting the key would give, for a preview: not found when it is missing
// or the preview has already taken it. view is 0 or a KEY_WOW64 flag.
static DWORD PredictKeyDeletion(HKEY key, LPCSTR subKey, REGSAM view, const std::string& target)
{
    HKEY opened = nullptr;
    DWORD predicted = static_cast<DWORD>(RegOpenKeyExA(key, subKey, 0, KEY_READ | view, &opened));
    if (predicted == ERROR_SUCCESS)
        RegCloseKey(opened);
    if (predicted == ERROR_SUCCESS && IsGone("K:", target))
        predicted = ERROR_FILE_NOT_FOUND;
    Taken("K:", target, predicted);
    return predicted;
}

LONG SHDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (!g_observer && !g_preview)
        return ::SHDeleteKeyA(key, subKey);
    Change change;
    change.kind = kDeleteKey;
    change.target = Join(KeyPath(key), subKey);
    change.key = key;
    change.name = subKey;
    DWORD predicted = g_preview ? PredictKeyDeletion(key, subKey, 0, change.target) : ERROR_SUCCESS;
    return ObserveCode<LONG>(change, predicted, [&] { return ::SHDeleteKeyA(key, subKey); });
}

LONG RegDeleteKeyExA(decltype(&::RegDeleteKeyExA) deleteKeyEx, HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved)
{
    if (!g_observer && !g_preview)
        return deleteKeyEx(key, subKey, view, reserved);
    // One key, its subkeys already gone: named, predicted and saved as SHDeleteKeyA's are.
    Change change;
    change.kind = kDeleteKey;
    change.target = Join(KeyPath(key), subKey);
    change.key = key;
    change.name = subKey;
    DWORD predicted = g_preview ? PredictKeyDeletion(key, subKey, view, change.target) : ERROR_SUCCESS;
    return ObserveCode<LONG>(change, predicted, [&] { return deleteKeyEx(key, subKey, view, reserved); });
}

BOOL SetupDiCallClassInstaller(decltype(&::SetupDiCallClassInstaller) callClassInstaller, DI_FUNCTION installFunction,
                               HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData)
{
    if (!g_observer && !g_preview)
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
    if (!g_observer && !g_preview)
        return call();
    Change change;
    change.kind = kind;
    change.target = WmiTarget(namespacePath, object);
    std::string name = Narrow(object);
    change.name = name.c_str();
    change.services = services;
    return ObserveHresult(change, g_preview ? PredictWmiObject(services, object) : 0, call);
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

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, const char* serviceName)
{
    if (!g_observer && !g_preview)
        return ::ControlService(service, control, status);
    Change change;
    change.kind = kStopService;
    change.target = serviceName ? serviceName : "?";
    change.name = serviceName;
    BOOL result = ObserveBool(change, g_preview ? PredictServiceControl(service, control) : 0,
                              [&] { return ::ControlService(service, control, status); });
    // As the service would answer a stop it accepts.
    if (g_preview && result && QueryServiceStatus(service, status))
        status->dwCurrentState = SERVICE_STOP_PENDING;
    return result;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode, DWORD processId)
{
    if (!g_observer && !g_preview)
        return ::TerminateProcess(process, exitCode);
    Change change;
    change.kind = kTerminateProcess;
    change.target = ProcessTarget(process, processId);
    // A process the preview has ended is gone for the rest of the run (a real run would not meet it again).
    char id[16];
    snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(processId));
    DWORD predicted = 0;
    if (g_preview)
        predicted = Taken("P:", id, IsGone("P:", id) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    return ObserveBool(change, predicted, [&] { return ::TerminateProcess(process, exitCode); });
}

DWORD SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                            PSID owner, PSID group, PACL dacl, PACL sacl)
{
    if (!g_observer && !g_preview)
        return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
    Change change;
    change.kind = (securityInfo & DACL_SECURITY_INFORMATION) ? kReplaceDacl : kReplaceOwner;
    change.target = objectName;
    change.name = objectName;
    change.number = securityInfo;
    DWORD predicted = 0;
    if (g_preview) {
        predicted = PredictSecurity(objectName, objectType, securityInfo);
        if (securityInfo & OWNER_SECURITY_INFORMATION)
            Taken("O:", objectName, predicted);
        if (securityInfo & DACL_SECURITY_INFORMATION)
            Taken("D:", objectName, predicted);
    }
    return ObserveCode<DWORD>(change, predicted, [&] {
        return ::SetNamedSecurityInfoA(objectName, objectType, securityInfo, owner, group, dacl, sacl);
    });
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation)
{
    if (!g_observer && !g_preview)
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
    if (g_preview && result) {
        // Signalled events stand in for the process and its thread: a wait returns at once and both close.
        processInformation->hProcess = CreateEventA(NULL, TRUE, TRUE, NULL);
        processInformation->hThread = CreateEventA(NULL, TRUE, TRUE, NULL);
        processInformation->dwProcessId = 0;
        processInformation->dwThreadId = 0;
    }
    return result;
}

}  // namespace change
