// The folders that the system and every user rely on, each in the normal form of
// platform/full_path.h, as Windows stores their names; false when it is not set or
// cannot be had. A folder that no longer exists is given in its full form.
#pragma once

#include "platform/names.h"
#include "platform/system_folder_tables.h"
#include "platform/win32.h"

// The Windows or the system directory (GetWindowsDirectoryW, GetSystemDirectoryW).
bool ReadSystemDirectory(decltype(&GetWindowsDirectoryW) read, NameText* folder);
// A folder the registry records; profiles is the profiles directory as read before,
// for a folder named by its bare name below it (empty when it could not be read).
bool ReadSystemFolder(const SystemFolderValue& row, const NameText& profiles, NameText* folder);
// The profiles directory, as the profile list names it.
bool ReadProfilesDirectory(NameText* folder);
// The folder a directory call gives (GetWindowsDirectoryW...) as it gives it, whatever its length.
bool ReadDirectoryName(decltype(&GetWindowsDirectoryW) read, NameText* folder);
