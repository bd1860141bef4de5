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

bool ReadWindowsDirectory(char* windows)
{
    UINT length = GetWindowsDirectoryA(windows, kPathSize);
    if (length == 0 || length >= kPathSize) {
        windows[0] = '\0';
        LogDebug("Unable to read the Windows directory");
        return false;
    }
    return true;
}

// An install directory read from the registry is removed with everything in it, so
// it must name a directory below a drive root: an empty value, a bare drive or a
// path climbing out with ".." would take far more than the suite's files.
static bool IsDirectoryBelowRoot(const char* path)
{
    if (!StartsAtDriveRoot(path))
        return false;
    bool named = false;
    const char* component = path + 3;
    while (*component) {
        size_t length = strcspn(component, "\\/");
        if ((length == 1 && component[0] == '.') || (length == 2 && strncmp(component, "..", 2) == 0))
            return false;
        if (length > 0)
            named = true;
        component += length;
        if (*component)
            component++;
    }
    return named;
}

// Whether a full long path is a drive root, a folder the system or every user
// relies on or one above it, or anything in the Windows directory.
static bool IsSystemFolderPath(const char* path)
{
    char upper[kPathSize];
    memcpy(upper, path, strlen(path) + 1);
    UpperCasePath(upper);
    if (strlen(upper) <= 3)
        return true;
    char folder[kPathSize];
    if (ReadSystemDirectory(GetWindowsDirectoryA, folder) &&
        (IsSameOrBelow(upper, folder) || IsSameOrBelow(folder, upper)))
        return true;
    if (ReadSystemDirectory(GetSystemDirectoryA, folder) && IsSameOrBelow(folder, upper))
        return true;
    char profiles[kPathSize] = "";
    for (size_t i = 0; i < kSystemFolderValueCount; i++) {
        if (!ReadSystemFolder(kSystemFolderValues[i], profiles, folder))
            continue;
        if (IsSameOrBelow(folder, upper))
            return true;
        if (strcmp(kSystemFolderValues[i].value, kProfilesDirectoryValue) == 0)
            memcpy(profiles, folder, strlen(folder) + 1);
    }
    return false;
}

const char* CheckInstallPath(const char* path, char* resolved, bool mustExist)
{
    if (!IsDirectoryBelowRoot(path))
        return "it does not name a directory on a drive";
    if (!MakeFullLongPath(path, resolved, mustExist))
        return mustExist ? "it is not an existing directory" : "it is too long";
    if (mustExist) {
        DWORD attributes = GetFileAttributesA(resolved);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return "it is not an existing directory";
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return "it is a link to another place";
    }
    if (IsSystemFolderPath(resolved))
        return "it is a system folder or holds one";
    return nullptr;
}

// An install directory read from the registry is removed with everything in it:
// it is used only as the full, long path of an existing directory that passes
// CheckInstallPath; otherwise it counts as not found.
static bool ReadInstallPath(const RegKey& key, const char* name, char* path)
{
    if (!ReadValueText(key.Get(), name, path, kPathSize))
        return false;
    char resolved[kPathSize];
    const char* problem = CheckInstallPath(path, resolved, true);
    if (!problem) {
        memcpy(path, resolved, strlen(resolved) + 1);
        return true;
    }
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Ignoring the install path %s: %s", path, problem);
    LogDebug(message);
    path[0] = '\0';
    return false;
}

int GetSystemFolders(char* drive, char* commonPrograms, char* programFiles)
{
    int failed = 0;
    drive[0] = '\0';
    commonPrograms[0] = '\0';
    programFiles[0] = '\0';
    {
        RegKey shellFolders;
        if (shellFolders.Open(HKEY_LOCAL_MACHINE, kShellFoldersKey) != ERROR_SUCCESS) {
            LogDebug("Failed to open Shell Folders Registry Key");
            failed = 1;
        } else if (!ReadValueText(shellFolders.Get(), kCommonProgramsValue, commonPrograms, kPathSize) ||
                   !StartsAtDriveRoot(commonPrograms)) {
            LogDebug("Failed to get Common Programs path from registry");
            failed = 1;
        }
    }
    RegKey currentVersion;
    if (currentVersion.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey) != ERROR_SUCCESS) {
        LogDebug("Failed to open Current Version Registry Key for Program Files Valuename");
        return 0;
    }
    if (!ReadValueText(currentVersion.Get(), kProgramFilesValue, programFiles, kPathSize) ||
        !StartsAtDriveRoot(programFiles)) {
        LogDebug("Failed to get Program Files path from registry");
        failed = 1;
    }
    // The system drive keeps its backslash: D:\ for D:\Program Files.
    snprintf(drive, 4, "%.3s", programFiles);
    return !failed;
}

// A lookup's debug line; in the 32-bit view it names the key as Windows shows it.
static void LogLookupFailure(const char* text, REGSAM view, const char* keyPath)
{
    char shown[kPathSize];
    char message[kMessageSize];
    if (view == KEY_WOW64_32KEY && FormatPath(shown, "%s", ViewKeyPath(HKEY_LOCAL_MACHINE, keyPath, view).c_str()) &&
        FormatText(message, sizeof message, "%s %s", text, shown))
        LogDebug(message);
    else
        LogDebug(text);
}

int GetXqsVersion(char* version, REGSAM view)
{
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kXqsKey, view) != ERROR_SUCCESS)
        LogLookupFailure("Failed to open XQS Registry Key", view, kXqsKey);
    if (!ReadValueText(key.Get(), kXqsVersionValue, version, 5)) {
        LogLookupFailure("Failed to get XQS version from registry", view, kXqsKey);
        version[0] = '\0';
        return -1;
    }
    return 0;
}

// An install directory recorded under keyPath; both lookups report a missing
// value with the agent layer's text.
static int GetRecordedDirectory(const char* keyPath, const char* valueName, const char* openFailure, char* path,
                                REGSAM view)
{
    int result = 0;
    path[0] = '\0';
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, keyPath, view) != ERROR_SUCCESS) {
        LogLookupFailure(openFailure, view, keyPath);
        result = -1;
    }
    if (!ReadInstallPath(key, valueName, path)) {
        LogLookupFailure("Failed to get XQS path from registry", view, keyPath);
        result = -1;
    }
    return result;
}

int GetXqsPath(const char* version, char* path, REGSAM view)
{
    path[0] = '\0';
    // An empty version leaves two backslashes at the end; the registry reads them as
    // one, so the XQS key itself is searched, where the path is not normally kept.
    char keyPath[kPathSize];
    if (!FormatPath(keyPath, "%s%s\\", kXqsKey, version))
        return -1;
    return GetRecordedDirectory(keyPath, kXqsPathValue, "Failed to open XQS Registry Key", path, view);
}

int GetPellitonRoot(char* path, REGSAM view)
{
    return GetRecordedDirectory(kPellitonKey, kPellitonRootValue, "Failed to open Pelliton Registry Key", path, view);
}

// Where both registry views lead to one directory, the second pass leaves it: the
// first has removed it. Within a pass every directory is tried, as listed.
struct ViewPass {
    bool second;
    std::vector<std::string>* removed;  // full long upper-cased paths of the first pass
};

static void RemoveInPass(const char* directory, const ViewPass& pass)
{
    char key[kPathSize];
    if (MakeFullLongPath(directory, key, false)) {
        UpperCasePath(key);
        if (pass.second) {
            for (const std::string& done : *pass.removed) {
                if (done == key)
                    return;
            }
        } else {
            pass.removed->push_back(key);
        }
    }
    RemoveDirectoryTree(directory);
}

static void RemoveFormattedDirectory(const char* format, const char* base, const ViewPass& pass)
{
    char directory[kPathSize];
    if (FormatPath(directory, format, base))
        RemoveInPass(directory, pass);
}

// The 32-bit program folder of 64-bit Windows, as the 64-bit view records it.
static bool GetProgramFilesX86(char* programFiles)
{
    RegKey currentVersion;
    currentVersion.Open(HKEY_LOCAL_MACHINE, kCurrentVersionKey, KEY_WOW64_64KEY);
    if (!ReadValueText(currentVersion.Get(), kProgramFilesX86Value, programFiles, kPathSize) ||
        !StartsAtDriveRoot(programFiles)) {
        LogDebug("Failed to get Program Files (x86) path from registry");
        return false;
    }
    return true;
}

// The suite's directories as one registry view records them, with programFiles
// the program folder of that view.
static void RemoveDirectoriesOfView(REGSAM view, const char* drive, const char* commonPrograms,
                                    const char* programFiles, const ViewPass& pass)
{
    bool view32 = view == KEY_WOW64_32KEY;
    char version[5];
    GetXqsVersion(version, view);
    char directory[kPathSize];
    if (GetXqsPath(version, directory, view) == 0) {
        RemoveInPass(directory, pass);
    } else {
        LogMessage(view32 ? "Could not find the XQS path under SOFTWARE\\WOW6432Node. Assuming path is "
                            "SYS_DRIVE\\Program Files (x86)\\XQS"
                          : "Could not find the XQS path in the registry. Assuming path is SYS_DRIVE\\Program "
                            "Files\\XQS");
        RemoveFormattedDirectory(kXqsDefaultFormat, programFiles, pass);
    }

    if (GetPellitonRoot(directory, view) == 0) {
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
    char drive[4];
    char commonPrograms[kPathSize];
    char programFiles[kPathSize];
    if (!GetSystemFolders(drive, commonPrograms, programFiles))
        return;
    // A 64-bit program on 64-bit Windows also removes what a 32-bit suite recorded
    // in the 32-bit view, and the defaults below the 32-bit program folder.
    std::vector<std::string> removed;
    RegistryViews views = GetRegistryViews();
    for (size_t v = 0; v < views.count; v++) {
        if (views.view[v] == KEY_WOW64_32KEY && !GetProgramFilesX86(programFiles))
            break;
        RemoveDirectoriesOfView(views.view[v], drive, commonPrograms, programFiles, ViewPass{v > 0, &removed});
    }
}
