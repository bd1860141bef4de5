/*
 * Turns each change into the text that plan lines and report records show: its kind name, its
 * target, and optionally a detail. Registry and file changes named by wide text also get an exact
 * UTF-16 target, and their shown name is kept inside the change. For a rewrite or an attribute
 * change, the detail reads the machine's current state, so Name must run before the change is
 * made. PSAPI and SetupAPI are loaded on first use and kept by the namer.
 */
#include "record/change_names.h"

#include <cstdio>
#include <vector>

#include "platform/full_path.h"
#include "platform/key_names.h"
#include "platform/names.h"

namespace {

// Indexed by change::Kind, so the order must follow the enum's; KindName keeps out-of-range kinds
// away from it.
const char* const kKindNames[change::kKindCount] = {
    "delete key",        "delete value",       "rewrite value",  "replace DACL of",
    "replace owner of",  "stop service",       "start service",  "terminate process", "run",
    "remove device",     "delete WMI class",   "delete WMI instance", "delete file",
    "remove directory",  "set attributes of",  "schedule deletion at restart of", "delete link",
};

std::string Join(const std::string& parent, const char* name)
{
    // An unknown parent shows as a question mark; for example, an empty parent and the name Run
    // give ?\Run, and a null name leaves a trailing backslash.
    std::string path = parent.empty() ? "?" : parent;
    return path + "\\" + (name ? name : "");
}

// A registry change: its key and name as shown, and exactly for a name read from the machine.
void NameInKey(change::Change& change)
{
    // A narrow name is shown as it was given; only a wide name read from the machine also gets an
    // exact target.
    if (!change.wideName) {
        change.target = Join(KeyPath(change.key), change.name);
        return;
    }
    change.shownName = ShownName(change.wideName);
    // change.name points into shownName, so it stays valid only while that string is left
    // unchanged.
    change.name = change.shownName.c_str();
    change.target = Join(KeyPath(change.key), change.name);
    change.exactTarget = KeyPathW(change.key);
    // When the key's wide path cannot be had, a question mark keeps the exact target in the same
    // shape as the shown one.
    if (change.exactTarget.empty())
        change.exactTarget = WidenName("?");
    change.exactTarget += WidenName("\\") + NameText(change.wideName);
}

// A file change: its path as shown, and exactly, without the "\\?\" of the call.
void NameFile(change::Change& change)
{
    change.exactTarget = change.wideName ? PlainPath(change.wideName) : WidenName(change.name);
    change.shownName = ShownName(change.exactTarget);
    change.name = change.shownName.c_str();
    change.target = change.shownName;
}

// A value's data as text for a plan line: strings as they read, list values entry by entry.
std::string ValueText(DWORD type, const BYTE* data, DWORD size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (type == REG_MULTI_SZ) {
        std::string text;
        size_t position = 0;
        // Each entry ends at its NUL, and the list ends at an empty entry or at the end of the
        // data; for example, a\0bc\0\0 gives "a" "bc".
        while (position < size && bytes[position] != '\0') {
            std::string entry;
            while (position < size && bytes[position] != '\0')
                entry += bytes[position++];
            // Steps over the entry's NUL; a step past the end of the data only ends the loop.
            position++;
            text += (text.empty() ? "\"" : " \"") + entry + "\"";
        }
        return text.empty() ? "(empty)" : text;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::string text;
        // Stops at the first NUL or at size, so data without a NUL is still bounded.
        for (DWORD i = 0; i < size && bytes[i] != '\0'; i++)
            text += bytes[i];
        return "\"" + text + "\"";
    }
    // Other types show only their size and type number, for example 4 bytes of type 4.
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
    // Pairs of bytes are read as little-endian UTF-16 units; an odd last byte is dropped.
    for (DWORD i = 0; i + 1 < size; i += 2)
        units += static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    std::string shown;
    // Each piece between NULs goes through the code page, and the NULs are put back so ValueText
    // can still split a list. Because of start <= size, the last piece is handled once even when
    // it is empty: units ab\0 give ab, a NUL, then an empty piece with no NUL.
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

// The value's data as it stands before the change.
std::string CurrentValueText(const change::Change& change)
{
    DWORD type = 0;
    DWORD size = 0;
    // Asks for the size first; a value that cannot be queried shows as (none).
    LONG code = change.wideName ? RegQueryValueExW(change.key, change.wideName, NULL, &type, NULL, &size)
                                : RegQueryValueExA(change.key, change.name, NULL, &type, NULL, &size);
    if (code != ERROR_SUCCESS)
        return "(none)";
    // Two extra zero bytes let text without its NUL, narrow or UTF-16, end inside the buffer. size
    // stays the data's own length, and data that grew since the first call fails the second and
    // shows (none).
    std::vector<BYTE> data(static_cast<size_t>(size) + 2, 0);
    code = change.wideName ? RegQueryValueExW(change.key, change.wideName, NULL, &type, data.data(), &size)
                           : RegQueryValueExA(change.key, change.name, NULL, &type, data.data(), &size);
    if (code != ERROR_SUCCESS)
        return "(none)";
    return change.wideName ? ShownData(type, data.data(), size) : ValueText(type, data.data(), size);
}

std::string RewriteDetail(const change::Change& change)
{
    // For a rewrite, number holds the new type, and data and size hold the new data.
    std::string now = change.wideName ? ShownData(change.number, change.data, change.size)
                                      : ValueText(change.number, change.data, change.size);
    return "(" + CurrentValueText(change) + " -> " + now + ")";
}

std::string AttributesDetail(const change::Change& change)
{
    char detail[40];
    // The attributes the file has now; when they cannot be read, INVALID_FILE_ATTRIBUTES shows as
    // 0xffffffff.
    snprintf(detail, sizeof detail, "(0x%lx -> 0x%lx)", static_cast<unsigned long>(GetFileAttributesW(change.wideName)),
             static_cast<unsigned long>(change.number));
    return detail;
}

// A WMI object: its namespace and its path as shown.
void NameWmiObject(change::Change& change)
{
    change.shownName = change.object ? ShownName(change.object) : std::string();
    change.name = change.shownName.c_str();
    // A change without a namespace is shown in root\cimv2.
    std::string space = change.namespacePath && *change.namespacePath ? change.namespacePath : "root\\cimv2";
    change.target = space + ":" + change.shownName;
}

}  // namespace

const char* KindName(change::Kind kind)
{
    // Any kind outside the table shows as change.
    return kind >= 0 && kind < change::kKindCount ? kKindNames[kind] : "change";
}

void ChangeNamer::Name(change::Change& change, bool detailed)
{
    switch (change.kind) {
    case change::kDeleteKey:
    case change::kDeleteValue:
        NameInKey(change);
        break;
    case change::kDeleteLink:
        // The link's own handle names it; where it leads is its detail.
        change.target = KeyPath(change.key);
        change.exactTarget = KeyPathW(change.key);
        if (detailed && change.linkTarget)
            change.detail = "(to " + ShownName(change.linkTarget) + ")";
        break;
    case change::kRewriteValue:
        NameInKey(change);
        // Reads the current value, so this runs before the value is rewritten for the detail to
        // read old -> new.
        if (detailed)
            change.detail = RewriteDetail(change);
        break;
    case change::kSetAttributes:
        NameFile(change);
        if (detailed)
            change.detail = AttributesDetail(change);
        break;
    case change::kStopService:
    case change::kStartService:
        // A service is named by the name given to the call, or by a question mark when there is
        // none.
        change.target = change.name ? change.name : "?";
        break;
    case change::kTerminateProcess:
        change.target = ProcessTarget(change.process, change.number);
        break;
    case change::kRunProgram:
        // A program shows its command line when it has one, otherwise its name, otherwise a
        // question mark.
        change.target = change.commandLine ? change.commandLine : change.name ? change.name : "?";
        break;
    case change::kRemoveDevice:
        change.target = DeviceTarget(change.device);
        break;
    case change::kDeleteWmiClass:
    case change::kDeleteWmiInstance:
        NameWmiObject(change);
        break;
    case change::kDeleteFile:
    case change::kRemoveDirectory:
    case change::kScheduleDeletion:
        NameFile(change);
        break;
    default:  // security: the object name itself
        change.target = change.name ? change.name : "?";
        break;
    }
}

std::string ChangeNamer::ProcessTarget(HANDLE process, DWORD processId)
{
    // Loaded on first use and kept for every later process.
    if (!psapi_)
        psapi_.reset(new SystemLibrary("PSAPI.DLL"));
    char target[16];
    WCHAR name[MAX_PATH];
    auto baseName = psapi_->EntryPoint<decltype(&GetModuleBaseNameW)>("GetModuleBaseNameW");
    // A missing entry point and a failed call both give length 0, which shows the id followed by a
    // question mark.
    DWORD length = baseName ? baseName(process, NULL, name, MAX_PATH) : 0;
    // The id and a space fit 16 bytes, since a DWORD has at most 10 digits.
    snprintf(target, sizeof target, "%lu ", static_cast<unsigned long>(processId));
    if (length == 0)
        return target + std::string("?");
    // The length is kept below MAX_PATH so the name never reaches past the buffer.
    return target + ShownName(NameText(name, length < MAX_PATH ? length : MAX_PATH - 1));
}

std::string ChangeNamer::DeviceTarget(PSP_DEVINFO_DATA device)
{
    if (!setupApi_)
        setupApi_.reset(new SystemLibrary("SETUPAPI.DLL"));
    char id[MAX_PATH] = "?";
    auto deviceId = setupApi_->EntryPoint<decltype(&CM_Get_Device_ID_ExA)>("CM_Get_Device_ID_ExA");
    // A null device, a missing entry point or a failed call all give a question mark as the id.
    if (!device || !deviceId || deviceId(device->DevInst, id, sizeof id, 0, NULL) != CR_SUCCESS)
        snprintf(id, sizeof id, "?");
    return id;
}
