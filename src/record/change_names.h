// How a change is named and shown: the words a plan line and a report record begin
// with, and what the change acts on, built from the call's own arguments.
#pragma once

#include <memory>

#include "platform/change.h"
#include "platform/system_library.h"

// "delete key", "rewrite value", ...
const char* KindName(change::Kind kind);

class ChangeNamer {
public:
    // Fills in the change's target (exactly too, for a name read from the machine) and
    // its shown name; with detailed, also its detail: "(old -> new)" of a rewritten value
    // or of the attributes set, read from the machine before the change.
    void Name(change::Change& change, bool detailed);

private:
    std::string ProcessTarget(HANDLE process, DWORD processId);
    std::string DeviceTarget(PSP_DEVINFO_DATA device);

    // Loaded once, at the first process or device to name.
    std::unique_ptr<SystemLibrary> psapi_;
    std::unique_ptr<SystemLibrary> setupApi_;
};
