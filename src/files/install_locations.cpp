#include "files/install_locations.h"

#include <cstring>
#include <string>
#include <vector>

#include "files/file_tables.h"
#include "platform/full_path.h"
#include "files/recursive_delete.h"
#include "platform/handles.h"
#include "platform/registry_value.h"
#include "platform/system_folders.h"
#include "platform/wow64.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/text.h"

bool ReadWindowsDirectory(NameText* windows)
{
    if (!ReadDirectoryName(GetWindowsDirectoryW, windows)) {
        LogDebug("Unable to read the Windows directory");
        return false;
    }
    return true;
}

static bool IsDotComponent(const NameText& path, size_t at, size_t length)
{
    return (length == 1 && path[at] == '.') || (length == 2 && path[at] == '.' && path[at + 1] == '.');
}

// An install directory read from the registry is removed with everything in it, so
// it must name a directory below a drive root: an empty value, a bare drive or a
// path climbing out with ".." would take far more than the suite's files.
static bool IsDirectoryBelowRoot(const NameText& path)
{
    if (!StartsAtDriveRoot(path))
        return false;
    bool named = false;
    size_t at = 3;
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && path[end] != '\\' && path[end] != '/')
            end++;
        if (IsDotComponent(path, at, end - at))
            return false;
        if (end > at)
            named = true;
        at = end + 1;
    }
    return named;
}

// Whether a full long path is a drive root, a folder the system or every user
// relies on or one above it, or anything in the Windows directory.
static bool IsSystemFolderPath(const NameText& path)
{
    // Already full and long: only the case is left to make it the folders' normal form.
    NameText upper = path;
    UpperCasePath(&upper);
    if (upper.size() <= 3)
        return true;
    NameText folder;
    if (ReadSystemDirectory(GetWindowsDirectoryW, &folder) &&
        (IsSameOrBelow(upper, folder) || IsSameOrBelow(folder, upper)))
        return true;
    if (ReadSystemDirectory(GetSystemDirectoryW, &folder) && IsSameOrBelow(folder, upper))
        return true;
    NameText profiles;
    for (size_t i = 0; i < kSystemFolderValueCount; i++) {
        if (!ReadSystemFolder(kSystemFolderValues[i], profiles, &folder))
            continue;
        if (IsSameOrBelow(folder, upper))
            return true;
        if (strcmp(kSystemFolderValues[i].value, kProfilesDirectoryValue) == 0)
            profiles = folder;
    }
    return false;
}

const char* CheckInstallPath(const NameText& path, NameText* resolved, bool mustExist)
{
    resolved->clear();
    if (!IsDirectoryBelowRoot(path))
        return "it does not name a directory on a drive";
    if (!MakeFullLongPath(path, resolved, mustExist))
        return mustExist ? "it is not an existing directory" : "it does not name a directory on a drive";
    if (mustExist) {
        DWORD attributes = GetFileAttributesW(CallPath(*resolved).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return "it is not an existing directory";
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "it is a link to another place";
    }
    if (IsSystemFolderPath(*resolved))
        return "it is a system folder or holds one";
    return nullptr;
}

// An install directory read from the registry is removed with everything in it:
// it is used only as the full, long path of an existing directory that passes
// CheckInstallPath; otherwise it counts as not found.
static bool ReadInstallPath(const RegKey& key, const char* name, NameText* path)
{
    path->clear();
    NameText value;
    if (!ReadValueWide(key.Get(), name, &value))
        return false;
    const char* problem = CheckInstallPath(value, path, true);
    if (!problem)
        return true;
    LogDebug(FormatPathLine("Ignoring the install path %s: %s", ShownName(value).c_str(), problem).c_str());
    path->clear();
    return false;
}

int GetSystemFolders(NameText* drive, NameText* commonPrograms, NameText* programFiles)
{
    int failed = 0;
    drive->clear();
    commonPrograms->clear();
    programFiles->clear();
    {
        RegKey shellFolders;
        if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey) != ERROR_SUCCESS) {
            LogDebug("Failed to open Shell Folders Registry Key");
            failed = 1;
        } else if (!ReadValueWide(shellFolders.Get(), kCommonProgramsValue, commonPrograms) ||
                   !StartsAtDriveRoot(*commonPrograms)) {
            LogDebug("Failed to get Common Programs path from registry");
            failed = 1;
        }
    }
    RegKey currentVersion;
    if (currentVersion.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey) != ERROR_SUCCESS) {
        LogDebug("Failed to open Current Version Registry Key for Program Files Valuename");
        return 0;
    }
    if (!ReadValueWide(currentVersion.Get(), kProgramFilesValue, programFiles) || !StartsAtDriveRoot(*programFiles)) {
        LogDebug("Failed to get Program Files path from registry");
        failed = 1;
    }
    // The system drive keeps its backslash: D:\ for D:\Program Files.
    *drive = programFiles->substr(0, 3);
    return !failed;
}

// A lookup's debug line; in the 32-bit view it names the key as Windows shows it.
static void LogLookupFailure(const char* text, REGSAM view, const NameText& keyPath)
{
    if (view == KEY_WOW64_32KEY)
        LogDebug(FormatPathLine("%s %s", text,
                                ViewKeyPath(HKEY_LOCAL_MACHINE, ShownName(keyPath).c_str(), view).c_str())
                     .c_str());
    else
        LogDebug(text);
}

int GetXqsVersion(NameText* version, REGSAM view)
{
    const NameText keyPath = WidenName(kXqsKey);
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kXqsKey, view) != ERROR_SUCCESS)
        LogLookupFailure("Failed to open XQS Registry Key", view, keyPath);
    // It names a key below the suite's: read as Windows stores it, never through the code page.
    if (!ReadValueWide(key.Get(), kXqsVersionValue, version) || version->size() > 4) {
        LogLookupFailure("Failed to get XQS version from registry", view, keyPath);
        version->clear();
        return -1;
    }
    return 0;
}

// An install directory recorded under keyPath; both lookups report a missing
// value with the agent layer's text.
static int GetRecordedDirectory(const NameText& keyPath, const char* valueName, const char* openFailure,
                                NameText* path, REGSAM view)
{
    int result = 0;
    path->clear();
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), view) != ERROR_SUCCESS) {
        LogLookupFailure(openFailure, view, keyPath);
        result = -1;
    }
    if (!ReadInstallPath(key, valueName, path)) {
        LogLookupFailure("Failed to get XQS path from registry", view, keyPath);
        result = -1;
    }
    return result;
}

int GetXqsPath(const NameText& version, NameText* path, REGSAM view)
{
    // An empty version leaves two backslashes at the end; the registry reads them as
    // one, so the XQS key itself is searched, where the path is not normally kept.
    NameText keyPath = WidenName(kXqsKey) + version + WidenName("\\");
    return GetRecordedDirectory(keyPath, kXqsPathValue, "Failed to open XQS Registry Key", path, view);
}

int GetPellitonRoot(NameText* path, REGSAM view)
{
    return GetRecordedDirectory(WidenName(kPellitonKey), kPellitonRootValue, "Failed to open Pelliton Registry Key",
                                path, view);
}

// Where both registry views lead to one directory, the second pass leaves it: the
// first has removed it. Within a pass every directory is tried, as listed.
struct ViewPass {
    bool second;
    std::vector<NameText>* removed;  // the first pass's directories, in normal form
};

static void RemoveInPass(const NameText& directory, const ViewPass& pass)
{
    NameText key = NormalPath(directory);
    if (!key.empty()) {
        if (pass.second) {
            for (const NameText& done : *pass.removed) {
                if (done == key)
                    return;
            }
        } else {
            pass.removed->push_back(key);
        }
    }
    RemoveDirectoryTree(directory);
}

static void RemoveFormattedDirectory(const char* format, const NameText& base, const ViewPass& pass)
{
    RemoveInPass(FormatFolderPath(format, base), pass);
}

// The 32-bit program folder of 64-bit Windows, as the 64-bit view records it.
static bool GetProgramFilesX86(NameText* programFiles)
{
    RegKey currentVersion;
    currentVersion.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_WOW64_64KEY);
    if (!ReadValueWide(currentVersion.Get(), kProgramFilesX86Value, programFiles) ||
        !StartsAtDriveRoot(*programFiles)) {
        LogDebug("Failed to get Program Files (x86) path from registry");
        return false;
    }
    return true;
}

// The suite's directories as one registry view records them, with programFiles
// the program folder of that view.
static void RemoveDirectoriesOfView(REGSAM view, const NameText& drive, const NameText& commonPrograms,
                                    const NameText& programFiles, const ViewPass& pass)
{
    bool view32 = view == KEY_WOW64_32KEY;
    NameText version;
    GetXqsVersion(&version, view);
    NameText directory;
    if (GetXqsPath(version, &directory, view) == 0) {
        RemoveInPass(directory, pass);
    } else {
        LogMessage(view32 ? "Could not find the XQS path under SOFTWARE\\WOW6432Node. Assuming path is "
                            "SYS_DRIVE\\Program Files (x86)\\XQS"
                          : "Could not find the XQS path in the registry. Assuming path is SYS_DRIVE\\Program "
                            "Files\\XQS");
        RemoveFormattedDirectory(kXqsDefaultFormat, programFiles, pass);
    }

    if (GetPellitonRoot(&directory, view) == 0) {
        RemoveInPass(directory, pass);
    } else {
        LogMessage(view32 ? "Could not find the Pelliton path under SOFTWARE\\WOW6432Node. Assuming path is "
                            "SYS_DRIVE\\Program Files (x86)\\Pelliton"
                          : "Could not find the Pelliton path in the registry. Assuming path is "
                            "SYS_DRIVE\\Program Files\\Pelliton");
        RemoveFormattedDirectory(kPellitonDefaultFormat, programFiles, pass);
    }

    RemoveFormattedDirectory(kLogsDirectoryFormat, drive, pass);
    RemoveFormattedDirectory(kDeskreachDirectoryFormat, programFiles, pass);
    for (size_t i = 0; i < kStartMenuFolderCount; i++)
        RemoveFormattedDirectory(kStartMenuFolderFormats[i], commonPrograms, pass);
}

void RemoveInstallDirectories()
{
    NameText drive;
    NameText commonPrograms;
    NameText programFiles;
    if (!GetSystemFolders(&drive, &commonPrograms, &programFiles))
        return;
    // A 64-bit program on 64-bit Windows also removes what a 32-bit suite recorded
    // in the 32-bit view, and the defaults below the 32-bit program folder.
    std::vector<NameText> removed;
    RegistryViews views = GetRegistryViews();
    for (size_t v = 0; v < views.count; v++) {
        if (views.view[v] == KEY_WOW64_32KEY && !GetProgramFilesX86(&programFiles))
            break;
        RemoveDirectoriesOfView(views.view[v], drive, commonPrograms, programFiles, ViewPass{v > 0, &removed});
    }
}
