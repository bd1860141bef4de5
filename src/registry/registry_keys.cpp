#include "registry/registry_keys.h"

#include <cstring>
#include <set>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/registry_value.h"
#include "platform/system_library.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/system_text.h"
#include "output/text.h"
#include "system/key_ownership.h"

static void ReportOpenFailure(const char* keyPath)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Failed to open a handle to the registry key %s", keyPath);
    LogDebug(message);
}

// A key that stays is a failure the administrator sees: the console and the log name it,
// the debug log gives the system's reason. One already absent is only a debug line.
static void ReportKeyDeleteFailure(const char* parentPath, const char* name, LONG code)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Failed to delete the registry key %s%s", parentPath, name);
    if (code == ERROR_FILE_NOT_FOUND)
        LogDebug(message);
    else
        ReportLine(message);
    GetErrorText(static_cast<DWORD>(code), message);
    LogDebug(message);
}

// An empty name, or one made of separators, would make the deletion take the
// parent key itself: such a name is refused, never widened to the parent.
static bool IsSubkeyName(const char* parentPath, const char* name)
{
    if (name[0] != '\0' && strchr(name, '\\') == nullptr)
        return true;
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Not deleting below the registry key %s: \"%s\" is not a subkey name",
               parentPath, name);
    LogDebug(message);
    return false;
}

bool ViewKeyPath(HKEY root, const char* path, REGSAM view, char* shown)
{
    return FormatPath(shown, "%s", ViewKeyPath(root, path, view).c_str());
}

// Hands on each name of a walk once: a name met again is still there after its
// turn (not matched, refused, or a preview) and is passed over, never retried.
class VisitedNames {
public:
    bool FirstVisit(const WCHAR* name) { return names_.insert(NameText(name)).second; }

private:
    std::set<NameText> names_;
};

// Every key of a deletion is opened as itself (REG_OPTION_OPEN_LINK): a link is deleted
// as the link, never listed through, entered or reached by the path of the key that
// holds it, so that what it leads to stays whole. The path above the table's key is
// resolved as Windows resolves it: CurrentControlSet is a link the tables rely on.
struct KeyWalk {
    decltype(&NtDeleteKey) ntDeleteKey = nullptr;
    REGSAM view = 0;
};

// The subkeys' names as Windows stores them, listed to the end before any is acted on.
static LONG ListSubkeys(HKEY key, std::vector<NameText>* names)
{
    for (DWORD index = 0;; index++) {
        // A key name has at most 255 characters.
        WCHAR child[256];
        DWORD size = 256;
        LONG code = RegEnumKeyExW(key, index, child, &size, NULL, NULL, NULL, NULL);
        if (code == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (code != ERROR_SUCCESS)
            return code;
        names->push_back(NameText(child, size));
    }
}

// A link, deleted as itself: a change of its own.
static LONG DeleteLink(const RegKey& link, const NameText& target, const KeyWalk& walk)
{
    std::string shown = KeyPath(link.Get());
    LONG code = change::NtDeleteKey(walk.ntDeleteKey, link.Get(), target.c_str());
    if (code == ERROR_SUCCESS) {
        std::string message =
            FormatPathLine("Removing registry link %s (to %s)", shown.c_str(), ShownName(target).c_str());
        ReportLine(message.c_str());
    }
    return code;
}

// The first pass: every link at or below parent\name goes, each as itself.
static LONG DeleteLinks(HKEY parent, const NameText& name, const KeyWalk& walk)
{
    RegKey key;
    LONG code = key.OpenItself(parent, name.c_str(), walk.view, KEY_READ | DELETE);
    if (code != ERROR_SUCCESS)
        return code;
    NameText target;
    if (ReadLinkTarget(key.Get(), &target))
        return DeleteLink(key, target, walk);
    std::vector<NameText> children;
    code = ListSubkeys(key.Get(), &children);
    for (size_t i = 0; code == ERROR_SUCCESS && i < children.size(); i++) {
        code = DeleteLinks(key.Get(), children[i], walk);
        if (code == ERROR_FILE_NOT_FOUND)
            code = ERROR_SUCCESS;  // gone meanwhile
    }
    return code;
}

// The second pass, one change for the whole tree: deepest first, each key deleted by
// its own handle. A link met now was made after the first pass: it stays, and with it
// the keys above it.
static LONG DeleteTree(HKEY parent, const NameText& name, const KeyWalk& walk)
{
    RegKey key;
    LONG code = key.OpenItself(parent, name.c_str(), walk.view, KEY_ALL_ACCESS);
    if (code != ERROR_SUCCESS)
        return code;
    NameText target;
    if (ReadLinkTarget(key.Get(), &target))
        return ERROR_ACCESS_DENIED;
    std::vector<NameText> children;
    code = ListSubkeys(key.Get(), &children);
    for (size_t i = 0; code == ERROR_SUCCESS && i < children.size(); i++) {
        code = DeleteTree(key.Get(), children[i], walk);
        if (code == ERROR_FILE_NOT_FOUND)
            code = ERROR_SUCCESS;  // gone meanwhile
    }
    return code == ERROR_SUCCESS ? KeyDeletionCode(walk.ntDeleteKey(key.Get())) : code;
}

// The table's key under parent: its links first, each a change of its own, then the
// rest as one change. A table key that is itself a link is only that link's change.
static LONG DeleteKeyTree(HKEY parent, const char* name, REGSAM view)
{
    SystemLibrary ntdll("NTDLL.DLL");
    KeyWalk walk;
    walk.ntDeleteKey = ntdll.EntryPoint<decltype(&NtDeleteKey)>("NtDeleteKey");
    walk.view = view;
    if (!walk.ntDeleteKey)
        return ERROR_PROC_NOT_FOUND;
    NameText wide = WidenName(name);
    // A name that could not be widened is no name: an empty one would open the parent itself.
    if (wide.empty())
        return ERROR_INVALID_NAME;
    {
        RegKey key;
        NameText target;
        if (key.OpenItself(parent, wide.c_str(), view, KEY_READ | DELETE) == ERROR_SUCCESS &&
            ReadLinkTarget(key.Get(), &target))
            return DeleteLink(key, target, walk);
    }
    // What the first pass could not do, the second meets again: its record says what
    // stayed, and a key already absent is tried all the same, its record saying so.
    DeleteLinks(parent, wide, walk);
    return change::DeleteKeyTree(parent, wide.c_str(), view, [&] { return DeleteTree(parent, wide, walk); });
}

int DeleteRegKey(HKEY root, const char* parentPath, const char* name, REGSAM view)
{
    char shown[kPathSize];
    if (!ViewKeyPath(root, parentPath, view, shown) || !IsSubkeyName(shown, name))
        return -1;
    RegKey parent;
    if (parent.Open(root, parentPath, view) != ERROR_SUCCESS) {
        ReportOpenFailure(shown);
        return -1;
    }
    // Changes through it are named (plan, report, undo bundle) as the view shows the key.
    RememberKeyPath(parent.Get(), root, shown);
    LONG code = DeleteKeyTree(parent.Get(), name, view);
    if (code != ERROR_SUCCESS) {
        ReportKeyDeleteFailure(shown, name, code);
        return -1;
    }
    return 0;
}

void DeleteRegKeyList(HKEY root, const char* const* paths, size_t count, REGSAM view)
{
    for (size_t i = 0; i < count; i++) {
        if (view == KEY_WOW64_32KEY && !IsViewedKey(root, paths[i]))
            continue;
        char parentPath[kPathSize];
        if (!FormatPath(parentPath, "%s", paths[i]))
            continue;
        // SOFTWARE\Qarvex\XQS: parent SOFTWARE\Qarvex\ and name XQS; no backslash: the root and the whole path.
        const char* name = paths[i];
        if (char* last = strrchr(parentPath, '\\')) {
            name = paths[i] + (last + 1 - parentPath);
            last[1] = '\0';
        } else {
            parentPath[0] = '\0';
        }
        char shown[kPathSize];
        if (DeleteRegKey(root, parentPath, name, view) == 0 && ViewKeyPath(root, paths[i], view, shown)) {
            char message[kMessageSize];
            FormatLine(message, sizeof message, "Removing Registry Key: %s", shown);
            ReportLine(message);
        }
    }
}

int DeleteRegKeyAsOwner(HKEY root, const char* parentPath, const char* name)
{
    if (!IsSubkeyName(parentPath, name))
        return -1;
    int result = 0;
    char objectName[kPathSize];
    if (!FormatPath(objectName, "%s\\%s%s", "MACHINE", parentPath, name) ||
        !GrantAdministratorsAccess(objectName, SE_REGISTRY_KEY, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT)) {
        // The same text whatever key is being deleted.
        LogDebug("Failed to change permissions for LEGACY_I2C registry key");
        result = -1;
    }
    if (DeleteRegKey(root, parentPath, name) != 0)
        return -1;
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Removing Registry Key: %s%s", parentPath, name);
    ReportLine(message);
    return result;
}

// keyPath is the path as the view shows it, for the messages.
static bool OpenForEnumeration(RegKey& key, const char* keyPath, REGSAM view, char* shown)
{
    if (!ViewKeyPath(HKEY_LOCAL_MACHINE, keyPath, view, shown))
        return false;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, view) == ERROR_SUCCESS) {
        RememberKeyPath(key.Get(), HKEY_LOCAL_MACHINE, shown);
        return true;
    }
    ReportOpenFailure(shown);
    ConsolePrintf("\nFailed to open a handle to the registry key %s\n", shown);
    return false;
}

static void ReportSkippedItem(const char* what, DWORD index, const char* keyPath)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Passing over %s %lu of the registry key %s: it does not fit its buffers",
               what, static_cast<unsigned long>(index), keyPath);
    LogDebug(message);
}

static void ReportPassedOver(const char* what, const WCHAR* name, const char* keyPath)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Passing over the %s %s of the registry key %s", what,
               ShownName(name).c_str(), keyPath);
    LogDebug(message);
}

int EnumRegKeyValues(const char* keyPath, ValueCallback callback, const char* context, REGSAM view)
{
    RegKey key;
    char shown[kPathSize];
    if (!OpenForEnumeration(key, keyPath, view, shown))
        return -1;
    keyPath = shown;
    VisitedNames visited;
    int result = 0;
    for (DWORD index = 0;;) {
        NameText name;
        std::vector<BYTE> data;
        LONG code = ReadValueAt(key.Get(), index, kPathSize, &name, NULL, &data);
        if (code == ERROR_NO_MORE_ITEMS)
            return result;
        if (code == ERROR_MORE_DATA) {
            // A name of more than 255 characters: nothing trustworthy to hand on, so
            // this value is passed over.
            ReportSkippedItem("value", index++, keyPath);
            continue;
        }
        if (code != ERROR_SUCCESS) {
            char text[kMessageSize];
            GetErrorText(static_cast<DWORD>(code), text);
            char message[kMessageSize];
            FormatLine(message, sizeof message, "RegEnumValue pass 1 in EnumRegKeyValues failed with return: %d - %s",
                       static_cast<int>(code), text);
            LogDebug(message);
            ConsolePrintf("\n%s\n", message);
            return -1;
        }
        // Zero bytes after the data, so that data without a terminating NUL unit, of
        // any length, still reads as text that ends inside it.
        data.resize(data.size() + 4, 0);
        // A value removed by its callback lets the next one into its index, read next.
        if (!visited.FirstVisit(name.c_str())) {
            index++;
            continue;
        }
        if (!callback(key.Get(), name.c_str(), data.data(), context)) {
            ReportPassedOver("value", name.c_str(), keyPath);
            result = -1;
        }
    }
}

int EnumRegSubKeys(const char* keyPath, SubKeyCallback callback, const char* context, REGSAM view)
{
    RegKey key;
    char shown[kPathSize];
    if (!OpenForEnumeration(key, keyPath, view, shown))
        return -1;
    keyPath = shown;
    VisitedNames visited;
    int result = 0;
    for (DWORD index = 0;;) {
        WCHAR name[kPathSize];
        DWORD nameSize = kPathSize;
        LONG code = RegEnumKeyExW(key.Get(), index, name, &nameSize, NULL, NULL, NULL, NULL);
        if (code == ERROR_MORE_DATA) {
            // A name that did not fit was not written: there is no name to hand on.
            ReportSkippedItem("subkey", index++, keyPath);
            continue;
        }
        if (code != ERROR_SUCCESS)
            return result;
        if (!visited.FirstVisit(name)) {
            index++;
            continue;
        }
        if (!callback(key.Get(), keyPath, name, context)) {
            ReportPassedOver("subkey", name, keyPath);
            result = -1;
        }
    }
}

int DeleteRegValue(const char* keyPath, const char* valueName, REGSAM view)
{
    char shown[kPathSize];
    if (!ViewKeyPath(HKEY_LOCAL_MACHINE, keyPath, view, shown))
        return -1;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, view) != ERROR_SUCCESS) {
        ReportOpenFailure(shown);
        return -1;
    }
    RememberKeyPath(key.Get(), HKEY_LOCAL_MACHINE, shown);
    keyPath = shown;
    char message[kMessageSize];
    if (change::RegDeleteValueA(key.Get(), valueName) != ERROR_SUCCESS) {
        FormatLine(message, sizeof message, "Failed to delete the registry value %s", valueName);
        LogDebug(message);
        return -1;
    }
    FormatLine(message, sizeof message, "Removing registry value %s%s", keyPath, valueName);
    ConsolePrintf("\n%s", message);
    LogMessage(message);
    return 0;
}

// Reported before the deletion is tried; a failure is passed over by the walk.
static int DeleteMatchingValue(HKEY key, const WCHAR* name)
{
    std::string shown = ShownName(name);
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Removing Registry Value: %s", shown.c_str());
    ReportLine(message);
    if (change::RegDeleteValueW(key, name) == ERROR_SUCCESS)
        return 1;
    FormatLine(message, sizeof message, "Failed to delete the registry value %s", shown.c_str());
    LogDebug(message);
    return 0;
}

// The data as the W call read it, in UTF-16 up to its first NUL unit.
static NameText DataText(const BYTE* data)
{
    NameText text;
    for (size_t i = 0; data[i] || data[i + 1]; i += 2)
        text += static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    return text;
}

// An empty text would match every value; it matches none.
int DeleteValueIfDataEquals(HKEY key, const WCHAR* name, const BYTE* data, const char* context)
{
    NameText text = DataText(data);
    if (context[0] == '\0' || text.size() != strlen(context) || FindText(text, context) != 0)
        return 1;
    return DeleteMatchingValue(key, name);
}

int DeleteValueIfNameContains(HKEY key, const WCHAR* name, const BYTE*, const char* context)
{
    if (context[0] == '\0' || FindText(NameText(name), context) == NameText::npos)
        return 1;
    return DeleteMatchingValue(key, name);
}
