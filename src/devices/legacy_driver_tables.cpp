#include "devices/legacy_driver_tables.h"

// Processed in this order. The last four were installed without an extension.
constexpr LegacyDriver kLegacyDrivers[] = {
    {"I2C", "SBUSNT.SYS", true},
    {"LM78", "SENSNT.SYS", true},
    {"RAWMEM", "RAWMEM.SYS", false},
    {"KZDGrab", "KZDGrab.sys", false},
    {"KZDSYSIN", "kzdsysin.sys", false},
    {"KZDIPC", "kzdipc", false},
    {"XQSHTTPD", "xqshttpd", false},
    {"WEBSRVX", "websrvx", false},
    {"KZDSERVER", "kzdserver", false},
};
const size_t kLegacyDriverCount = sizeof kLegacyDrivers / sizeof kLegacyDrivers[0];

// The restart feature still needs the SMBus and sensor drivers while its service is installed.
const char* const kRestartFeatureServiceKey = "SYSTEM\\CurrentControlSet\\Services\\qvxrbxsv";
// Enum\Root in the form the security functions name keys of HKEY_LOCAL_MACHINE.
const char* const kEnumRootObject = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root";
const char* const kEnumRootPath = "SYSTEM\\CurrentControlSet\\Enum\\Root\\";
const char* const kEnumKeyFormat = "LEGACY_%s";
const char* const kDriverServicesPath = "SYSTEM\\CurrentControlSet\\Services\\";
const char* const kDriverFileFormat = "%s\\system32\\drivers\\%s";
