#include "registry/footprint.h"

#include "platform/win32.h"
#include "registry/footprint_tables.h"
#include "registry/registry_keys.h"
#include "run/text.h"

void RemoveRegistryFootprint()
{
    ConsolePrintf("\n\nRemoving any remaining Pelliton registry entries");
    DeleteRegKeyList(HKEY_LOCAL_MACHINE, kMachineKeys, kMachineKeyCount);
    DeleteRegKeyList(HKEY_CLASSES_ROOT, kClassKeys, kClassKeyCount);
    // One pass per row: a pass ends at a value it cannot delete, the next starts afresh.
    for (size_t i = 0; i < kSnmpAgentDataCount; i++)
        EnumRegKeyValues(kSnmpExtensionAgentsKey, DeleteValueIfDataEquals, kSnmpAgentData[i]);
    for (size_t i = 0; i < kSharedDllNameCount; i++)
        EnumRegKeyValues(kSharedDllsKey, DeleteValueIfNameContains, kSharedDllNames[i]);
    for (size_t i = 0; i < kProtectedKeyCount; i++)
        DeleteRegKeyAsOwner(HKEY_LOCAL_MACHINE, kProtectedKeys[i].parentPath, kProtectedKeys[i].name);
}
