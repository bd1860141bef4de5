// The suite's registry footprint: the keys and values the cleanup removes.
#pragma once

#include <cstddef>

extern const char* const kMachineKeys[];  // key trees under HKEY_LOCAL_MACHINE
extern const size_t kMachineKeyCount;
extern const char* const kClassKeys[];  // key trees under HKEY_CLASSES_ROOT
extern const size_t kClassKeyCount;

// SNMP extension-agent values whose data is exactly one of these texts.
extern const char* const kSnmpExtensionAgentsKey;
extern const char* const kSnmpAgentData[];
extern const size_t kSnmpAgentDataCount;

// Shared-DLL reference counts whose value name (a file path) contains one of these texts.
extern const char* const kSharedDllsKey;
extern const char* const kSharedDllNames[];
extern const size_t kSharedDllNameCount;

// Device-enumeration keys the system protects, deepest first.
struct ProtectedKey {
    const char* parentPath;  // ends in a backslash
    const char* name;
};
extern const ProtectedKey kProtectedKeys[];
extern const size_t kProtectedKeyCount;
