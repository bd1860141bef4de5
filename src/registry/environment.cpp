#include "registry/environment.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/registry_value.h"
#include "platform/wow64.h"
#include "registry/registry_keys.h"
#include "registry/registry_tables.h"
#include "output/log.h"
#include "output/text.h"

void RemoveEnvironmentAndRunValues()
{
    // The Run values in each view; the environment is shared and handled in the first pass.
    RegistryViews views = GetRegistryViews();
    for (size_t v = 0; v < views.count; v++) {
        for (size_t i = 0; i < kEnvironmentAndRunValueCount; i++) {
            const NamedValue& row = kEnvironmentAndRunValues[i];
            if (views.view[v] == KEY_WOW64_32KEY && !IsViewedKey(HKEY_LOCAL_MACHINE, row.keyPath))
                continue;
            DeleteRegValue(row.keyPath, row.name, views.view[v]);
        }
    }
}

void RemoveHotpaks()
{
    ConsolePrintf("\n\nRemoving Hotpaks");
    LogMessage("Removing hotpaks");
    // A 32-bit fix package has its Uninstall entry in the 32-bit view.
    RegistryViews views = GetRegistryViews();
    for (size_t v = 0; v < views.count; v++)
        EnumRegSubKeys(kUninstallKey, FindHotpakProdGuid, "", views.view[v]);
}

bool IsProductCode(const char* text)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        return false;
    for (size_t i = 1; i < 37; i++) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

int FindHotpakProdGuid(HKEY parent, const char* parentPath, const WCHAR* wideName, const char*)
{
    if (wideName[0] != '{')
        return 1;
    char message[kMessageSize];
    // Shown through the code page; a name outside it is no product code and goes nowhere but the log.
    std::string shown = ShownName(wideName);
    const char* name = shown.c_str();
    std::string path = std::string(parentPath) + name + "\\";
    // Opened below the open parent by its own name, so that it is found in the parent's view.
    RegKey key;
    if (key.Open(parent, wideName) != ERROR_SUCCESS) {
        FormatLine(message, sizeof message, "FindHotpakProdGuid failed to open a handle to the registry key %s",
                   path.c_str());
        LogDebug(message);
        return 0;
    }
    FormatLine(message, sizeof message, "FindHotpakProdGuid failed to open DisplayName registry value for %s key",
               name);
    std::string displayName;
    if (ReadValueString(key.Get(), kDisplayNameValue, displayName) != ERROR_SUCCESS) {
        LogDebug(message);
        return 0;
    }
    const char* display = displayName.c_str();
    if (strstr(display, kHotpakDisplayText) == nullptr)
        return 1;
    // The name goes onto msiexec's command line: anything but a product code
    // (spaces, quotes, further options, a character outside ASCII) is not handed on.
    if (!IsProductCode(name)) {
        FormatLine(message, sizeof message, "FindHotpakProdGuid passed over the key %s: its name is not a product code",
                   name);
        LogDebug(message);
        return 1;
    }
    ConsolePrintf("\nHotpakName: %s\n", display);
    ConsolePrintf("\nHotpakGUID: %s\n", name);
    UninstallHotpak(name, display);
    return 1;
}

int UninstallHotpak(const char* productCode, const char* displayName)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Uninstalling %s", displayName);
    ReportLine(message);

    char directory[kPathSize];
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        LogDebug("UninstallHotpak is unable to read the system directory");
        return 0;
    }
    char command[kPathSize];
    if (!FormatText(command, sizeof command, kMsiexecCommandFormat, productCode)) {
        FormatLine(message, sizeof message, "UninstallHotpak: the command line for %s does not fit", productCode);
        LogDebug(message);
        return 0;
    }
    DWORD exitCode = ERROR_SUCCESS;
    if (!RunExe(directory, kMsiexecName, command, &exitCode))
        return 0;
    // The command line suppresses the restart; the installer then says it is still needed.
    if (exitCode == ERROR_SUCCESS_REBOOT_REQUIRED || exitCode == ERROR_SUCCESS_REBOOT_INITIATED) {
        FormatLine(message, sizeof message, "The uninstall of %s is finished when Windows restarts", displayName);
        ReportLine(message);
        change::NoteRestartNeeded();
    }
    return 1;
}

int RunExe(const char* directory, const char* program, const char* commandLine, DWORD* exitCode)
{
    char message[kMessageSize];
    // Started by its full path: a program of the same name in the current
    // directory or beside this one must never run in its place.
    char application[kPathSize];
    char line[kPathSize];
    if (!FormatPath(application, "%s\\%s", directory, program) ||
        !FormatText(line, sizeof line, "%s", commandLine)) {
        FormatLine(message, sizeof message, "RunExe failed to create process for %s\\%s", directory, commandLine);
        LogDebug(message);
        return 0;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof process);
    // The command line is handed over in a buffer of our own: CreateProcessA may write to it.
    if (!change::CreateProcessA(application, line, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, directory, &startup,
                                &process)) {
        FormatLine(message, sizeof message, "RunExe failed to create process for %s\\%s", directory, commandLine);
        LogDebug(message);
        return 0;
    }
    KernelHandle thread(process.hThread);
    KernelHandle child(process.hProcess);
    // The uninstaller removes the product's Uninstall subkey; the scan goes on only once it has ended.
    WaitForSingleObject(child.Get(), INFINITE);
    DWORD code;
    if (exitCode && GetExitCodeProcess(child.Get(), &code))
        *exitCode = code;
    return 1;
}
