#pragma once

#include <cstddef>

extern const char* const kHelpText[];
extern const size_t kHelpTextCount;

// The legacy SMBus driver that -r removes; its keys lie under the legacy drivers' own
// Enum\Root and Services paths.
extern const char* const kI2cServiceName;
extern const char* const kI2cEnumKeyName;
extern const char* const kI2cDriverFileFormat;

// Written first by a 32-bit build on 64-bit Windows.
extern const char* const kWow64Warning;

// One run at a time: the named mutex a run holds open, in the global namespace (a
// startup script and an administrator's console are in different sessions), and
// its name for Windows without that namespace.
extern const char* const kRunGuardName;
extern const char* const kRunGuardLocalName;
extern const char* const kAnotherRunMessage;

// The undo bundle's restore, alone on the command line, and what is said when it is not.
extern const char* const kRestoreOption;
extern const char* const kRestoreUsage;
