// Registry primitives: removal of key trees and values, enumeration of values
// and subkeys with a callback per item.
#pragma once

#include <cstddef>

#include "platform/win32.h"
#include "platform/wow64.h"

// Names read from the machine are handed on as Windows stores them, in UTF-16
// (platform/names.h), and are deleted through the W calls.
//
// Called for each value of an enumerated key with the open key, the value's
// name, its data as the W call reads it (strings in UTF-16) and the enumeration's
// context. The data is always followed by a NUL unit inside its buffer, so it can
// be read as text without running past its end. Nonzero goes on; 0 means the
// callback failed on this value, which the walk passes over.
typedef int (*ValueCallback)(HKEY key, const WCHAR* name, const BYTE* data, const char* context);
// Called for each subkey with the open parent, the parent's path as the
// enumeration was given it, the subkey's name and the context; as above.
typedef int (*SubKeyCallback)(HKEY key, const char* parentPath, const WCHAR* name, const char* context);

// Registry views (platform/wow64.h): every operation below that takes a view works
// in it (0: the program's own) and names a key of the 32-bit view in its messages
// as Windows shows it, SOFTWARE\WOW6432Node\... and WOW6432Node\... below HKCR.

// The key path as Windows shows it in the view (platform/wow64.h), into a kPathSize
// buffer; false (with a debug line) when it does not fit.
bool ViewKeyPath(HKEY root, const char* path, REGSAM view, char* shown);

// Deletes the key tree parentPath + name (parentPath ends in a backslash or is
// empty for the root itself; name holds no backslash). 0 when deleted, -1 otherwise.
int DeleteRegKey(HKEY root, const char* parentPath, const char* name, REGSAM view = 0);
// Deletes each listed key tree (full paths under root), reporting each one removed.
// In the 32-bit view, shared keys are passed over: the first view has handled them.
void DeleteRegKeyList(HKEY root, const char* const* paths, size_t count, REGSAM view = 0);
// Gives the Administrators group full control of a protected key, then deletes
// it; 0 when every step succeeded, -1 otherwise.
int DeleteRegKeyAsOwner(HKEY root, const char* parentPath, const char* name);

// Both walks always end: each name is handed on once, and one still there after its
// callback (not matched, refused, or a preview) is passed over, never visited again.
// Walks the values of a key under HKEY_LOCAL_MACHINE; 0, or -1 when the key did
// not open, the enumeration failed or a callback returned 0.
int EnumRegKeyValues(const char* keyPath, ValueCallback callback, const char* context, REGSAM view = 0);
// Walks the subkeys of a key under HKEY_LOCAL_MACHINE; 0, or -1 when the key did
// not open or a callback returned 0. The callback is handed the key path as the
// view shows it; it opens a subkey relative to the open parent.
int EnumRegSubKeys(const char* keyPath, SubKeyCallback callback, const char* context, REGSAM view = 0);

// Deletes one named value of a key under HKEY_LOCAL_MACHINE; 0 when deleted, -1 otherwise.
int DeleteRegValue(const char* keyPath, const char* valueName, REGSAM view = 0);

// Value callbacks: delete the value when its data is exactly the context text,
// or when its name contains the context text (both case-sensitive). 1, or 0
// when a matching value could not be deleted.
int DeleteValueIfDataEquals(HKEY key, const WCHAR* name, const BYTE* data, const char* context);
int DeleteValueIfNameContains(HKEY key, const WCHAR* name, const BYTE* data, const char* context);
