// Where the suite and the system keep the directories that the cleanup removes.
#pragma once

#include "platform/win32.h"

// Reads the Windows directory into a kPathSize buffer; false (with a debug line) when it does not fit.
bool ReadWindowsDirectory(char* windows);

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
