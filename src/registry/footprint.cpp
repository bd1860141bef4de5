#include "registry/footprint.h"

#include "platform/win32.h"
#include "platform/wow64.h"
#include "registry/footprint_tables.h"
#include "registry/registry_keys.h"
#include "output/text.h"

void RemoveRegistryFootprint()
{
    ConsolePrintf("\n\nRemoving any remaining Pelliton registry entries");
    // A 64-bit program on 64-bit Windows works through its own view and then the
    // 32-bit one, where a 32-bit suite kept its keys; shared keys go in the first pass.
    RegistryViews views = GetRegistryViews();
    for (size_t v = 0; v < views.count; v++)
        DeleteRegKeyList(HKEY_LOCAL_MACHINE, kMachineKeys, kMachineKeyCount, views.view[v]);
    for (size_t v = 0; v < views.count; v++)
        DeleteRegKeyList(HKEY_CLASSES_ROOT, kClassKeys, kClassKeyCount, views.view[v]);
    // One pass per row; a value a pass cannot delete is passed over and the pass goes on.
    for (size_t i = 0; i < kSnmpAgentDataCount; i++)
        EnumRegKeyValues(kSnmpExtensionAgentsKey, DeleteValueIfDataEquals, kSnmpAgentData[i]);
    for (size_t v = 0; v < views.count; v++) {
        for (size_t i = 0; i < kSharedDllNameCount; i++)
            EnumRegKeyValues(kSharedDllsKey, DeleteValueIfNameContains, kSharedDllNames[i], views.view[v]);
    }
    for (size_t i = 0; i < kProtectedKeyCount; i++)
        DeleteRegKeyAsOwner(HKEY_LOCAL_MACHINE, kProtectedKeys[i].parentPath, kProtectedKeys[i].name);
}
