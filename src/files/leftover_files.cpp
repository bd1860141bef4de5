#include "files/leftover_files.h"

#include <cstring>

#include "files/file_tables.h"
#include "files/install_locations.h"
#include "files/recursive_delete.h"
#include "platform/change.h"
#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/wow64.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/text.h"

int DeleteFileAndReport(const NameText& anyPath)
{
    // A path that could not be formed is no file of the suite's.
    if (anyPath.empty())
        return -1;
    NameText path = CallPath(anyPath);
    std::string shown = ShownName(PlainPath(path));
    if (change::DeleteFileW(path.c_str())) {
        LogMessage(FormatPathLine("Deleted file %s", shown.c_str()).c_str());
        return 0;
    }
    LogDebug(FormatPathLine("Unable to find or delete file %s", shown.c_str()).c_str());
    return -1;
}

int DeleteWindowsFile(const char* format)
{
    NameText windows;
    if (!ReadWindowsDirectory(&windows))
        return -1;
    return DeleteFileAndReport(FormatFolderPath(format, windows));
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
    NameText wow64;
    if (SeesBothViews() && ReadSystemWow64Directory(&wow64))
        DeleteFileAndReport(wow64 + WidenName("\\") + WidenName(kRbxSharedFileFormat + strlen(kSystem32Format)));
}

void RemoveLeftoverFiles()
{
    ConsolePrintf("\n\nRemoving any remaining Pelliton files");
    NameText windows;
    if (!ReadWindowsDirectory(&windows))
        return;
    NameText drive = windows.substr(0, 3);
    for (size_t i = 0; i < kLeftoverFileCount; i++)
        DeleteFileOrSchedule(FormatFolderPath(kLeftoverFiles[i].format, kLeftoverFiles[i].onSystemDrive ? drive : windows));
    // A 64-bit program on 64-bit Windows: the 32-bit suite put its system files in
    // the 32-bit system folder. Kernel drivers are 64-bit and only in the real one.
    NameText wow64;
    if (!SeesBothViews() || !ReadSystemWow64Directory(&wow64))
        return;
    size_t prefix = strlen(kSystem32Format);
    for (size_t i = 0; i < kLeftoverFileCount; i++) {
        const char* format = kLeftoverFiles[i].format;
        if (kLeftoverFiles[i].onSystemDrive || strncmp(format, kSystem32Format, prefix) != 0 ||
            strncmp(format, kDriversFormat, strlen(kDriversFormat)) == 0)
            continue;
        DeleteFileOrSchedule(wow64 + WidenName("\\") + WidenName(format + prefix));
    }
}
