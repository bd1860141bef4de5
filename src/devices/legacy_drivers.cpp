#include "devices/legacy_drivers.h"

#include <string.h>

#include "devices/device_removal.h"
#include "devices/legacy_driver_tables.h"
#include "files/install_locations.h"
#include "files/leftover_files.h"
#include "platform/change.h"
#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "registry/registry_keys.h"
#include "output/log.h"
#include "output/text.h"
#include "system/key_ownership.h"

// A plain deletion: a driver file in use stays, nothing is scheduled for restart.
static int DeleteDriverFile(const char* file)
{
    // The file's name goes in first; the folder, as Windows stores it, after.
    char format[kPathSize];
    NameText windows;
    if (!FormatText(format, sizeof format, kDriverFileFormat, "%s", file) || !ReadWindowsDirectory(&windows))
        return -1;
    return DeleteFileAndReport(FormatFolderPath(format, windows));
}

int RemoveLegacyDriver(const char* name, const char* file)
{
    // Every step is tried whatever the earlier ones found; each only sets the result.
    int result = 0;
    if (RemoveDeviceByName(name) == 0)
        result = -1;
    // Enum\Root and everything below it are protected even from administrators.
    if (!GrantAdministratorsAccess(kEnumRootObject, SE_REGISTRY_KEY, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT)) {
        LogDebug("Failed to change permissions for LEGACY_I2C registry key");
        result = -1;
    }
    char enumKey[kPathSize];
    if (!FormatText(enumKey, sizeof enumKey, kEnumKeyFormat, name) ||
        DeleteRegKey(HKEY_LOCAL_MACHINE, kEnumRootPath, enumKey) != 0)
        result = -1;
    if (DeleteRegKey(HKEY_LOCAL_MACHINE, kDriverServicesPath, name) != 0)
        result = -1;
    if (DeleteDriverFile(file) != 0)
        result = -1;
    return result;
}

void RemoveLegacyDrivers()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        LogDebug("Failed to find OS Version in Remove Pelliton Files");
        return;
    }
    // Windows NT 4 and older have no setup API to remove the devices with.
    if (version.dwMajorVersion <= 4)
        return;
    const char* heading = "Removing legacy device drivers and services";
    ConsolePrintf("\n%s", heading);
    LogMessage(heading);

    // Installed means its service key opens with full access.
    RegKey restartFeature;
    bool keepRestartDrivers = restartFeature.Open(HKEY_LOCAL_MACHINE, kRestartFeatureServiceKey) == ERROR_SUCCESS;
    restartFeature.Close();
    for (size_t i = 0; i < kLegacyDriverCount; i++) {
        if (kLegacyDrivers[i].keptWithRestartFeature && keepRestartDrivers)
            continue;
        RemoveLegacyDriver(kLegacyDrivers[i].name, kLegacyDrivers[i].file);
    }
}
