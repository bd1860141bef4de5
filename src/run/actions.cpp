#include "run/actions.h"

#include "devices/device_removal.h"
#include "devices/legacy_driver_tables.h"
#include "devices/legacy_drivers.h"
#include "files/install_locations.h"
#include "files/leftover_files.h"
#include "platform/win32.h"
#include "registry/environment.h"
#include "registry/filter_entries.h"
#include "registry/footprint.h"
#include "registry/registry_keys.h"
#include "platform/change.h"
#include "record/change_record.h"
#include "output/log.h"
#include "run/run_tables.h"
#include "system/key_ownership.h"
#include "system/service_stopper.h"
#include "wmi/wmi_cleanup.h"
#include "output/text.h"

// Windows' own services that the stop step stopped (SNMP, WMI) run again once the
// action is done, so that the server does not lose its monitoring until it restarts.
static void StartWindowsServicesAgain(StoppedServices* stopped)
{
    if (stopped->empty())
        return;
    BeginStep("StartServicesAgain");
    StartServicesAgain(stopped);
}

void RunCleanup()
{
    // WMI goes first because the stop step stops winmgmt; the stop step goes
    // before anything touches files, keys or fix packages.
    ReportLine("Removing WMI classes and deregistering COM objects");
    BeginStep("RunWmiCleanup");
    // A preview writes no log, the WMI run's own included.
    RunWmiCleanup(change::Previewing() ? 0 : g_logSettings.debug);
    ReportLine("Stopping Pelliton Services");
    BeginStep("StopServicesAndProcesses");
    StoppedServices stopped;
    StopServicesAndProcesses(&stopped);
    BeginStep("RemoveHotpaks");
    RemoveHotpaks();
    BeginStep("RemoveLegacyDrivers");
    RemoveLegacyDrivers();
    BeginStep("RemoveInstallDirectories");
    RemoveInstallDirectories();
    BeginStep("RemoveRbxSharedFiles");
    RemoveRbxSharedFiles();
    BeginStep("RemoveLeftoverFiles");
    RemoveLeftoverFiles();
    BeginStep("RemoveRegistryFootprint");
    RemoveRegistryFootprint();
    BeginStep("RemoveEnvironmentAndRunValues");
    RemoveEnvironmentAndRunValues();
    BeginStep("RemoveFilterDriverEntries");
    RemoveFilterDriverEntries();
    BeginStep("RemoveBhDependency");
    RemoveBhDependency();
    StartWindowsServicesAgain(&stopped);
}

void RemoveLegacyI2cDriver()
{
    BeginStep("StopServicesAndProcesses");
    StoppedServices stopped;
    StopServicesAndProcesses(&stopped);
    BeginStep("RemoveDeviceByName");
    RemoveDeviceByName(kI2cServiceName);
    BeginStep("GrantAdministratorsAccess");
    if (!GrantAdministratorsAccess(kEnumRootObject, SE_REGISTRY_KEY, GENERIC_ALL,
                                   SUB_CONTAINERS_AND_OBJECTS_INHERIT))
        LogMessage("Failed to change permissions for LEGACY_I2C registry key");
    BeginStep("DeleteRegKey");
    DeleteRegKey(HKEY_LOCAL_MACHINE, kEnumRootPath, kI2cEnumKeyName);
    DeleteRegKey(HKEY_LOCAL_MACHINE, kDriverServicesPath, kI2cServiceName);
    BeginStep("DeleteWindowsFile");
    DeleteWindowsFile(kI2cDriverFileFormat);
    StartWindowsServicesAgain(&stopped);
}
