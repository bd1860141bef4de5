// Full, long forms of paths, so that two spellings of one place compare equal.
#pragma once

#include "platform/names.h"

// path made full (GetFullPathNameA), long (GetLongPathNameA: no 8.3 aliases, names
// as stored) and without trailing dots and spaces in any component, into a
// kPathSize buffer. When the long form cannot be had (the path does not exist),
// false if mustExist, else the full form is kept. False when it does not fit.
bool MakeFullLongPath(const char* path, char* result, bool mustExist);
// The full form alone, as MakeFullLongPath keeps it when there is no long form.
bool MakeFullPath(const char* path, char* result);

// Upper case in the ANSI code page, in place, for comparisons without regard to case.
void UpperCasePath(char* path);

// Both upper-cased full long paths: path is folder itself or lies below it.
bool IsSameOrBelow(const char* path, const char* folder);
// The same for names as Windows stores them, compared exactly in UTF-16.
bool IsSameOrBelow(const NameText& path, const NameText& folder);

// "X:\" and more: a path that names a place on a drive, not something relative to the current one.
bool StartsAtDriveRoot(const char* path);
