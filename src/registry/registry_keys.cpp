#include "registry/registry_keys.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/system_library.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/system_text.h"
#include "output/text.h"
#include "system/key_ownership.h"

static void ReportOpenFailure(const char* keyPath)
{
    char message[kMessageSize];
    FormatText(message, sizeof message, "Failed to open a handle to the registry key %s", keyPath);
    LogDebug(message);
}

static void ReportKeyDeleteFailure(const char* parentPath, const char* name, LONG code)
{
    char message[kMessageSize];
    FormatText(message, sizeof message, "Failed to delete the registry key %s%s", parentPath, name);
    LogDebug(message);
    GetErrorText(static_cast<DWORD>(code), message);
    LogDebug(message);
}

static void Report(const char* message)
{
    LogMessage(message);
    ConsolePrintf("\n%s", message);
}

// An empty name, or one made of separators, would make SHDeleteKeyA take the
// parent key itself: such a name is refused, never widened to the parent.
static bool IsSubkeyName(const char* parentPath, const char* name)
{
    if (name[0] != '\0' && strchr(name, '\\') == nullptr)
        return true;
    char message[kMessageSize];
    FormatText(message, sizeof message, "Not deleting below the registry key %s: \"%s\" is not a subkey name",
               parentPath, name);
    LogDebug(message);
    return false;
}

// Whether path begins with the key prefix (names compared ignoring case) followed by a backslash or its end.
static size_t KeyPrefixLength(const char* path, const char* prefix)
{
    size_t length = strlen(prefix);
    for (size_t i = 0; i < length; i++) {
        if (toupper(static_cast<unsigned char>(path[i])) != toupper(static_cast<unsigned char>(prefix[i])))
            return 0;
    }
    if (path[length] != '\\' && path[length] != '\0')
        return 0;
    return path[length] ? length + 1 : length;
}

bool IsViewedKey(HKEY root, const char* path)
{
    return root == HKEY_CLASSES_ROOT || (root == HKEY_LOCAL_MACHINE && KeyPrefixLength(path, "SOFTWARE") > 0);
}

bool ViewKeyPath(HKEY root, const char* path, REGSAM view, char* shown)
{
    if (view != KEY_WOW64_32KEY || !IsViewedKey(root, path))
        return FormatPath(shown, "%s", path);
    if (root == HKEY_CLASSES_ROOT)
        return FormatPath(shown, "WOW6432Node\\%s", path);
    // The classes keep their 32-bit view below their own key, the rest below SOFTWARE's.
    size_t length = KeyPrefixLength(path, "SOFTWARE\\Classes");
    if (length == 0)
        length = KeyPrefixLength(path, "SOFTWARE");
    const char* rest = path + length;
    if (path[length - 1] != '\\')
        return FormatPath(shown, "%.*s\\WOW6432Node", static_cast<int>(length), path);
    return FormatPath(shown, "%.*sWOW6432Node\\%s", static_cast<int>(length), path, rest);
}

// SHDeleteKeyA takes no view and works in the program's own; a tree in the 32-bit
// view of a 64-bit program is deleted key by key, deepest first, with RegDeleteKeyExA.
static LONG DeleteKeyTreeInView(decltype(&RegDeleteKeyExA) deleteKeyEx, HKEY parent, const char* name, REGSAM view)
{
    {
        RegKey key;
        LONG code = key.Open(parent, name, view);
        if (code != ERROR_SUCCESS)
            return code;
        // The first subkey each time: each one is gone once its tree has been deleted.
        // One still listed after that (a preview deletes nothing) is passed over, never retried.
        char last[kPathSize] = "";
        for (DWORD index = 0;;) {
            char child[kPathSize];
            DWORD size = sizeof child;
            code = RegEnumKeyExA(key.Get(), index, child, &size, NULL, NULL, NULL, NULL);
            if (code == ERROR_NO_MORE_ITEMS)
                break;
            if (code != ERROR_SUCCESS)
                return code;
            if (strcmp(child, last) == 0) {
                index++;
                continue;
            }
            code = DeleteKeyTreeInView(deleteKeyEx, key.Get(), child, view);
            if (code != ERROR_SUCCESS)
                return code;
            FormatPath(last, "%s", child);
        }
    }
    return change::RegDeleteKeyExA(deleteKeyEx, parent, name, view, 0);
}

static LONG DeleteKeyTree(HKEY parent, const char* name, REGSAM view)
{
    if (view != KEY_WOW64_32KEY)
        return change::SHDeleteKeyA(parent, name);
    SystemLibrary advapi("ADVAPI32.DLL");
    auto deleteKeyEx = advapi.EntryPoint<decltype(&RegDeleteKeyExA)>("RegDeleteKeyExA");
    if (!deleteKeyEx)
        return ERROR_PROC_NOT_FOUND;
    return DeleteKeyTreeInView(deleteKeyEx, parent, name, view);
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
            FormatText(message, sizeof message, "Removing Registry Key: %s", shown);
            Report(message);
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
    FormatText(message, sizeof message, "Removing Registry Key: %s%s", parentPath, name);
    Report(message);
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

// Whether a look-up after the callback found the item gone. The next item has then
// moved into its index, which is read again: every match goes in one walk. An item
// still there (a preview deletes nothing) is passed, never handed on twice.
static bool WasRemoved(LONG lookupCode)
{
    return lookupCode == ERROR_FILE_NOT_FOUND;
}

static void ReportSkippedItem(const char* what, DWORD index, const char* keyPath)
{
    char message[kMessageSize];
    FormatText(message, sizeof message, "Passing over %s %lu of the registry key %s: it does not fit its buffers",
               what, static_cast<unsigned long>(index), keyPath);
    LogDebug(message);
}

int EnumRegKeyValues(const char* keyPath, ValueCallback callback, const char* context, REGSAM view)
{
    RegKey key;
    char shown[kPathSize];
    if (!OpenForEnumeration(key, keyPath, view, shown))
        return -1;
    keyPath = shown;
    for (DWORD index = 0;;) {
        // First pass: the size of the value's data.
        char name[kPathSize];
        DWORD nameSize = sizeof name;
        DWORD dataSize = 0;
        LONG code = RegEnumValueA(key.Get(), index, name, &nameSize, NULL, NULL, NULL, &dataSize);
        if (code == ERROR_NO_MORE_ITEMS)
            return 0;
        if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) {
            char text[kMessageSize];
            GetErrorText(static_cast<DWORD>(code), text);
            char message[kMessageSize];
            FormatText(message, sizeof message, "RegEnumValue pass 1 in EnumRegKeyValues failed with return: %d - %s",
                       static_cast<int>(code), text);
            LogDebug(message);
            ConsolePrintf("\n%s\n", message);
            return -1;
        }
        // Second pass: name and data. One zero byte more than the data, so that
        // data without a terminating NUL still reads as text that ends inside it.
        std::vector<BYTE> data(static_cast<size_t>(dataSize) + 1, 0);
        nameSize = sizeof name;
        code = RegEnumValueA(key.Get(), index, name, &nameSize, NULL, NULL, data.data(), &dataSize);
        if (code == ERROR_MORE_DATA) {
            // A name of more than 255 characters, or data that grew between the
            // passes: nothing trustworthy to hand on, so this value is passed over.
            ReportSkippedItem("value", index++, keyPath);
            continue;
        }
        if (code != ERROR_SUCCESS)
            return 0;
        if (!callback(key.Get(), name, data.data(), context))
            return -1;
        if (!WasRemoved(RegQueryValueExA(key.Get(), name, NULL, NULL, NULL, NULL)))
            index++;
    }
}

int EnumRegSubKeys(const char* keyPath, SubKeyCallback callback, const char* context, REGSAM view)
{
    RegKey key;
    char shown[kPathSize];
    if (!OpenForEnumeration(key, keyPath, view, shown))
        return -1;
    keyPath = shown;
    for (DWORD index = 0;;) {
        char name[kPathSize];
        DWORD nameSize = sizeof name;
        LONG code = RegEnumKeyExA(key.Get(), index, name, &nameSize, NULL, NULL, NULL, NULL);
        if (code == ERROR_MORE_DATA) {
            // A name that did not fit was not written: there is no name to hand on.
            ReportSkippedItem("subkey", index++, keyPath);
            continue;
        }
        if (code != ERROR_SUCCESS)
            return 0;
        if (!callback(key.Get(), keyPath, name, context))
            return -1;
        RegKey subkey;
        if (!WasRemoved(subkey.Open(key.Get(), name)))
            index++;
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
        FormatText(message, sizeof message, "Failed to delete the registry value %s", valueName);
        LogDebug(message);
        return -1;
    }
    FormatText(message, sizeof message, "Removing registry value %s%s", keyPath, valueName);
    ConsolePrintf("\n%s", message);
    LogMessage(message);
    return 0;
}

// Reported before the deletion is tried; a failure ends the enumeration.
static int DeleteMatchingValue(HKEY key, const char* name)
{
    char message[kMessageSize];
    FormatText(message, sizeof message, "Removing Registry Value: %s", name);
    Report(message);
    if (change::RegDeleteValueA(key, name) == ERROR_SUCCESS)
        return 1;
    FormatText(message, sizeof message, "Failed to delete the registry value %s", name);
    LogDebug(message);
    return 0;
}

// An empty text would match every value; it matches none.
int DeleteValueIfDataEquals(HKEY key, const char* name, const BYTE* data, const char* context)
{
    if (context[0] == '\0' || strcmp(context, reinterpret_cast<const char*>(data)) != 0)
        return 1;
    return DeleteMatchingValue(key, name);
}

int DeleteValueIfNameContains(HKEY key, const char* name, const BYTE*, const char* context)
{
    if (context[0] == '\0' || strstr(name, context) == nullptr)
        return 1;
    return DeleteMatchingValue(key, name);
}
