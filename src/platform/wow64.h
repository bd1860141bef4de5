// 64-bit Windows. A 32-bit program there runs under WOW64 and sees only the
// 32-bit registry view and system folder; a 64-bit program sees its own view
// and reaches the other with KEY_WOW64_32KEY. Both builds decide at run time.
#pragma once

#include <cstddef>
#include <string>

#include "platform/names.h"
#include "platform/win32.h"

// Whether this program is 32-bit code on 64-bit Windows (IsWow64Process, loaded at run time).
bool IsWow64Program();

// The 32-bit system folder of 64-bit Windows (GetSystemWow64DirectoryW, loaded at
// run time), as Windows gives it; false on 32-bit Windows.
bool ReadSystemWow64Directory(NameText* path);

// Whether this program sees both registry views and both system folders: a 64-bit
// program on 64-bit Windows. A 32-bit program, on any Windows, sees one of each.
bool SeesBothViews();

// The registry views a step works through, in order: the 64-bit view and then the
// 32-bit one when the program sees both; otherwise only its own (0).
struct RegistryViews {
    REGSAM view[2];
    size_t count;
};
RegistryViews GetRegistryViews();

// The name the system gives an open registry key ("\REGISTRY\MACHINE\..."), as two
// bytes per UTF-16 unit: keys opened through either view, or through a key both views
// share, are one key exactly when their names are equal. Empty when it cannot tell.
std::string RegistryKeyName(HKEY key);

// Whether a key has a place of its own in each view (HKLM\SOFTWARE and everything
// below HKCR); other keys (HKLM\SYSTEM) are shared by both views.
bool IsViewedKey(HKEY root, const char* path);
// The key path as Windows shows it in the view: in the 32-bit view a key of its own
// lies below SOFTWARE\WOW6432Node (SOFTWARE\Classes\WOW6432Node for the classes), or
// below WOW6432Node under HKCR.
std::string ViewKeyPath(HKEY root, const char* path, REGSAM view);
