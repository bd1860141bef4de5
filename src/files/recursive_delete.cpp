#include "files/recursive_delete.h"

#include <cstring>
#include <string>

#include "platform/full_path.h"
#include "platform/change.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/text.h"

// Only these attributes can stop a deletion; an entry without them is deleted as it is.
static const DWORD kAttributesInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Every directory is walked, whatever else its attributes say, except a reparse
// point (junction, directory link, mount point): its target lies elsewhere, so
// only the link itself is removed.
static bool IsLink(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

static void Report(const char* format, const char* path, const char* consolePrefix)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, format, path);
    LogMessage(message);
    if (consolePrefix)
        ConsolePrintf("%s%s", consolePrefix, message);
}

static void ReportDebug(const char* format, const char* path)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, format, path);
    LogDebug(message);
}

// A name as the listing gives it is joined into a path only when it names one
// entry of this directory: names outside the code page come back through its
// best-fit mapping, and may then hold a separator, a wildcard or a "..".
static bool IsUsableName(const char* name)
{
    return name[0] != '\0' && strpbrk(name, "\\/:*?\"<>|") == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

static bool LogFileNamed()
{
    return (g_logSettings.logging > 0 || g_logSettings.debug > 0) && !g_logSettings.path.empty();
}

// The log file's full long path, upper-cased; false when there is none to protect.
static bool ResolveLogFile(char* log)
{
    if (!LogFileNamed() || !MakeFullLongPath(g_logSettings.path.c_str(), log, false))
        return false;
    UpperCasePath(log);
    return true;
}

// The file that -l names stays, however the walk spells its path. log: its full,
// long, upper-case path.
static bool IsLogFile(const char* log, const char* path)
{
    char file[kPathSize];
    if (!MakeFullLongPath(path, file, false))
        return false;
    UpperCasePath(file);
    return strcmp(log, file) == 0;
}

// What a walk keeps from deletion, resolved once for the walk, after its first line
// is logged (the log file exists from then on). Resolving the log's path for every
// directory cost more than the directory's deletions.
struct WalkGuard {
    bool resolved = false;
    bool active = false;   // a log is named, or the run keeps a report or undo bundle
    bool hasLog = false;
    char log[kPathSize];   // the log file, full, long and upper-case
};

static void ResolveGuard(WalkGuard& guard)
{
    if (guard.resolved)
        return;
    guard.resolved = true;
    guard.hasLog = ResolveLogFile(guard.log);
    guard.active = guard.hasLog || change::KeepsRunRecords();
}

// The run report and the undo bundle stay too. Resolved only when this run has them.
static bool IsRunRecordFile(const char* path)
{
    if (!change::KeepsRunRecords())
        return false;
    char file[kPathSize];
    if (!MakeFullLongPath(path, file, false))
        return false;
    UpperCasePath(file);
    return (change::RunRecordPlace(file) & change::kRecordFile) != 0;
}

static bool SameFolder(const char* folder, const char* other, size_t otherLength)
{
    size_t length = strlen(folder);
    if (length > 0 && folder[length - 1] == '\\')
        length--;  // a drive root
    return length == otherLength && strncmp(folder, other, length) == 0;
}

static bool IsProtectedFolder(const char* upperFolder, const WalkGuard& guard)
{
    if (change::RunRecordPlace(upperFolder) & change::kRecordFolder)
        return true;
    const char* lastSeparator = guard.hasLog ? strrchr(guard.log, '\\') : nullptr;
    return lastSeparator && SameFolder(upperFolder, guard.log, static_cast<size_t>(lastSeparator - guard.log));
}

// Whether a file listed in directory may be the log file, or a file the run report
// or undo bundle wrote. Resolving the path of every file costs more than deleting
// it, so the directory is resolved once per listing instead: when it is written in
// full form already, a file of it resolves below the directory's long or full form,
// and only a protected file lying there can be one of its files. Any other spelling
// of the directory is checked file by file.
// longForm: the directory's full, long, upper-case form when the walk knows it
// already, else empty; on return it holds that form when the directory is written in it.
static bool ProtectedMayLieIn(const char* directory, const WalkGuard& guard, std::string& longForm)
{
    if (!guard.active)
        return false;
    if (longForm.empty()) {
        char full[kPathSize];
        char resolved[kPathSize];
        if (!MakeFullPath(directory, full) || strcmp(full, directory) != 0 ||
            !MakeFullLongPath(directory, resolved, false))
            return true;
        UpperCasePath(full);
        UpperCasePath(resolved);
        if (strcmp(full, resolved) != 0)
            return IsProtectedFolder(full, guard) || IsProtectedFolder(resolved, guard);
        longForm = full;
    }
    return IsProtectedFolder(longForm.c_str(), guard);
}

// What a directory is to this run's own output: nothing, the undo bundle or a
// directory in it (passed over, as the bundle's files are), or a directory that
// holds the log, the run report or the bundle (emptied of the rest, then kept).
enum RunOutputPlace { kNoRunOutput, kInUndoBundle, kHoldsRunOutput };

// longForm: the directory's full, long, upper-case form when the walk knows it, else empty.
static RunOutputPlace PlaceOfRunOutput(const char* directory, std::string longForm, WalkGuard& guard)
{
    ResolveGuard(guard);
    if (!guard.active)
        return kNoRunOutput;
    if (longForm.empty()) {
        char resolved[kPathSize];
        if (!MakeFullLongPath(directory, resolved, false))
            return kNoRunOutput;
        UpperCasePath(resolved);
        longForm = resolved;
    }
    unsigned place = change::RunRecordPlace(longForm.c_str());
    if (place & change::kInRecordDirectory)
        return kInUndoBundle;
    size_t length = longForm.size();
    bool holdsLog = guard.hasLog && strlen(guard.log) > length && guard.log[length] == '\\' &&
                    strncmp(guard.log, longForm.c_str(), length) == 0;
    return holdsLog || (place & change::kHoldsRecord) ? kHoldsRunOutput : kNoRunOutput;
}

// Such a directory is no failure: one line says why it stays.
static void ReportKept(const char* directory)
{
    Report("Keeping directory %s: it holds this run's log, run report or undo bundle", directory, "\n");
}

// A name the system shortens when it resolves it (trailing dots or spaces) may
// name another entry than itself, so it is always checked in full.
static bool ResolvesToItself(const char* name)
{
    size_t length = strlen(name);
    return length > 0 && name[length - 1] != '.' && name[length - 1] != ' ';
}

// A subdirectory listed below a directory written in its long form is in its long
// form too, unless its name is shortened when resolved or may be another entry's
// short name.
static std::string ListedLongForm(const std::string& parentLongForm, const char* name)
{
    if (parentLongForm.empty() || !ResolvesToItself(name) || strchr(name, '~'))
        return std::string();
    std::string path = parentLongForm;
    if (path.back() != '\\')
        path += '\\';
    path += name;
    if (path.size() >= kPathSize)
        return std::string();
    UpperCasePath(&path[0]);
    return path;
}

// listed: the path was formed from a directory listing, so "not found" means the
// listed name does not lead back to the file, not that it is already gone.
static int DeleteNowOrAtRestart(const char* path, bool listed)
{
    if (change::DeleteFileA(path, listed)) {
        Report("Deleted file %s", path, "\n");
        return 0;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        if (!listed)
            return 0;
        ReportDebug("Unable to find listed file %s again; it is left in place", path);
        return -1;
    }
    if (change::MoveFileExA(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        Report("Marked locked file %s for deletion", path, "\n");
        return 1;
    }
    ReportDebug("Unable to register locked file %s for deletion", path);
    return -1;
}

int DeleteFileOrSchedule(const char* path)
{
    char log[kPathSize];
    if (ResolveLogFile(log) && IsLogFile(log, path)) {
        ReportDebug("Not deleting %s: it is the log file of this run", path);
        return -1;
    }
    if (IsRunRecordFile(path)) {
        ReportDebug("Not deleting %s: it is the run report or undo bundle of this run", path);
        return -1;
    }
    change::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteNowOrAtRestart(path, false);
}

static void DeleteListedFile(const char* path, const char* name, DWORD attributes, const WalkGuard& guard,
                             bool protectedMayBeHere)
{
    bool check = guard.active && (protectedMayBeHere || !ResolvesToItself(name));
    if (check && guard.hasLog && IsLogFile(guard.log, path)) {
        ReportDebug("Not deleting %s: it is the log file of this run", path);
        return;
    }
    if (check && IsRunRecordFile(path)) {
        ReportDebug("Not deleting %s: it is the run report or undo bundle of this run", path);
        return;
    }
    if (attributes & kAttributesInTheWay)
        change::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteNowOrAtRestart(path, true);
}

// The walk itself, on a directory known to be no link. longForm: as for ProtectedMayLieIn.
static int DeleteContents(const char* directory, WalkGuard& guard, std::string longForm)
{
    char pattern[kPathSize];
    if (!FormatPath(pattern, "%s\\*", directory))
        return -1;
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA(pattern, &entry));
    if (!find.Valid()) {
        ReportDebug("RecursiveDelete is unable to find the directory %s", directory);
        return -1;
    }
    Report("Removing the contents of directory %s", directory, "\n\n");
    ResolveGuard(guard);
    bool protectedMayBeHere = ProtectedMayLieIn(directory, guard, longForm);

    int result = 0;
    bool dotSeen = false;
    bool dotDotSeen = false;
    for (;;) {
        char path[kPathSize];
        const char* name = entry.cFileName;
        // The listing's own "." and ".." come once each; another entry listed so is a look-alike.
        if (!dotSeen && strcmp(name, ".") == 0) {
            dotSeen = true;
        } else if (!dotDotSeen && strcmp(name, "..") == 0) {
            dotDotSeen = true;
        } else if (!IsUsableName(name)) {
            char message[kMessageSize];
            FormatLine(message, sizeof message, "Skipping the entry %s in directory %s: its name cannot be used in a path",
                       name, directory);
            LogDebug(message);
        } else if (FormatPath(path, "%s\\%s", directory, name)) {
            // Depth first: a subdirectory is emptied and removed while this listing stays open.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The listing has just said what it is: no need to read its attributes again.
                bool link = IsLink(entry.dwFileAttributes);
                std::string childLongForm = guard.active ? ListedLongForm(longForm, name) : std::string();
                RunOutputPlace place = link || !guard.active ? kNoRunOutput
                                                             : PlaceOfRunOutput(path, childLongForm, guard);
                if (place == kNoRunOutput && (entry.dwFileAttributes & kAttributesInTheWay))
                    change::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
                if (link)
                    ReportDebug("Not entering the link %s: only the link itself is removed", path);
                else if (place != kInUndoBundle)
                    DeleteContents(path, guard, childLongForm);
                if (place == kNoRunOutput) {
                    change::RemoveDirectoryA(path);
                    Report("Removing directory %s", path, "\n");
                } else {
                    ReportKept(path);
                }
            } else {
                DeleteListedFile(path, name, entry.dwFileAttributes, guard, protectedMayBeHere);
            }
        }
        if (!FindNextFileA(find.Get(), &entry)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) {
                ReportDebug("RecursiveDelete is unable to find the next file in directory %s", directory);
                result = -1;
            }
            break;
        }
    }
    return result;
}

int RecursiveDelete(const char* directory)
{
    // Read before every walk: a link is never entered, even when named directly.
    DWORD attributes = GetFileAttributesA(directory);
    if (attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes)) {
        ReportDebug("Not entering the link %s: only the link itself is removed", directory);
        return -1;
    }
    WalkGuard guard;
    return DeleteContents(directory, guard, std::string());
}

int RemoveDirectoryTree(const char* directory)
{
    DWORD attributes = GetFileAttributesA(directory);
    bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    WalkGuard guard;
    RunOutputPlace place = isDirectory && !IsLink(attributes) ? PlaceOfRunOutput(directory, std::string(), guard)
                                                              : kNoRunOutput;
    if (place == kInUndoBundle) {
        ReportKept(directory);
        return 0;
    }
    if (isDirectory && place == kNoRunOutput && (attributes & kAttributesInTheWay))
        change::SetFileAttributesA(directory, FILE_ATTRIBUTE_NORMAL);
    int result = 0;
    if (isDirectory && IsLink(attributes)) {
        ReportDebug("Not entering the link %s: only the link itself is removed", directory);
    } else if (RecursiveDelete(directory) != 0) {
        Report("Failed to remove the contents of directory %s", directory, nullptr);
        result = -1;
    }
    if (place == kHoldsRunOutput) {
        ReportKept(directory);
        return result;
    }
    Report("Removing directory %s", directory, nullptr);
    if (!change::RemoveDirectoryA(directory)) {
        Report("Failed to remove the directory %s", directory, nullptr);
        return -1;
    }
    return result;
}
