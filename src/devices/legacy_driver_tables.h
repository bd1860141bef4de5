// The suite's legacy (non-Plug-and-Play) kernel drivers and where their traces lie.
#pragma once

#include <cstddef>

struct LegacyDriver {
    const char* name;  // the service name, also the description of its root-enumerated device
    const char* file;  // the file name in the drivers directory
    bool keptWithRestartFeature;  // left alone while the restart feature is installed
};
extern const LegacyDriver kLegacyDrivers[];
extern const size_t kLegacyDriverCount;

extern const char* const kRestartFeatureServiceKey;
extern const char* const kEnumRootObject;
extern const char* const kEnumRootPath;
extern const char* const kEnumKeyFormat;
extern const char* const kDriverServicesPath;
extern const char* const kDriverFileFormat;
