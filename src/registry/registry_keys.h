// Registry primitives: removal of key trees and values, enumeration of values
// and subkeys with a callback per item, and the system's text for an error code.
#pragma once

#include <cstddef>

#include "platform/win32.h"

// Called for each value of an enumerated key with the open key, the value's
// name, its data and the enumeration's context. The data is always followed by
// a NUL inside its buffer, so it can be read as text without running past its
// end. Nonzero goes on; 0 means the callback failed and the enumeration stops.
typedef int (*ValueCallback)(HKEY key, const char* name, const BYTE* data, const char* context);
// Called for each subkey with the open parent, the parent's path as the
// enumeration was given it, the subkey's name and the context; as above.
typedef int (*SubKeyCallback)(HKEY key, const char* parentPath, const char* name, const char* context);

// The system's text for a Win32 error code into a kMessageSize buffer; empty when it has none.
void GetErrorText(DWORD code, char* text);

// Deletes the key tree parentPath + name (parentPath ends in a backslash or is
// empty for the root itself; name holds no backslash). 0 when deleted, -1 otherwise.
int DeleteRegKey(HKEY root, const char* parentPath, const char* name);
// Deletes each listed key tree (full paths under root), reporting each one removed.
void DeleteRegKeyList(HKEY root, const char* const* paths, size_t count);
// Gives the Administrators group full control of a protected key, then deletes
// it; 0 when every step succeeded, -1 otherwise.
int DeleteRegKeyAsOwner(HKEY root, const char* parentPath, const char* name);

// Walks the values of a key under HKEY_LOCAL_MACHINE; 0, or -1 when the key did
// not open, the enumeration failed or a callback returned 0.
int EnumRegKeyValues(const char* keyPath, ValueCallback callback, const char* context);
// Walks the subkeys of a key under HKEY_LOCAL_MACHINE; 0, or -1 when the key did
// not open or a callback returned 0.
int EnumRegSubKeys(const char* keyPath, SubKeyCallback callback, const char* context);

// Deletes one named value of a key under HKEY_LOCAL_MACHINE; 0 when deleted, -1 otherwise.
int DeleteRegValue(const char* keyPath, const char* valueName);

// Value callbacks: delete the value when its data is exactly the context text,
// or when its name contains the context text (both case-sensitive). 1, or 0
// when a matching value could not be deleted.
int DeleteValueIfDataEquals(HKEY key, const char* name, const BYTE* data, const char* context);
int DeleteValueIfNameContains(HKEY key, const char* name, const BYTE* data, const char* context);
