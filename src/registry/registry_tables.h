// The list entries, values and fix-package texts the registry steps work from.
#pragma once

#include <cstddef>

struct FilterEntry {
    const char* classKey;    // device-class key under HKEY_LOCAL_MACHINE
    const char* entry;       // in lower case
    const char* removedText; // application log, when the removal succeeded
    const char* failedText;  // debug log, when it did not
};
extern const char* const kUpperFiltersValue;
extern const FilterEntry kFilterEntries[];
extern const size_t kFilterEntryCount;

// The dependency of the WMI service on "bh".
extern const char* const kWinmgmtKey;
extern const char* const kDependOnServiceValue;
extern const char* const kBhEntry;
extern const char* const kBhRemovedConsoleText;
extern const char* const kBhRemovedText;
extern const char* const kBhFailedText;

struct NamedValue {
    const char* keyPath;  // ends in a backslash
    const char* name;
};
extern const NamedValue kEnvironmentAndRunValues[];
extern const size_t kEnvironmentAndRunValueCount;

// Fix packages: Windows Installer products with an entry under the Uninstall key.
extern const char* const kUninstallKey;
extern const char* const kDisplayNameValue;
extern const char* const kHotpakDisplayText;
extern const char* const kMsiexecName;
extern const char* const kMsiexecCommandFormat;
