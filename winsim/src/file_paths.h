// What the file calls do with the path they are given before they touch anything. The A
// and W calls read their paths by the same rules into the same form, each with its own
// limits, so that every call after that is one core for both.
#pragma once

#include <string>

#include "winsim/machine.h"

namespace winsim::files {

// What a path is handed over for: a name to look up, a listing's pattern (its last
// component may hold wildcards and keeps its dots), a directory to be made (which
// must leave room for an 8.3 name below it), or the new current directory (kept with
// a backslash after it in a MAX_PATH buffer).
enum class Use { Name, Pattern, NewDirectory, CurrentDirectory };

// A path a file call was given, read by the call's rules.
struct CallPath {
    SplitPath split;        // the drive and the components below it, as the machine keeps names
    std::string mask;       // a listing's pattern: its last component, as written
    bool verbatim = false;  // written after "\\?\": every component taken as it stands
    std::string written;    // the path as given, as the machine keeps names
    std::string fault;      // matched against a test's faults: an A call's path as given, a W call's in UTF-8
};

// The checks every path call makes, with the last error set when one refuses the path:
// an A path must be shorter than MAX_PATH; a W path after "\\?\" is taken as written up
// to 32767 units, a plain one is resolved and its full form must be shorter than MAX_PATH,
// a "\\.\" one is resolved without that limit. Network paths lead nowhere here.
bool TakePath(LPCSTR ansi, CallPath* path, Use use = Use::Name);
bool TakePath(const WCHAR* wide, CallPath* path, Use use = Use::Name);

// A path written as the system passes it on ("C:\dir\name." after "\\?\" or "\??\"),
// taken apart as it stands: a component that is empty, "." or "..", or holds a character
// no name may hold, makes it invalid and *error ERROR_INVALID_NAME; anything but a
// drive before the first backslash names no device here (ERROR_FILE_NOT_FOUND).
SplitPath SplitVerbatim(const std::string& path, DWORD* error);

// The NT form the system records for a path ("\??\C:\dir\name"), the drive letter as written.
std::string NtPath(const CallPath& path);

// Finds the node of a path, setting the documented not-found codes:
// a missing last component is ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND.
FileNode* Resolve(const CallPath& path, FileNode** parent = nullptr);

// A fault a test arranged for this call and path, set as the last error.
bool Fault(const char* call, const CallPath& path);

// A W call's argument as the machine keeps names; *units its length in UTF-16 units.
std::string FromWide(const WCHAR* wide, size_t* units = nullptr);

// A name that already has the 8.3 form, which is its own short name.
bool IsShortName(const std::string& name);

}  // namespace winsim::files
