// The path each open registry key was opened by, so that a change made through
// a key handle can be named ("HKLM\SOFTWARE\...") in a preview, a report or a backup.
#pragma once

#include <string>

#include "platform/names.h"
#include "platform/win32.h"

void RememberKeyPath(HKEY key, HKEY root, const char* path);
// A key opened below root by a name read from the machine, kept in UTF-16.
void RememberKeyPath(HKEY key, HKEY root, const WCHAR* name);
void ForgetKeyPath(HKEY key);
// "HKLM\path" without a trailing backslash, as the console shows it; empty when the
// key was not opened through RegKey.
std::string KeyPath(HKEY key);
// The same path exactly, in UTF-16, as a backup must name the key.
NameText KeyPathW(HKEY key);
// The name of a predefined root ("HKLM", "HKCR"); empty for any other handle.
const char* RootKeyName(HKEY root);
