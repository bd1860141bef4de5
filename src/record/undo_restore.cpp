/*
 * Reads the journal of an undo bundle and puts back what each record describes, newest record
 * first, printing one line per path and counting what was restored and what was left. A single
 * Restore object carries the bundle path and two upper-cased sets across records: directories that
 * could not come back, and paths that stayed out. Later records consult these sets, so a file is
 * not placed below a blocked directory and attributes are not set on something newer. Records are
 * checked before dispatch: paths must be full "\\?\" paths and bundle names must stay inside
 * files\. Returns 1 when the journal cannot be read or anything was left.
 */
#include "record/undo_restore.h"

#include <set>
#include <string>
#include <vector>

#include "platform/file_bytes.h"
#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/registry_value.h"
#include "platform/win32.h"
#include "output/system_text.h"
#include "output/text.h"
#include "record/reg_file_reader.h"
#include "record/reg_file_writer.h"
#include "record/restore_text.h"

namespace {

NameText W(const char* ascii)
{
    return WidenName(ascii);
}

void Say(const char* format, const NameText& path)
{
    ConsolePrintf("\n%s", FormatPathLine(format, ShownName(PlainPath(path)).c_str()).c_str());
}

// A path the journal may name: full, in the form the W calls take as written.
bool IsRecordedPath(const NameText& path)
{
    // Example: "\\?\C:\a.txt" passes through the drive-root test, "\\?\UNC\host\share\a.txt"
    // through the UNC test, and "C:\a.txt" fails on the prefix.
    return path.compare(0, 4, W("\\\\?\\")) == 0 &&
           (StartsAtDriveRoot(path.substr(4)) || path.compare(4, 4, W("UNC\\")) == 0);
}

// A file of the bundle, as the journal names it: below its files folder, no way out of it.
bool IsBundleName(const NameText& name)
{
    // Colons and forward slashes are refused outright. The name is wrapped in backslashes so that
    // ".." is caught in any position: "files\..\journal.txt" becomes "\files\..\journal.txt\",
    // which contains "\..\" and is refused.
    if (name.compare(0, 6, W("files\\")) != 0 || name.find(':') != NameText::npos ||
        name.find('/') != NameText::npos)
        return false;
    return (W("\\") + name + W("\\")).find(W("\\..\\")) == NameText::npos;
}

bool ThroughLink(HKEY root, const NameText& below, size_t skip);
size_t ComponentCount(const NameText& path);
bool SplitKeyPath(const NameText& path, HKEY* root, NameText* below, NameText* shown);

// One object serves a whole restore: RestoreUndoBundle calls Put for each record, newest first,
// then reads the two public counters.
class Restore {
public:
    explicit Restore(const NameText& bundle) : bundle_(bundle) {}

    void Put(const std::vector<NameText>& record);
    int restored = 0;
    // Both NewerStands and Failed raise this counter, so it sums refusals and errors.
    int left = 0;  // not restored, or failed

private:
    void Restored(const NameText& path)
    {
        Say("Restored %s", path);
        restored++;
    }
    // The path also enters notRestored_, so a later attributes record for it is skipped.
    void NewerStands(const NameText& path)
    {
        Say("Not restored %s: something newer stands there", path);
        notRestored_.insert(UpperCased(path));
        left++;
    }
    void Failed(const NameText& path, const std::string& reason)
    {
        std::string message = FormatPathLine("Unable to restore %s: %s", ShownName(PlainPath(path)).c_str(),
                                             reason.c_str());
        ConsolePrintf("\n%s", message.c_str());
        notRestored_.insert(UpperCased(path));
        left++;
    }
    void Failed(const NameText& path, DWORD code)
    {
        std::string reason = ErrorTextInLine(code);
        Failed(path, reason.empty() ? "error " + std::to_string(code) : reason);
    }
    // Below a directory that could not come back: what stands there instead is not entered.
    bool Blocked(const NameText& path) const
    {
        // The size test excludes the blocked directory itself, so only paths strictly below it
        // count. Both sides are upper-cased, so the comparison ignores case.
        NameText upper = UpperCased(path);
        for (const NameText& directory : blocked_) {
            if (upper.size() > directory.size() && IsSameOrBelow(upper, directory))
                return true;
        }
        // Nor a link that stands where a directory was.
        size_t slash = path.find_last_of('\\');
        // The parent's attributes are checked, and any reparse point there blocks the path,
        // whether or not it was recorded as blocked.
        DWORD attributes = GetFileAttributesW(path.substr(0, slash).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    NameText InBundle(const NameText& name) const { return JoinPath(bundle_, name); }
    void PutDirectory(const NameText& path);
    void PutMovedFile(const NameText& saved, const NameText& path);
    void PutCopiedFile(const NameText& saved, const NameText& path, DWORD attributes);
    void PutAttributes(const NameText& path, DWORD attributes);
    void KeepAtRestart(const NameText& path);
    void PutRegistry(const NameText& saved, const NameText& runFile);
    void PutLink(const NameText& path, const NameText& target);

    NameText bundle_;
    std::set<NameText> blocked_;      // directories that could not come back, upper-cased
    std::set<NameText> notRestored_;  // paths that stayed out, upper-cased
};

// Four outcomes: a path under a blocked directory is blocked in turn; a missing directory is
// created; an existing real directory is left alone; a file or reparse point in its place is
// counted as newer. Every outcome except the first two successes blocks the path, which keeps
// later, older records out of it.
void Restore::PutDirectory(const NameText& path)
{
    if (Blocked(path)) {
        NewerStands(path);
        blocked_.insert(UpperCased(path));
        return;
    }
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (CreateDirectoryW(path.c_str(), NULL)) {
            Restored(path);
            return;
        }
        Failed(path, GetLastError());
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return;  // it stayed, or came back in an earlier restore
    } else {
        NewerStands(path);
    }
    blocked_.insert(UpperCased(path));
}

// The copy's presence in the bundle decides the case. With no copy and nothing at the path, the
// record counts as failed. With no copy and a file at the path, nothing is counted.
void Restore::PutMovedFile(const NameText& saved, const NameText& path)
{
    NameText copy = InBundle(saved);
    bool inBundle = GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (!inBundle) {
        // Back already, or never moved (the move failed, or a copy took its place).
        if (attributes == INVALID_FILE_ATTRIBUTES)
            Failed(path, "its copy is not in the bundle");
        return;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES || Blocked(path)) {
        NewerStands(path);
        return;
    }
    // MOVEFILE_COPY_ALLOWED lets the move fall back to copy-and-delete when the bundle is on
    // another volume from the path.
    if (MoveFileExW(copy.c_str(), path.c_str(), MOVEFILE_COPY_ALLOWED))
        Restored(path);
    else
        Failed(path, GetLastError());
}

// When a file stands at the path, its bytes are compared with the bundle's copy. A match counts as
// neither restored nor left. An unreadable copy or any difference counts as newer.
void Restore::PutCopiedFile(const NameText& saved, const NameText& path, DWORD attributes)
{
    std::string content;
    DWORD code = ReadFileBytes(InBundle(saved), &content);
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Still in its place (the restart has not come, or the deletion failed): the same file.
        std::string standing;
        if (code != ERROR_SUCCESS || ReadFileBytes(path, &standing) != ERROR_SUCCESS || standing != content)
            NewerStands(path);
        return;
    }
    if (code != ERROR_SUCCESS) {
        Failed(path, code == ERROR_FILE_NOT_FOUND ? std::string("its copy is not in the bundle") : ErrorTextInLine(code));
        return;
    }
    if (Blocked(path)) {
        NewerStands(path);
        return;
    }
    // Attributes are set only after the content is written; a failure in either step reports the
    // file as failed.
    code = WriteNewFile(path, content);
    if (code == ERROR_SUCCESS && !SetFileAttributesW(path.c_str(), attributes))
        code = GetLastError();
    if (code == ERROR_SUCCESS)
        Restored(path);
    else
        Failed(path, code);
}

void Restore::PutAttributes(const NameText& path, DWORD attributes)
{
    // Paths that stayed out, or that lie under a blocked directory, are skipped without being
    // counted again.
    if (notRestored_.count(UpperCased(path)) || Blocked(path))
        return;  // what stands there is not the run's
    DWORD now = GetFileAttributesW(path.c_str());
    if (now == INVALID_FILE_ATTRIBUTES)
        return;
    // Only the bits in kRestorableAttributes come from the record; every other bit keeps its
    // current value, and nothing is called when the result equals the current attributes.
    DWORD wanted = (now & ~kRestorableAttributes) | (attributes & kRestorableAttributes);
    // The directory bit is cleared from what is handed to SetFileAttributesW, but it still takes
    // part in the comparison with now.
    if (wanted != now && !SetFileAttributesW(path.c_str(), wanted & ~FILE_ATTRIBUTE_DIRECTORY))
        Failed(path, GetLastError());
}

const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char* const kPendingRenames = "PendingFileRenameOperations";

// The file is taken off the restart's deletions: a restart after the restore keeps it.
void Restore::KeepAtRestart(const NameText& path)
{
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS)
        return;
    NameText name = W(kPendingRenames);
    DWORD type = 0;
    std::vector<BYTE> data(64);
    if (ReadWideValue(key.Get(), name.c_str(), &type, &data) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return;
    // Pairs of source and target, each string ended by its NUL, the list by one more.
    std::vector<NameText> strings(1);
    // The value's bytes are taken as UTF-16 and split at each NUL, so every NUL starts a new
    // string. Example: "S",0,0,0 yields "S", "", "", "".
    for (WCHAR c : Utf16FileText(std::string(data.begin(), data.end()), 0)) {
        if (c == 0)
            strings.emplace_back();
        else
            strings.back() += c;
    }
    // The list's closing NUL leaves a trailing empty string, which is dropped. In the example this
    // gives "S", "", "".
    if (strings.back().empty())
        strings.pop_back();
    // If an odd count remains, the empty string left by the last target's terminator is dropped as
    // well, giving the pair "S", "", a deletion of S.
    if (strings.size() % 2 != 0 && strings.back().empty())
        strings.pop_back();
    // The system keeps what the call was handed as its NT path: "\??\" for "\\?\".
    NameText source = UpperCased(W("\\??\\") + path.substr(4));
    std::vector<NameText> kept;
    bool found = false;
    for (size_t i = 0; i < strings.size(); i += 2) {
        // Only pairs with an empty target, meaning deletions of this file, are removed. Renames
        // and entries for other files are kept in their order.
        bool deletion = i + 1 < strings.size() && strings[i + 1].empty();
        if (deletion && UpperCased(strings[i]) == source) {
            found = true;
            continue;
        }
        kept.push_back(strings[i]);
        if (i + 1 < strings.size())
            kept.push_back(strings[i + 1]);
    }
    // If no deletion of this file was listed, the value is not rewritten.
    if (!found)
        return;
    LONG code;
    // When no pairs remain, the value is deleted rather than written back as an empty list.
    if (kept.empty()) {
        code = RegDeleteValueW(key.Get(), name.c_str());
    } else {
        NameText list;
        for (const NameText& string : kept)
            list += string + NameText(1, 0);
        // The extra NUL closes the list after the last string's own NUL.
        list += NameText(1, 0);
        std::string bytes = Utf16FileBytes(list);
        code = RegSetValueExW(key.Get(), name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    if (code == ERROR_SUCCESS)
        Say("No longer deleted at the restart: %s", path);
    else
        Failed(path, static_cast<DWORD>(code));
}

// "HKEY_LOCAL_MACHINE\..." to its root and the path below it; "HKLM\..." as the console shows it.
bool SplitKeyPath(const NameText& path, HKEY* root, NameText* below, NameText* shown)
{
    const struct {
        const char* name;
        const char* shortName;
        HKEY root;
    } roots[] = {{"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT}};
    for (const auto& r : roots) {
        NameText name = W(r.name);
        // Only these two roots are accepted. At least one character must follow the backslash, so
        // a bare "HKEY_LOCAL_MACHINE\" is refused. Example: "HKEY_LOCAL_MACHINE\SOFTWARE\X" gives
        // HKEY_LOCAL_MACHINE, "SOFTWARE\X" and "HKLM\SOFTWARE\X".
        if (path.compare(0, name.size(), name) == 0 && path.size() > name.size() + 1 && path[name.size()] == '\\') {
            *root = r.root;
            *below = path.substr(name.size() + 1);
            *shown = W(r.shortName) + path.substr(name.size());
            return true;
        }
    }
    return false;
}

bool SameValue(DWORD type, const std::vector<BYTE>& data, const RegFileValue& value)
{
    // A deleted entry never matches, so a present value is never mistaken for a value that the
    // record says was absent.
    return !value.deleted && type == value.type && data == value.data;
}

// A key or value as the console names it.
NameText ValuePath(const NameText& key, const RegFileValue& value)
{
    return key + W("\\") + (value.name.empty() ? W("@") : value.name);
}

// saved: a .reg file of keys and values as they were. runFile, for a rewritten value:
// the value as the run wrote it, the only data the old one goes back over.
void Restore::PutRegistry(const NameText& saved, const NameText& runFile)
{
    std::string bytes;
    std::vector<RegFileKey> keys;
    std::vector<RegFileKey> written;
    DWORD code = ReadFileBytes(InBundle(saved), &bytes);
    if (code == ERROR_SUCCESS && !ReadRegFile(bytes, &keys))
        code = ERROR_INVALID_DATA;
    // The run's file must hold exactly one key with one value, which is the value compared against
    // below.
    if (code == ERROR_SUCCESS && !runFile.empty() &&
        (ReadFileBytes(InBundle(runFile), &bytes) != ERROR_SUCCESS || !ReadRegFile(bytes, &written) ||
         written.size() != 1 || written[0].values.size() != 1))
        code = ERROR_INVALID_DATA;
    if (code != ERROR_SUCCESS) {
        // Unreadable or malformed files are reported against the bundle file itself, and no key is
        // touched.
        Failed(InBundle(saved), code);
        return;
    }
    // The keys from the first one's own down were the run's: a link that stands among them
    // now would take what is made there elsewhere. Those above it are resolved as Windows does.
    size_t skip = keys.empty() ? 0 : ComponentCount(keys[0].path) - 2;
    for (const RegFileKey& entry : keys) {
        HKEY root = nullptr;
        NameText below, shown;
        if (!SplitKeyPath(entry.path, &root, &below, &shown)) {
            Failed(InBundle(saved), ERROR_INVALID_DATA);
            continue;
        }
        if (ThroughLink(root, below, skip)) {
            NewerStands(shown);
            continue;
        }
        RegKey key;
        DWORD disposition = 0;
        LONG result = key.Create(root, below.c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE, &disposition);
        if (result != ERROR_SUCCESS) {
            Failed(shown, static_cast<DWORD>(result));
            continue;
        }
        // Only a key created here counts as restored; an existing key is just opened to take its
        // values.
        if (disposition == REG_CREATED_NEW_KEY)
            Restored(shown);
        for (const RegFileValue& value : entry.values) {
            DWORD type = 0;
            std::vector<BYTE> data(64);
            result = ReadWideValue(key.Get(), value.name.c_str(), &type, &data);
            bool absent = result == ERROR_FILE_NOT_FOUND;
            if (result != ERROR_SUCCESS && !absent) {
                Failed(ValuePath(shown, value), static_cast<DWORD>(result));
                continue;
            }
            // A value is already as it was when it is absent and was recorded as deleted, or when
            // it is present with the same type and data.
            if ((absent && value.deleted) || (!absent && SameValue(type, data, value)))
                continue;  // as it was
            // A present value that differs is put back only when it still equals what the run
            // wrote. For a deleted-registry record, which has no run file, any differing present
            // value counts as newer.
            bool runWrote = !runFile.empty() && !absent && SameValue(type, data, written[0].values[0]);
            if (!absent && !runWrote) {
                NewerStands(ValuePath(shown, value));
                continue;
            }
            // A deleted entry reaches this point only when the value is present and holds the
            // run's data, so the call removes what the run wrote. Empty data is passed as NULL
            // with size 0.
            result = value.deleted ? RegDeleteValueW(key.Get(), value.name.c_str())
                                   : RegSetValueExW(key.Get(), value.name.c_str(), 0, value.type,
                                                    value.data.empty() ? NULL : value.data.data(),
                                                    static_cast<DWORD>(value.data.size()));
            if (result == ERROR_SUCCESS)
                Restored(ValuePath(shown, value));
            else
                Failed(ValuePath(shown, value), static_cast<DWORD>(result));
        }
    }
}

// Whether a key at or below the first of path's components after skip is a link now:
// what the restore makes there would land in the key it leads to.
bool ThroughLink(HKEY root, const NameText& below, size_t skip)
{
    size_t end = 0;
    for (size_t part = 0; end != NameText::npos; part++) {
        // A find from 0 gives the first separator, and each later find starts past the previous
        // one. When none is left, end is npos and the prefix becomes the whole path, which is the
        // loop's last pass.
        end = below.find('\\', end == 0 ? 0 : end + 1);
        if (part < skip)
            continue;
        NameText prefix = below.substr(0, end);
        RegKey key;
        NameText target;
        // A key that cannot be opened ends the walk with false.
        if (key.OpenItself(root, prefix.c_str(), 0, KEY_READ) != ERROR_SUCCESS)
            return false;
        if (ReadLinkTarget(key.Get(), &target))
            return true;
    }
    return false;
}

size_t ComponentCount(const NameText& path)
{
    size_t count = 1;
    for (WCHAR c : path)
        count += c == '\\' ? 1 : 0;
    return count;
}

void Restore::PutLink(const NameText& path, const NameText& target)
{
    HKEY root = nullptr;
    NameText below, shown;
    // The path is first put into the form SplitKeyPath takes.
    if (!SplitKeyPath(FullRootName(path), &root, &below, &shown)) {
        Failed(path, ERROR_INVALID_DATA);
        return;
    }
    RegKey standing;
    // A key already standing there is never replaced. The same link target means it is back
    // already; any other key or target counts as newer.
    if (standing.OpenItself(root, below.c_str(), 0, KEY_READ) == ERROR_SUCCESS) {
        NameText now;
        if (!ReadLinkTarget(standing.Get(), &now) || UpperCased(now) != UpperCased(target))
            NewerStands(shown);
        return;  // the same link: back already
    }
    // A skip of 0 tests every component of the path.
    if (ThroughLink(root, below, 0)) {
        NewerStands(shown);
        return;
    }
    RegKey link;
    DWORD disposition = 0;
    // A key made with REG_OPTION_CREATE_LINK becomes a link once SymbolicLinkValue is set to a
    // REG_LINK value holding the target.
    LONG code = link.Create(root, below.c_str(), KEY_ALL_ACCESS | KEY_CREATE_LINK, &disposition, REG_OPTION_CREATE_LINK);
    if (code == ERROR_SUCCESS) {
        // The target is kept without a NUL.
        std::string bytes = Utf16FileBytes(target);
        NameText name = W("SymbolicLinkValue");
        code = RegSetValueExW(link.Get(), name.c_str(), 0, REG_LINK, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }
    if (code == ERROR_SUCCESS)
        Restored(shown);
    else
        Failed(shown, static_cast<DWORD>(code));
}

void Restore::Put(const std::vector<NameText>& record)
{
    DWORD attributes = 0;
    // The first character of the first field gives the record kind. Unknown kinds, and records
    // whose fields fail the checks, are skipped without being counted.
    switch (record[0][0]) {
    case kRemovedDirectory:
        if (IsRecordedPath(record[1]))
            PutDirectory(record[1]);
        return;
    case kMovedFile:
        if (IsBundleName(record[1]) && IsRecordedPath(record[2]))
            PutMovedFile(record[1], record[2]);
        return;
    case kCopiedFile:
        if (IsBundleName(record[1]) && IsRecordedPath(record[2]) && ReadAttributesField(record[3], &attributes))
            PutCopiedFile(record[1], record[2], attributes);
        return;
    case kAttributes:
        if (ReadAttributesField(record[1], &attributes) && IsRecordedPath(record[2]))
            PutAttributes(record[2], attributes);
        return;
    case kScheduledFile:
        if (IsRecordedPath(record[1]))
            KeepAtRestart(record[1]);
        return;
    case kDeletedRegistry:
        if (IsBundleName(record[1]))
            PutRegistry(record[1], NameText());
        return;
    case kWrittenValue:
        if (IsBundleName(record[1]) && IsBundleName(record[2]))
            PutRegistry(record[1], record[2]);
        return;
    case kRegistryLink:
        // No path check is made here; PutLink reports a name that SplitKeyPath cannot split as
        // failed.
        PutLink(record[1], record[2]);
        return;
    }
}

}  // namespace

int RestoreUndoBundle(const char* directory)
{
    NameText full;
    std::string journal;
    DWORD code = ERROR_PATH_NOT_FOUND;
    // A directory that cannot be made into a full path is reported with ERROR_PATH_NOT_FOUND, the
    // same way as an unreadable journal.
    if (MakeFullLongPath(WidenName(directory), &full, true))
        code = ReadFileBytes(JoinPath(CallPath(full), W("journal.txt")), &journal);
    if (code != ERROR_SUCCESS) {
        std::string reason = ErrorTextInLine(code);
        ConsolePrintf("\n%s\n", FormatPathLine("Unable to read the journal of the undo bundle %s: %s", directory,
                                               reason.c_str())
                                    .c_str());
        return 1;
    }
    Restore restore(CallPath(full));
    std::vector<std::vector<NameText>> records = ReadJournal(journal);
    // Newest first: a directory comes back before its files, a file before its attributes.
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        restore.Put(*record);
    ConsolePrintf("\nRestored %d, not restored %d\n", restore.restored, restore.left);
    // The exit code depends only on what was left: any path that stayed out or failed gives 1.
    return restore.left > 0 ? 1 : 0;
}
