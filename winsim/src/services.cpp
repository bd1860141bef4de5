// The service control manager: services whose answer to the stop control is
// scripted on the virtual clock.
#include "winsim/machine.h"

namespace winsim {

SimService& ServiceState::Add(const std::string& name, DWORD state)
{
    SimService service;
    service.name = name;
    service.state = state;
    services.push_back(service);
    return services.back();
}

void SimService::Update(uint64_t now)
{
    if (stopRequested && state == SERVICE_STOP_PENDING && stopAfterMs != kNever && now - stopRequestedAt >= stopAfterMs)
        state = SERVICE_STOPPED;
}

SimService* ServiceState::Find(const std::string& name)
{
    for (SimService& service : services) {
        if (Upper(service.name) == Upper(name))
            return &service;
    }
    return nullptr;
}

}  // namespace winsim

using winsim::Current;
using winsim::Handle;
using winsim::SimService;

namespace {

const char* const kManagerName = "ServicesActive";

// The service an open service handle stands for, brought up to the current time.
SimService* ServiceOf(SC_HANDLE handle)
{
    winsim::Machine& m = Current();
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(handle));
    if (!h || h->kind != Handle::Service)
        return nullptr;
    SimService* service = m.services.Find(h->name);
    if (service)
        service->Update(m.elapsedMs);
    return service;
}

void Report(SimService* service, LPSERVICE_STATUS status)
{
    uint64_t now = Current().elapsedMs;
    service->statusReads++;
    status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status->dwCurrentState = service->state;
    status->dwControlsAccepted =
        service->state == SERVICE_RUNNING && service->refuseStop != ERROR_INVALID_SERVICE_CONTROL ? SERVICE_ACCEPT_STOP
                                                                                                    : 0;
    status->dwWin32ExitCode = 0;
    status->dwServiceSpecificExitCode = 0;
    status->dwCheckPoint = 0;
    status->dwWaitHint = 0;
    if (service->state == SERVICE_STOP_PENDING) {
        uint64_t steps = service->checkPointEveryMs ? (now - service->stopRequestedAt) / service->checkPointEveryMs : 0;
        status->dwCheckPoint = static_cast<DWORD>(1 + steps);
        status->dwWaitHint = service->waitHint;
    }
}

}  // namespace

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess)
{
    winsim::Machine& m = Current();
    if (machineName && *machineName) {
        m.lastError = 1722;  // RPC_S_SERVER_UNAVAILABLE: only the local machine is simulated
        return nullptr;
    }
    if (databaseName && winsim::Upper(databaseName) != winsim::Upper(kManagerName)) {
        m.lastError = ERROR_INVALID_NAME;
        return nullptr;
    }
    if (DWORD fault = m.TakeFault("OpenSCManagerA", "")) {
        m.lastError = fault;
        return nullptr;
    }
    Handle handle(Handle::ServiceManager);
    handle.name = kManagerName;
    handle.access = desiredAccess;
    return reinterpret_cast<SC_HANDLE>(m.AddHandle(std::move(handle)));
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess)
{
    winsim::Machine& m = Current();
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(manager));
    if (!h || h->kind != Handle::ServiceManager) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!serviceName) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (DWORD fault = m.TakeFault("OpenServiceA", serviceName)) {
        m.lastError = fault;
        return nullptr;
    }
    SimService* service = m.services.Find(serviceName);
    if (!service) {
        m.lastError = ERROR_SERVICE_DOES_NOT_EXIST;
        return nullptr;
    }
    Handle handle(Handle::Service);
    handle.name = service->name;
    handle.access = desiredAccess;
    return reinterpret_cast<SC_HANDLE>(m.AddHandle(std::move(handle)));
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status)
{
    winsim::Machine& m = Current();
    SimService* service = ServiceOf(handle);
    if (!service) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!status) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("QueryServiceStatus", service->name)) {
        m.lastError = fault;
        return FALSE;
    }
    Report(service, status);
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status)
{
    winsim::Machine& m = Current();
    SimService* service = ServiceOf(handle);
    if (!service) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!status) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("ControlService", service->name)) {
        m.lastError = fault;
        return FALSE;
    }
    DWORD error = 0;
    if (control != SERVICE_CONTROL_STOP)
        error = ERROR_INVALID_SERVICE_CONTROL;  // only the stop control is simulated
    else if (service->state == SERVICE_STOPPED)
        error = ERROR_SERVICE_NOT_ACTIVE;
    else if (service->state != SERVICE_RUNNING)
        error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else
        error = service->refuseStop;
    if (error) {
        m.lastError = error;
        return FALSE;
    }
    service->stopRequested = true;
    service->stopRequestedAt = m.elapsedMs;
    service->stopControls++;
    service->state = service->stopAfterMs == 0 ? SERVICE_STOPPED : SERVICE_STOP_PENDING;
    Report(service, status);
    return TRUE;
}

BOOL WINAPI StartServiceA(SC_HANDLE handle, DWORD argumentCount, LPCSTR* arguments)
{
    winsim::Machine& m = Current();
    SimService* service = ServiceOf(handle);
    if (!service) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (argumentCount && !arguments) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("StartServiceA", service->name)) {
        m.lastError = fault;
        return FALSE;
    }
    // Only a stopped service can be started; one still stopping counts as running.
    DWORD error = service->state != SERVICE_STOPPED ? ERROR_SERVICE_ALREADY_RUNNING : service->refuseStart;
    if (error) {
        m.lastError = error;
        return FALSE;
    }
    service->stopRequested = false;
    service->starts++;
    service->state = SERVICE_RUNNING;
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle)
{
    winsim::Machine& m = Current();
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    Handle* h = m.GetHandle(value);
    if (!h || (h->kind != Handle::ServiceManager && h->kind != Handle::Service)) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("CloseServiceHandle", h->name)) {
        m.lastError = fault;
        return FALSE;
    }
    m.CloseHandleValue(value);
    return TRUE;
}
