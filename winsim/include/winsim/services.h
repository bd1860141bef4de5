// What the simulated machine holds of the service control manager and its services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

// A service and how it answers the stop control, on the virtual clock.
struct SimService {
    std::string name;
    DWORD state = SERVICE_RUNNING;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    // Controls accepted while running besides stop (SERVICE_ACCEPT_SHUTDOWN...).
    DWORD otherControls = 0;
    // False for a service that has not run since the system started: its status
    // then carries ERROR_SERVICE_NEVER_STARTED as the exit code.
    bool started = true;
    // How the stop control is answered: 0 = accepted, else the error
    // ControlService fails with (ERROR_INVALID_SERVICE_CONTROL for a service
    // that does not accept stop, ERROR_DEPENDENT_SERVICES_RUNNING...).
    DWORD refuseStop = 0;
    // Once the stop control is accepted: the service stops after stopAfterMs of
    // virtual time (0 = at once, kNever = stays stop-pending) and meanwhile
    // reports waitHint and a check point that starts at 1 and grows by one every
    // checkPointEveryMs (0 = stays at 1).
    static constexpr uint64_t kNever = UINT64_MAX;
    uint64_t stopAfterMs = 0;
    DWORD waitHint = 0;
    uint64_t checkPointEveryMs = 0;
    // How StartServiceA is answered by a stopped service: 0 = it runs at once,
    // else the error the call fails with (ERROR_SERVICE_DISABLED...).
    DWORD refuseStart = 0;

    // Filled by the simulation.
    bool stopRequested = false;
    uint64_t stopRequestedAt = 0;
    int stopControls = 0;   // how many stop controls were accepted
    int starts = 0;         // how many starts were accepted
    int statusReads = 0;    // QueryServiceStatus and ControlService status reports

    // Brings the state up to the virtual time now.
    void Update(uint64_t now);
};

struct ServiceState {
    std::vector<SimService> services;

    // Test arrangement; returns the new entry (valid until the next Add).
    SimService& Add(const std::string& name, DWORD state = SERVICE_RUNNING);
    SimService* Find(const std::string& name);
};

}  // namespace winsim
