#include "record/preview_predictor.h"

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/key_names.h"
#include "platform/names.h"
#include "platform/win32.h"
#include "platform/wmi_text.h"
#include "platform/wow64.h"

namespace {

// A file's path, exactly and in one case, as the preview counts what it has taken away.
std::string FileName(const NameText& path)
{
    NameText upper = PlainPath(path);
    UpperCasePath(&upper);
    return Utf8Name(upper);
}

// A registry change's target, exactly: a name read from the machine keeps every character.
std::string RegistryTarget(const change::Change& change)
{
    return Utf8Name(change.exactTarget.empty() ? WidenName(change.target.c_str()) : change.exactTarget);
}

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
    // Registry targets and file paths are UTF-8 (RegistryTarget, FileName): the code page's
    // rule would take its bytes for letters. File paths come upper-cased already.
    bool registry = prefix[0] == 'K' || prefix[0] == 'V' || prefix[0] == 'F';
    for (char& c : upper) {
        if (registry && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (!registry && !upper.empty())
        CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    return prefix + upper;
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

// A stop the service accepts leaves it stopping, as the status the call fills in says.
DWORD PredictServiceStop(const change::Change& change)
{
    DWORD predicted = PredictServiceControl(change.service, change.number);
    if (predicted == ERROR_SUCCESS && change.status && QueryServiceStatus(change.service, change.status))
        change.status->dwCurrentState = SERVICE_STOP_PENDING;
    return predicted;
}

// A program the preview does not start: signalled events stand in for the process and
// its thread, so that a wait returns at once and both close.
DWORD PredictProgram(const change::Change& change)
{
    if (LPPROCESS_INFORMATION information = change.processInformation) {
        information->hProcess = CreateEventA(NULL, TRUE, TRUE, NULL);
        information->hThread = CreateEventA(NULL, TRUE, TRUE, NULL);
        information->dwProcessId = 0;
        information->dwThreadId = 0;
    }
    return ERROR_SUCCESS;
}

HRESULT PredictWmiObject(IWbemServices* services, const BSTR name)
{
    ComRef<IWbemClassObject> object;
    HRESULT result = services->GetObject(name, 0, nullptr, object.Out(), nullptr);
    // The objects come from the program's own enumerations: only a definite "not found" counts against them.
    return result == static_cast<HRESULT>(WBEM_E_NOT_FOUND) ? result : S_OK;
}

}  // namespace

DWORD PreviewPredictor::Predict(const change::Change& change)
{
    const NameText path = change.wideName ? NameText(change.wideName) : NameText();
    switch (change.kind) {
    case change::kDeleteFile:
        return Taken("F:", FileName(path), PredictFileDeletion(path));
    case change::kRemoveDirectory:
        // In a preview the directory keeps its contents: it counts as empty once the preview took them all.
        return Taken("F:", FileName(path), PredictPath(path, true));
    case change::kSetAttributes:
    case change::kScheduleDeletion:
        return PredictPath(path, false);
    case change::kDeleteValue:
        return Taken("V:", RegistryTarget(change), PredictValueDeletion(change));
    case change::kDeleteKey:
        return Taken("K:", RegistryTarget(change), PredictKeyDeletion(change));
    case change::kDeleteLink:
        // The link's own handle is open: it goes unless the preview took it, or a key above it, already.
        return Taken("K:", RegistryTarget(change),
                     IsGone("K:", RegistryTarget(change)) ? ERROR_KEY_DELETED : ERROR_SUCCESS);
    case change::kReplaceDacl:
    case change::kReplaceOwner: {
        DWORD predicted = PredictSecurity(change);
        if (change.number & OWNER_SECURITY_INFORMATION)
            Taken("O:", change.target, predicted);
        if (change.number & DACL_SECURITY_INFORMATION)
            Taken("D:", change.target, predicted);
        return predicted;
    }
    case change::kStopService:
        return PredictServiceStop(change);
    case change::kRunProgram:
        return PredictProgram(change);
    case change::kTerminateProcess: {
        // A process the preview has ended is gone for the rest of the run (a real run would not meet it again).
        char id[16];
        snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(change.number));
        return Taken("P:", id, IsGone("P:", id) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    }
    case change::kDeleteWmiClass:
    case change::kDeleteWmiInstance:
        return static_cast<DWORD>(PredictWmiObject(change.services, change.object));
    default:
        return ERROR_SUCCESS;
    }
}

bool PreviewPredictor::GrantsAccess(HKEY root, const char* path)
{
    std::string keyName = KeyPath(root);
    if (path && *path)
        keyName += std::string("\\") + path;
    return !keyName.empty() && IsGone("D:", keyName);
}

// Gone itself, or below something gone.
bool PreviewPredictor::IsGone(const char* prefix, const std::string& name) const
{
    std::string whole = GoneName(prefix, name);
    for (size_t end = whole.size();; end = whole.rfind('\\', end - 1)) {
        if (gone_.count(whole.substr(0, end)))
            return true;
        if (end == 0 || end == std::string::npos || whole.rfind('\\', end - 1) == std::string::npos)
            return false;
    }
}

// A directory the preview has emptied: every entry it lists has been taken away.
bool PreviewPredictor::IsEmptied(const NameText& path) const
{
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(JoinPath(path, WidenName("*")).c_str(), &entry));
    if (!find.Valid())
        return true;
    bool emptied = true;
    do {
        NameText name = ListedName(entry);
        if (name != WidenName(".") && name != WidenName("..") &&
            !IsGone("F:", FileName(JoinPath(path, name))))
            emptied = false;
    } while (emptied && FindNextFileW(find.Get(), &entry));
    return emptied;
}

// Records what a previewed change took away.
DWORD PreviewPredictor::Taken(const char* prefix, const std::string& name, DWORD predicted)
{
    if (predicted == ERROR_SUCCESS)
        gone_.insert(GoneName(prefix, name));
    return predicted;
}

// A file the preview would delete: its deletion fails as a real one would when
// it is missing, is a directory, or is held open without sharing.
DWORD PreviewPredictor::PredictFileDeletion(const NameText& path) const
{
    if (IsGone("F:", FileName(path)))
        return ERROR_FILE_NOT_FOUND;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_ACCESS_DENIED;
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.Valid()) {
        DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION ? error : ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

DWORD PreviewPredictor::PredictPath(const NameText& path, bool directory) const
{
    if (IsGone("F:", FileName(path)))
        return ERROR_FILE_NOT_FOUND;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (directory && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    if (directory && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsEmptied(path))
        return ERROR_DIR_NOT_EMPTY;
    return ERROR_SUCCESS;
}

// The key itself, or one above it, by the name the system gives it (two bytes a unit).
bool PreviewPredictor::IsKeyGone(const std::string& keyName) const
{
    for (size_t end = keyName.size(); end >= 2; end -= 2) {
        bool wholeName = end == keyName.size() || (keyName[end] == '\\' && keyName[end + 1] == '\0');
        if (wholeName && goneKeys_.count(keyName.substr(0, end)))
            return true;
    }
    return false;
}

DWORD PreviewPredictor::PredictValueDeletion(const change::Change& change)
{
    // The value by its key's name and its own, in UTF-16 when the walk read it so.
    std::string keyName = RegistryKeyName(change.key);
    std::string valueName;
    if (!keyName.empty() && change.wideName) {
        NameText wide = change.wideName;
        valueName = keyName + std::string(2, '\0') +
                    std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(WCHAR));
    } else if (!keyName.empty()) {
        valueName = keyName + std::string(2, '\0') + (change.name ? change.name : "");
    }
    if (IsGone("K:", Utf8Name(KeyPathW(change.key))) || IsGone("V:", RegistryTarget(change)) || IsKeyGone(keyName) ||
        goneValues_.count(valueName))
        return ERROR_FILE_NOT_FOUND;
    DWORD predicted = change.wideName
                          ? static_cast<DWORD>(RegQueryValueExW(change.key, change.wideName, NULL, NULL, NULL, NULL))
                          : static_cast<DWORD>(RegQueryValueExA(change.key, change.name, NULL, NULL, NULL, NULL));
    if (predicted == ERROR_SUCCESS && !keyName.empty())
        goneValues_.insert(valueName);
    return predicted;
}

// Not found when the key is missing or the preview has already taken it, in this view
// or, for a key both views share, in the other.
DWORD PreviewPredictor::PredictKeyDeletion(const change::Change& change)
{
    RegKey opened;
    DWORD predicted = static_cast<DWORD>(change.wideName ? opened.Open(change.key, change.wideName, change.view, KEY_READ)
                                                         : opened.Open(change.key, change.name, change.view, KEY_READ));
    std::string keyName;
    if (predicted == ERROR_SUCCESS) {
        keyName = RegistryKeyName(opened.Get());
        opened.Close();
    }
    if (predicted == ERROR_SUCCESS && (IsGone("K:", RegistryTarget(change)) || IsKeyGone(keyName)))
        predicted = ERROR_FILE_NOT_FOUND;
    if (predicted == ERROR_SUCCESS && !keyName.empty())
        goneKeys_.insert(keyName);
    return predicted;
}

// A security change the preview would make. The key must be there. A new owner needs
// the take-ownership privilege, which the step enables first. A new DACL needs WRITE_DAC,
// which the owner has, and which a DACL the preview replaced on the key or above it
// (inherited by the keys below) gives as the run's would.
DWORD PreviewPredictor::PredictSecurity(const change::Change& change) const
{
    HKEY root = nullptr;
    std::string path;
    const std::string& objectName = change.target;
    if (change.objectType != SE_REGISTRY_KEY || !SecurityKey(objectName, &root, &path))
        return ERROR_SUCCESS;
    if (IsGone("K:", Utf8Name(WidenName(objectName.c_str()))))
        return ERROR_FILE_NOT_FOUND;
    bool daclGranted = gone_.count(GoneName("O:", objectName)) || IsGone("D:", objectName);
    bool needsDacl = (change.number & DACL_SECURITY_INFORMATION) && !daclGranted;
    RegKey opened;
    LONG code = opened.Open(root, path.c_str(), 0, needsDacl ? WRITE_DAC : KEY_READ);
    if (code == ERROR_FILE_NOT_FOUND || (code == ERROR_ACCESS_DENIED && needsDacl))
        return static_cast<DWORD>(code);
    return ERROR_SUCCESS;
}
