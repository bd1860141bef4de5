/*
 * Names the registry keys and values that the file steps read install locations from, and the
 * printf formats that build paths from those locations. It also holds the tables of system folders
 * and leftover files. Key paths end in a backslash so that a subkey name can be appended, and each
 * format takes one %s, which the caller fills with a drive or a folder. The counts come from
 * sizeof, so an entry added to a table is picked up by every loop that uses its count.
 */
#include "files/file_tables.h"

const char* const kShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";
const char* const kCommonProgramsValue = "Common Programs";
const char* const kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const char* const kProgramFilesValue = "ProgramFilesDir";
// This value is read only through the 64-bit view. When it is found, it replaces ProgramFilesDir
// for the 32-bit pass, so that pass's default directories land below it.
const char* const kProgramFilesX86Value = "ProgramFilesDir (x86)";

// GetXqsPath appends the version read here and a backslash: a version of 5.1 gives
// SOFTWARE\Qarvex\XQS\5.1\, where XQSPath is then read.
const char* const kXqsKey = "SOFTWARE\\Qarvex\\XQS\\";
const char* const kXqsVersionValue = "Version";
const char* const kXqsPathValue = "XQSPath";
// This format is used when no valid path is recorded, filled with the view's program folder:
// C:\Program Files gives C:\Program Files\XQS. kPellitonDefaultFormat works the same way.
const char* const kXqsDefaultFormat = "%s\\XQS";
const char* const kPellitonKey = "SOFTWARE\\Brenmoor\\Pelliton\\CurrentVersion\\";
const char* const kPellitonRootValue = "Root";
const char* const kPellitonDefaultFormat = "%s\\Pelliton";

const char* const kLogsDirectoryFormat = "%sLOGS";
const char* const kDeskreachDirectoryFormat = "%s\\Brenmoor\\Deskreach";
const char* const kStartMenuFolderFormats[] = {
    "%s\\Pelliton",
    "%s\\Pelliton Agent",
    "%s\\XQ Services",
};
// RemoveDirectoriesOfView removes one folder for each format here, in the order listed.
const size_t kStartMenuFolderCount = sizeof kStartMenuFolderFormats / sizeof kStartMenuFolderFormats[0];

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
// IsSystemFolderPath reads these entries in order and hands every later lookup the folder found
// for the kProfilesDirectoryValue entry, so moving entries changes what they receive.
const size_t kSystemFolderValueCount = sizeof kSystemFolderValues / sizeof kSystemFolderValues[0];

// The automatic-restart feature can outlive the suite; its DLL stays while its service does.
const char* const kRbxServiceKey = "SYSTEM\\CurrentControlSet\\Services\\qvxrbxsv";
const char* const kRbxSharedFileFormat = "%s\\system32\\qvxwdt.dll";

// Deleted in this order.
const LeftoverFile kLeftoverFiles[] = {
    {"%s\\system32\\drivers\\offpower.sys", false},
    {"%s\\KzdXServ.exe", false},
    {"%s\\system32\\wbem\\mof\\good\\xqsevent.mof", false},
    {"%s\\system32\\wbem\\mof\\good\\xqsredundantnic.mof", false},
    {"%s\\system32\\wbem\\mof\\good\\xqstco.mof", false},
    {"%s\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup\\Fleet Board.lnk", true},
    {"%s\\system32\\kzdproc.dll", false},
    {"%s\\system32\\drivers\\usbmohk5.sys", false},
    {"%s\\system32\\drivers\\usbkbhk5.sys", false},
    {"%s\\system32\\drivers\\kzdsysin.sys", false},
    {"%s\\system32\\drivers\\kzdgrab.sys", false},
    {"%s\\system32\\drivers\\rawmemnt.sys", false},
    {"%s\\system32\\drivers\\Mourcw2k.sys", false},
    {"%s\\system32\\drivers\\Mourc2.sys", false},
    {"%s\\system32\\drivers\\mouhook5.sys", false},
    {"%s\\system32\\drivers\\mouhook.sys", false},
    {"%s\\system32\\drivers\\sensnt.sys", false},
    {"%s\\system32\\drivers\\Kbdrcw2k.sys", false},
    {"%s\\system32\\drivers\\Kbdrc2.sys", false},
    {"%s\\system32\\drivers\\kbdhook5.sys", false},
    {"%s\\system32\\drivers\\kbdhook.sys", false},
};
const char* const kSystem32Format = "%s\\system32\\";
const char* const kDriversFormat = "%s\\system32\\drivers\\";
const size_t kLeftoverFileCount = sizeof kLeftoverFiles / sizeof kLeftoverFiles[0];
