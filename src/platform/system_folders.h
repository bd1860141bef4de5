// The folders that the system and every user rely on, each as a full, long,
// upper-case path into a kPathSize buffer; false when it is not set or cannot be had.
// A folder that no longer exists is given in its full form.
#pragma once

#include "platform/system_folder_tables.h"
#include "platform/win32.h"

// The Windows or the system directory (GetWindowsDirectoryA, GetSystemDirectoryA).
bool ReadSystemDirectory(decltype(&GetWindowsDirectoryA) read, char* folder);
// A folder the registry records; profiles is the profiles directory as read before,
// for a folder named by its bare name below it ("" when it could not be read).
bool ReadSystemFolder(const SystemFolderValue& row, const char* profiles, char* folder);
// The profiles directory, as the profile list names it.
bool ReadProfilesDirectory(char* folder);
