#pragma once

#include "platform/win32.h"

// Removes the suite's Run values and environment variables.
void RemoveEnvironmentAndRunValues();
// Uninstalls the suite's fix packages through the Windows Installer.
void RemoveHotpaks();

// Subkey callback of the Uninstall scan: uninstalls the subkey's product when
// its display name says it is one of the suite's fix packages. 1 to go on, 0
// when the subkey could not be examined.
int FindHotpakProdGuid(HKEY key, const char* parentPath, const WCHAR* name, const char* context);
// Runs msiexec to remove one product and waits for it; 1 when it was started.
int UninstallHotpak(const char* productCode, const char* displayName);
// Starts directory\program with commandLine (which begins with the program's
// name), in that directory, and waits for it to end; 1 when it was started.
// exitCode, when given, receives the program's exit code (left alone when it cannot be read).
int RunExe(const char* directory, const char* program, const char* commandLine, DWORD* exitCode = nullptr);
// Whether text is a product code: a GUID in braces, 38 characters.
bool IsProductCode(const char* text);
