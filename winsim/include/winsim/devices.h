// What the simulated machine holds of the present devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct Device {
    DEVINST devInst = 0;
    std::string instanceId;  // "ROOT\LEGACY_I2C\0000"
    std::string description;
    bool hasDescription = true;
    std::string service;
    GUID classGuid{};
    bool present = true;  // false: known to the system but not attached (a phantom)
    bool removalNeedsRestart = false;  // its driver cannot be unloaded: removed, finished by a restart
};

// What the class installer was last given for one device of one set.
struct InstallParams {
    DI_FUNCTION function = 0;
    DWORD scope = 0;
    DWORD hwProfile = 0;
};

struct DeviceInfoSet {
    std::vector<DEVINST> members;  // taken when the set was made
    std::map<DEVINST, InstallParams> params;
    std::map<DEVINST, DWORD> installFlags;  // DI_ flags the class installer left on an element
};

struct DeviceState {
    std::vector<Device> devices;  // in the order the system enumerates them
    // Every device removed by the class installer, in call order (instance ids).
    std::vector<std::string> removed;
    std::map<uintptr_t, DeviceInfoSet> sets;  // by handle value
    DEVINST nextDevInst = 1;

    // A present root-enumerated device; an empty description with
    // hasDescription false stands for a device without one.
    Device& Add(const std::string& instanceId, const std::string& description, bool hasDescription = true);
    Device* Find(DEVINST devInst);
    Device* FindById(const std::string& instanceId);
    // Instance ids of the devices with exactly this description.
    std::vector<std::string> WithDescription(const std::string& description) const;
    // "<instance id> <description>" per device, or "<instance id> (no description)", in order.
    std::string Listing() const;
};

}  // namespace winsim
