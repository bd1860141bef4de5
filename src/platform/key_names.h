// The path each open registry key was opened by, so that a change made through
// a key handle can be named ("HKLM\SOFTWARE\...") in a preview, a report or a backup.
#pragma once

#include <string>

#include "platform/win32.h"

void RememberKeyPath(HKEY key, HKEY root, const char* path);
void ForgetKeyPath(HKEY key);
// "HKLM\path" without a trailing backslash; empty when the key was not opened through RegKey.
std::string KeyPath(HKEY key);
// The name of a predefined root ("HKLM", "HKCR"); empty for any other handle.
const char* RootKeyName(HKEY root);
