// What the ANSI file calls do with the path they are given before they touch anything.
#pragma once

#include <string>

#include "winsim/machine.h"

namespace winsim::files {

// The path ends in a separator after more than a drive's root ("C:\dir\").
bool EndsWithSeparator(const char* path);

// The checks every ANSI path call makes before it touches anything, and the
// conversion of the path to the machine's Unicode names. Only a listing takes
// wildcards; every other call refuses them as an invalid name.
bool TakePath(LPCSTR ansi, std::string* path, bool wildcards = false);

// Finds the node of a path, setting the documented not-found codes:
// a missing last component is ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND.
FileNode* Resolve(const std::string& path, FileNode** parent = nullptr);

// A fault a test arranged for this call and path, set as the last error.
bool Fault(const char* call, LPCSTR path);

}  // namespace winsim::files
