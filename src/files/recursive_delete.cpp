#include "files/recursive_delete.h"

#include <cstring>

#include "platform/change.h"
#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/system_text.h"
#include "output/text.h"

// Only these attributes can stop a deletion; an entry without them is deleted as it is.
static const DWORD kAttributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Every directory is walked, whatever else its attributes say, except a reparse
// point (junction, directory link, mount point): its target lies elsewhere, so
// only the link itself is removed.
static bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A path as the console and the log show it: the code page's characters, '?' for the rest.
static std::string Shown(const NameText& path)
{
    return ShownName(PlainPath(path));
}

static void Report(const char* format, const NameText& path, const char* consolePrefix)
{
    std::string message = FormatPathLine(format, Shown(path).c_str());
    LogMessage(message.c_str());
    if (consolePrefix)
        ConsolePrintf("%s%s", consolePrefix, message.c_str());
}

static void ReportDebug(const char* format, const NameText& path)
{
    LogDebug(FormatPathLine(format, Shown(path).c_str()).c_str());
}

static bool IsName(const NameText& name, const char* text)
{
    return name == WidenName(text);
}

// A listed name is joined into a path only when it names one entry of this directory.
static bool IsUsableName(const NameText& name)
{
    if (name.empty() || IsName(name, ".") || IsName(name, ".."))
        return false;
    for (WCHAR c : name) {
        if (c < 0x20 || (c < 0x80 && strchr("\\/:*?\"<>|", static_cast<char>(c))))
            return false;
    }
    return true;
}

static bool LogFileNamed()
{
    return (g_logSettings.logging > 0 || g_logSettings.debug > 0) && !g_logSettings.path.empty();
}

// What a walk keeps from deletion, resolved once for the walk.
struct WalkGuard {
    bool resolved = false;
    bool active = false;  // a log is named, or the run keeps a report or undo bundle
    NameText log;         // the log file in normal form; empty when there is none
};

static void ResolveGuard(WalkGuard& guard)
{
    if (guard.resolved)
        return;
    guard.resolved = true;
    if (LogFileNamed())
        guard.log = NormalPath(WidenName(g_logSettings.path.c_str()));
    guard.active = !guard.log.empty() || change::KeepsRunRecords();
}

// What an entry is to this run's own output: nothing, the log file, a file of the run
// report or undo bundle, the undo bundle's directory or one in it (passed over, as the
// bundle's files are), or a directory that holds the log, the run report or the bundle
// (emptied of the rest, then kept).
enum RunOutputPlace { kNoRunOutput, kLogFile, kRecordFile, kInUndoBundle, kHoldsRunOutput };

// normal: the entry's normal form.
static RunOutputPlace PlaceOfRunOutput(const NameText& normal, bool directory, const WalkGuard& guard)
{
    if (!guard.active)
        return kNoRunOutput;
    unsigned place = change::RunRecordPlace(normal);
    if (!directory) {
        if (!guard.log.empty() && guard.log == normal)
            return kLogFile;
        return (place & change::kRecordFile) ? kRecordFile : kNoRunOutput;
    }
    if (place & change::kInRecordDirectory)
        return kInUndoBundle;
    bool holdsLog = guard.log.size() > normal.size() && IsSameOrBelow(guard.log, normal);
    return holdsLog || (place & change::kHoldsRecord) ? kHoldsRunOutput : kNoRunOutput;
}

// A file that is this run's own output stays; false when path is one.
static bool MayDelete(const NameText& path, RunOutputPlace place)
{
    if (place == kLogFile)
        ReportDebug("Not deleting %s: it is the log file of this run", path);
    else if (place == kRecordFile)
        ReportDebug("Not deleting %s: it is the run report or undo bundle of this run", path);
    return place != kLogFile && place != kRecordFile;
}

// Such a directory is no failure: one line says why it stays.
static void ReportKept(const NameText& directory)
{
    Report("Keeping directory %s: it holds this run's log, run report or undo bundle", directory, "\n");
}

// A deletion the undo bundle refused: nothing is deleted without its backup, not even
// at the restart. error: the bundle's code.
static int LeaveInPlace(const NameText& path, DWORD error)
{
    std::string reason = ErrorTextInLine(error);
    if (reason.empty())
        reason = "error " + std::to_string(error);
    std::string message = FormatPathLine("Left in place %s: its backup could not be written (%s)", Shown(path).c_str(),
                                         reason.c_str());
    LogMessage(message.c_str());
    ConsolePrintf("\n%s", message.c_str());
    return -1;
}

// listed: the path was formed from a directory listing, so "not found" means the
// listed name does not lead back to the file, not that it is already gone.
static int DeleteNowOrAtRestart(const NameText& path, bool listed)
{
    if (change::DeleteFileW(path.c_str(), listed)) {
        Report("Deleted file %s", path, "\n");
        return 0;
    }
    DWORD error = GetLastError();
    if (change::RefusedByObserver())
        return LeaveInPlace(path, error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        if (!listed)
            return 0;
        ReportDebug("Unable to find listed file %s again; it is left in place", path);
        return -1;
    }
    if (change::MoveFileExW(path.c_str(), NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        Report("Marked locked file %s for deletion", path, "\n");
        return 1;
    }
    error = GetLastError();
    if (change::RefusedByObserver())
        return LeaveInPlace(path, error);
    ReportDebug("Unable to register locked file %s for deletion", path);
    return -1;
}

// Only a full path is acted on: an empty or relative one (a name that could not be
// formed) would name the current directory or its drive's root.
static bool IsFullPath(const NameText& callPath)
{
    NameText plain = PlainPath(callPath);
    return StartsAtDriveRoot(plain) || (plain.size() > 2 && plain[0] == '\\' && plain[1] == '\\');
}

int DeleteFileOrSchedule(const NameText& anyPath)
{
    NameText path = CallPath(anyPath);
    if (!IsFullPath(path))
        return -1;
    WalkGuard guard;
    ResolveGuard(guard);
    if (guard.active && !MayDelete(path, PlaceOfRunOutput(NormalPath(path), false, guard)))
        return -1;
    change::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteNowOrAtRestart(path, false);
}

// What a walk left below a directory, for the directory's own removal.
struct WalkResult {
    bool listed = true;      // the directory was listed to its end
    bool scheduled = false;  // a file below waits for the restart
    bool refused = false;    // something below stays for good
};

static WalkResult DeleteContents(const NameText& directory, NameText normal, WalkGuard& guard);

// A subdirectory the listing gave: emptied and removed, unless it is a link (removed
// alone) or holds this run's output (kept). What it leaves, for its parent.
static WalkResult DeleteSubdirectory(const NameText& path, const NameText& normal, DWORD listedAttributes,
                                     WalkGuard& guard)
{
    // Read again by the very name the walk acts on: whatever the listing said, a link is never entered.
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool link = IsLink(listedAttributes) || IsLink(attributes);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        attributes = listedAttributes;
    RunOutputPlace place = link ? kNoRunOutput : PlaceOfRunOutput(normal, true, guard);
    if (place == kNoRunOutput && (attributes & kAttributesInTheWay))
        change::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WalkResult below;
    if (link)
        ReportDebug("Not entering the link %s: only the link itself is removed", path);
    else if (place != kInUndoBundle)
        below = DeleteContents(path, normal, guard);
    WalkResult left;
    if (place != kNoRunOutput) {
        ReportKept(path);
        return left;
    }
    bool removed = change::RemoveDirectoryW(path.c_str()) != FALSE;
    DWORD error = removed ? ERROR_SUCCESS : GetLastError();
    Report("Removing directory %s", path, "\n");
    if (removed)
        return left;
    // Kept only by files the restart deletes: their own lines say so.
    if (error == ERROR_DIR_NOT_EMPTY && below.scheduled && !below.refused) {
        left.scheduled = true;
        return left;
    }
    Report("Failed to remove the directory %s", path, "\n");
    left.refused = true;
    return left;
}

// A file the listing gave; 0, 1 or -1 as DeleteFileOrSchedule.
static int DeleteListedFile(const NameText& path, const NameText& normal, DWORD attributes, const WalkGuard& guard)
{
    if (!MayDelete(path, PlaceOfRunOutput(normal, false, guard)))
        return 0;
    if (attributes & kAttributesInTheWay)
        change::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteNowOrAtRestart(path, true);
}

// The walk itself, on a directory known to be no link. directory: its call path;
// normal: its normal form, or empty when the walk has not needed it yet.
static WalkResult DeleteContents(const NameText& directory, NameText normal, WalkGuard& guard)
{
    WalkResult result;
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(JoinPath(directory, WidenName("*")).c_str(), &entry));
    if (!find.Valid()) {
        ReportDebug("RecursiveDelete is unable to find the directory %s", directory);
        result.listed = false;
        result.refused = true;
        return result;
    }
    Report("Removing the contents of directory %s", directory, "\n\n");
    // Resolved once the first line is logged: the log file exists from then on.
    ResolveGuard(guard);
    if (guard.active && normal.empty())
        normal = NormalPath(directory);
    if (guard.active && normal.empty()) {
        // Without its normal form the walk cannot tell the run's own files from the rest.
        ReportDebug("RecursiveDelete is unable to resolve the directory %s; its contents are left in place", directory);
        result.refused = true;
        return result;
    }

    bool dotSeen = false;
    bool dotDotSeen = false;
    for (;;) {
        NameText name = ListedName(entry);
        // The listing's own "." and ".." come once each; another entry listed so is a look-alike.
        if (!dotSeen && IsName(name, ".")) {
            dotSeen = true;
        } else if (!dotDotSeen && IsName(name, "..")) {
            dotDotSeen = true;
        } else if (!IsUsableName(name)) {
            LogDebug(FormatPathLine("Skipping the entry %s in directory %s: its name cannot be used in a path",
                                    ShownName(name).c_str(), Shown(directory).c_str())
                         .c_str());
            result.refused = true;
        } else {
            // The listed name is exact and the path is taken as written: it names this entry and no other.
            NameText path = JoinPath(directory, name);
            NameText childNormal;
            if (guard.active) {
                NameText upper = name;
                UpperCasePath(&upper);
                childNormal = JoinPath(normal, upper);
            }
            // Depth first: a subdirectory is emptied and removed while this listing stays open.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                WalkResult below = DeleteSubdirectory(path, childNormal, entry.dwFileAttributes, guard);
                result.scheduled |= below.scheduled;
                result.refused |= below.refused;
            } else {
                int deleted = DeleteListedFile(path, childNormal, entry.dwFileAttributes, guard);
                result.scheduled |= deleted == 1;
                result.refused |= deleted < 0;
            }
        }
        if (!FindNextFileW(find.Get(), &entry)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) {
                ReportDebug("RecursiveDelete is unable to find the next file in directory %s", directory);
                result.listed = false;
                result.refused = true;
            }
            break;
        }
    }
    return result;
}

int RecursiveDelete(const NameText& anyDirectory)
{
    NameText directory = CallPath(anyDirectory);
    if (!IsFullPath(directory))
        return -1;
    // Read before every walk: a link is never entered, even when named directly.
    if (IsLink(GetFileAttributesW(directory.c_str()))) {
        ReportDebug("Not entering the link %s: only the link itself is removed", directory);
        return -1;
    }
    WalkGuard guard;
    return DeleteContents(directory, NameText(), guard).listed ? 0 : -1;
}

int RemoveDirectoryTree(const NameText& anyDirectory)
{
    NameText directory = CallPath(anyDirectory);
    if (!IsFullPath(directory))
        return -1;
    DWORD attributes = GetFileAttributesW(directory.c_str());
    bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    WalkGuard guard;
    RunOutputPlace place = kNoRunOutput;
    NameText normal;  // resolved once, for the directory's own place and for the walk
    if (isDirectory && !IsLink(attributes)) {
        ResolveGuard(guard);
        normal = guard.active ? NormalPath(directory) : NameText();
        place = guard.active ? PlaceOfRunOutput(normal, true, guard) : kNoRunOutput;
    }
    if (place == kInUndoBundle) {
        ReportKept(directory);
        return 0;
    }
    if (isDirectory && place == kNoRunOutput && (attributes & kAttributesInTheWay))
        change::SetFileAttributesW(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
    int result = 0;
    if (isDirectory && IsLink(attributes)) {
        ReportDebug("Not entering the link %s: only the link itself is removed", directory);
    } else if (!DeleteContents(directory, normal, guard).listed) {
        Report("Failed to remove the contents of directory %s", directory, nullptr);
        result = -1;
    }
    if (place == kHoldsRunOutput) {
        ReportKept(directory);
        return result;
    }
    Report("Removing directory %s", directory, nullptr);
    if (!change::RemoveDirectoryW(directory.c_str())) {
        Report("Failed to remove the directory %s", directory, nullptr);
        return -1;
    }
    return result;
}
