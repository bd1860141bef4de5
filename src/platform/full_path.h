// Paths as Windows stores them, in UTF-16: the form the W calls are handed, the
// form the console shows, and one normal form in which every spelling of a place
// compares equal.
#pragma once

#include "platform/names.h"

// The path as the W calls take it: "\\?\" before its full form ("\\?\UNC\" for a
// share), so that no length limit applies and nothing in it is resolved again. It
// names the place a plain call would reach with the path as written; a path already
// in this form is kept as it is, and one that has no full form too.
NameText CallPath(const NameText& path);
// A name below a directory: one backslash between them, also below a drive root.
NameText JoinPath(const NameText& directory, const NameText& name);
// The path as the console, the log and the report show it: without "\\?\".
NameText PlainPath(const NameText& path);

// path made full (GetFullPathNameW), long (GetLongPathNameW: no 8.3 aliases; a name in
// 8.3 form as stored, a longer one as written), without trailing backslashes but a drive root's and, unless it is written
// "\\?\", without trailing dots and spaces in any component, as the system drops them.
// A part that does not exist keeps the spelling given (false instead if mustExist).
// False when it has no full form.
bool MakeFullLongPath(const NameText& path, NameText* result, bool mustExist);
// The normal form the guards compare: MakeFullLongPath upper-cased, without "\\?\"
// or "\\.\"; empty when it cannot be had.
NameText NormalPath(const NameText& path);
// Upper case as the file system compares names, in place.
void UpperCasePath(NameText* path);
// The same, of a copy.
NameText UpperCased(NameText path);

// Both in normal form: path is folder itself or lies below it.
bool IsSameOrBelow(const NameText& path, const NameText& folder);

// "X:\" and more: a path that names a place on a drive, not something relative to the current one.
bool StartsAtDriveRoot(const NameText& path);

// A folder joined with the rest of a table's format: "%s" in format stands for folder.
// Empty when a part cannot be had: never the folder alone, nor its drive's root.
NameText FormatFolderPath(const char* format, const NameText& folder);
