// Where the suite and the system keep the directories that the cleanup removes.
#pragma once

#include "platform/win32.h"

// Reads the Windows directory into a kPathSize buffer; false (with a debug line) when it does not fit.
bool ReadWindowsDirectory(char* windows);

// Why a path read from the registry cannot stand for one of the suite's directories,
// or null when it can: it must name a directory below a drive root without "." or
// "..", and be no drive root, no system folder (Windows, system, program, profile and
// common folders), nothing above one and nothing inside the Windows directory.
// resolved (kPathSize bytes) gets its full, long form. With mustExist it must also be
// an existing directory and no link; without, a path that no longer exists is checked
// in its full form.
const char* CheckInstallPath(const char* path, char* resolved, bool mustExist);

// Nonzero when both system keys opened and both values were read.
// drive: 4 bytes; commonPrograms and programFiles: kPathSize bytes.
int GetSystemFolders(char* drive, char* commonPrograms, char* programFiles);
// The suite's lookups read the given registry view (0: the program's own).
// 0 or -1; version: 5 bytes, empty on failure.
int GetXqsVersion(char* version, REGSAM view = 0);
// 0 or -1; path: kPathSize bytes.
int GetXqsPath(const char* version, char* path, REGSAM view = 0);
// 0 or -1; path: kPathSize bytes.
int GetPellitonRoot(char* path, REGSAM view = 0);

// Removes the install, log and Start-menu directories of the suite; a 64-bit
// program on 64-bit Windows those of both registry views, each directory once.
void RemoveInstallDirectories();
