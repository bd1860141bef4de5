// Where the suite and the system keep the directories that the cleanup removes.
// Every path read from the machine is kept as Windows stores it, in UTF-16.
#pragma once

#include "platform/names.h"
#include "platform/win32.h"

// Reads the Windows directory as Windows gives it; false (with a debug line) when it cannot.
bool ReadWindowsDirectory(NameText* windows);

// Why a path read from the registry cannot stand for one of the suite's directories,
// or null when it can: it must name a directory below a drive root without "." or
// "..", and be no drive root, no system folder (Windows, system, program, profile and
// common folders), nothing above one and nothing inside the Windows directory.
// resolved gets its full, long form. With mustExist it must also be an existing
// directory and no link; without, a path that no longer exists is checked in its full form.
const char* CheckInstallPath(const NameText& path, NameText* resolved, bool mustExist);

// Nonzero when both system keys opened and both values were read.
// drive: the system drive with its backslash ("D:\").
int GetSystemFolders(NameText* drive, NameText* commonPrograms, NameText* programFiles);
// The suite's lookups read the given registry view (0: the program's own).
// 0 or -1; version: at most 4 characters, empty on failure.
int GetXqsVersion(NameText* version, REGSAM view = 0);
// 0 or -1; path: the checked install directory, empty on failure.
int GetXqsPath(const NameText& version, NameText* path, REGSAM view = 0);
int GetPellitonRoot(NameText* path, REGSAM view = 0);

// Removes the install, log and Start-menu directories of the suite; a 64-bit
// program on 64-bit Windows those of both registry views, each directory once.
void RemoveInstallDirectories();
