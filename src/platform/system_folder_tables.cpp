#include "platform/system_folder_tables.h"

const char* const kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

const char* const kProfileListKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char* const kProfilesDirectoryValue = "ProfilesDirectory";
// The Windows and system directories are read with their own calls.
const SystemFolderValue kSystemFolderValues[] = {
    {kCurrentVersionKey, "ProgramFilesDir", false},
    {kCurrentVersionKey, "ProgramFilesDir (x86)", false},
    {kCurrentVersionKey, "ProgramW6432Dir", false},
    {kCurrentVersionKey, "CommonFilesDir", false},
    {kShellFoldersKey, "Common Programs", false},
    {kShellFoldersKey, "Common Start Menu", false},
    {kShellFoldersKey, "Common Startup", false},
    {kShellFoldersKey, "Common Desktop", false},
    {kShellFoldersKey, "Common Documents", false},
    {kShellFoldersKey, "Common AppData", false},
    {kShellFoldersKey, "Common Templates", false},
    {kShellFoldersKey, "Common Favorites", false},
    {kShellFoldersKey, "Common Administrative Tools", false},
    {kProfileListKey, "ProfilesDirectory", false},
    {kProfileListKey, "AllUsersProfile", true},
    {kProfileListKey, "DefaultUserProfile", true},
    {kProfileListKey, "ProgramData", false},
    {kProfileListKey, "Public", false},
    {kProfileListKey, "Default", false},
};
const size_t kSystemFolderValueCount = sizeof kSystemFolderValues / sizeof kSystemFolderValues[0];
