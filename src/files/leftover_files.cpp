#include "files/leftover_files.h"

#include <cstring>

#include "files/file_tables.h"
#include "files/install_locations.h"
#include "files/recursive_delete.h"
#include "platform/change.h"
#include "platform/handles.h"
#include "platform/wow64.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/text.h"

int DeleteFileAndReport(const char* path)
{
    char message[kMessageSize];
    if (change::DeleteFileA(path)) {
        FormatLine(message, sizeof message, "Deleted file %s", path);
        LogMessage(message);
        return 0;
    }
    FormatLine(message, sizeof message, "Unable to find or delete file %s", path);
    LogDebug(message);
    return -1;
}

int DeleteWindowsFile(const char* format)
{
    char windows[kPathSize];
    char path[kPathSize];
    if (!ReadWindowsDirectory(windows) || !FormatPath(path, format, windows))
        return -1;
    return DeleteFileAndReport(path);
}

void RemoveRbxSharedFiles()
{
    // Installed means its service key opens with full access.
    RegKey service;
    if (service.Open(HKEY_LOCAL_MACHINE, kRbxServiceKey) == ERROR_SUCCESS) {
        LogDebug("RBX is installed. Not removing shared files");
        return;
    }
    const char* message = "RBX does not appear to be installed. Cleaning up RBX shared files";
    LogMessage(message);
    ConsolePrintf("\n\n%s", message);
    DeleteWindowsFile(kRbxSharedFileFormat);
    // A 32-bit copy of the DLL lies in the 32-bit system folder.
    char wow64[kPathSize];
    char path[kPathSize];
    if (SeesBothViews() && ReadSystemWow64Directory(wow64, sizeof wow64) &&
        FormatPath(path, "%s\\%s", wow64, kRbxSharedFileFormat + strlen(kSystem32Format)))
        DeleteFileAndReport(path);
}

void RemoveLeftoverFiles()
{
    ConsolePrintf("\n\nRemoving any remaining Pelliton files");
    char windows[kPathSize];
    if (!ReadWindowsDirectory(windows))
        return;
    char drive[4];
    snprintf(drive, sizeof drive, "%.3s", windows);
    for (size_t i = 0; i < kLeftoverFileCount; i++) {
        char path[kPathSize];
        if (FormatPath(path, kLeftoverFiles[i].format, kLeftoverFiles[i].onSystemDrive ? drive : windows))
            DeleteFileOrSchedule(path);
    }
    // A 64-bit program on 64-bit Windows: the 32-bit suite put its system files in
    // the 32-bit system folder. Kernel drivers are 64-bit and only in the real one.
    char wow64[kPathSize];
    if (!SeesBothViews() || !ReadSystemWow64Directory(wow64, sizeof wow64))
        return;
    size_t prefix = strlen(kSystem32Format);
    for (size_t i = 0; i < kLeftoverFileCount; i++) {
        const char* format = kLeftoverFiles[i].format;
        if (kLeftoverFiles[i].onSystemDrive || strncmp(format, kSystem32Format, prefix) != 0 ||
            strncmp(format, kDriversFormat, strlen(kDriversFormat)) == 0)
            continue;
        char path[kPathSize];
        if (FormatPath(path, "%s\\%s", wow64, format + prefix))
            DeleteFileOrSchedule(path);
    }
}
