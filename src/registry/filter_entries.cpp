/*
 * Takes single entries out of multi-string values under HKEY_LOCAL_MACHINE: for each
 * kFilterEntries row, its entry from that row's class key's kUpperFiltersValue, then kBhEntry from
 * the kWinmgmtKey's kDependOnServiceValue, logging each outcome.
 */
#include "registry/filter_entries.h"

#include "platform/win32.h"
#include "registry/multi_string.h"
#include "registry/registry_tables.h"
#include "output/log.h"
#include "output/text.h"

void RemoveFilterDriverEntries()
{
    const char* heading = "Removing the remote control mouse and keyboard filter registry entries";
    ConsolePrintf("\n\n%s", heading);
    LogMessage(heading);
    for (size_t i = 0; i < kFilterEntryCount; i++) {
        const FilterEntry& row = kFilterEntries[i];
        // True also when the entry was not there: only an unreadable or unwritable value fails.
        if (RemoveMultiStringEntry(row.classKey, kUpperFiltersValue, row.entry))
            LogMessage(row.removedText);
        else
            LogDebug(row.failedText);
    }
}

void RemoveBhDependency()
{
    // The reporting form prints kBhRemovedConsoleText instead of the generic line, once for each
    // removed copy.
    if (RemoveMultiStringEntryReporting(kWinmgmtKey, kDependOnServiceValue, kBhEntry, kBhRemovedConsoleText))
        LogMessage(kBhRemovedText);
    else
        LogDebug(kBhFailedText);
}
