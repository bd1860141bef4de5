// The service control manager: services whose answer to the stop control is
// scripted on the virtual clock.
#include "winsim/machine.h"

namespace winsim {

// Appends a service and returns the stored entry. A service added in any state other than
// SERVICE_STOPPED counts as having started, so Report never gives it ERROR_SERVICE_NEVER_STARTED.
SimService& ServiceState::Add(const std::string& name, DWORD state)
{
    SimService service;
    service.name = name;
    service.state = state;
    service.started = state != SERVICE_STOPPED;
    services.push_back(service);
    return services.back();
}

// A pending stop completes once stopAfterMs have passed on the virtual clock since ControlService
// asked for it; kNever keeps it pending for good. Example: stop asked at 1000 with stopAfterMs
// 500; a call at 1499 still sees STOP_PENDING and one at 1500 sees STOPPED. Only callers that run
// Update see the change.
void SimService::Update(uint64_t now)
{
    if (stopRequested && state == SERVICE_STOP_PENDING && stopAfterMs != kNever && now - stopRequestedAt >= stopAfterMs)
        state = SERVICE_STOPPED;
}

SimService* ServiceState::Find(const std::string& name)
{
    // Names compare through Upper, so the match ignores case. The first match in list order wins,
    // and a name that matches no service gives null.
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

// The only two database names OpenSCManagerA knows, both compared through Upper.
const char* const kManagerName = "ServicesActive";
const char* const kFailedDatabaseName = "ServicesFailed";

// The specific rights the generic ones stand for on a service.
DWORD ServiceRights(DWORD access)
{
    // Keeps the standard and specific bits and drops the four generic bits in the top nibble,
    // which the checks below replace with the service rights they map to.
    DWORD rights = access & 0x0FFFFFFF;
    if (access & GENERIC_ALL)
        rights |= SERVICE_ALL_ACCESS;
    if (access & GENERIC_READ)
        rights |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                  SERVICE_INTERROGATE;
    if (access & GENERIC_WRITE)
        rights |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE)
        rights |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
    return rights;
}

// The service an open service handle stands for, brought up to the current time;
// the handle must carry the rights the call needs. Sets the last error otherwise.
SimService* ServiceOf(SC_HANDLE handle, DWORD needed)
{
    winsim::Machine& m = Current();
    // The checks run in a fixed order: handle kind, then rights, then the service itself. A wrong
    // kind of handle gives ERROR_INVALID_HANDLE, not ERROR_ACCESS_DENIED.
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(handle));
    if (!h || h->kind != Handle::Service) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Every bit of needed must be among the granted rights; one missing bit is enough for
    // ERROR_ACCESS_DENIED.
    if (needed & ~h->access) {
        m.lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // The handle keeps only the name, so the service is looked up on each call. A name no longer
    // in the list makes the handle invalid.
    SimService* service = m.services.Find(h->name);
    if (!service) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // Moves a scripted stop forward before any caller reads or changes the state.
    service->Update(m.elapsedMs);
    return service;
}

// The right a control needs on the service handle.
DWORD RightForControl(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP: return SERVICE_STOP;
    case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
    // Codes 128 to 255 are the service's own controls. Any other unlisted code maps to no right,
    // and ControlService turns that into ERROR_INVALID_PARAMETER before the handle is even
    // checked.
    default: return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
    }
}

// The controls a service takes in its current state.
DWORD ControlsAccepted(const SimService* service)
{
    if (service->state != SERVICE_RUNNING)
        return 0;
    // A service scripted to refuse stop with ERROR_INVALID_SERVICE_CONTROL stops advertising
    // SERVICE_ACCEPT_STOP. Any other refusal code still advertises it and fails only when the stop
    // is sent.
    DWORD stop = service->refuseStop != ERROR_INVALID_SERVICE_CONTROL ? SERVICE_ACCEPT_STOP : 0;
    return stop | service->otherControls;
}

// Writes every SERVICE_STATUS field, so the caller's buffer need not be cleared. Each call adds
// one to statusReads, whether it comes from QueryServiceStatus or ControlService.
void Report(SimService* service, LPSERVICE_STATUS status)
{
    uint64_t now = Current().elapsedMs;
    service->statusReads++;
    status->dwServiceType = service->type;
    status->dwCurrentState = service->state;
    status->dwControlsAccepted = ControlsAccepted(service);
    // A stopped service that has never run reports ERROR_SERVICE_NEVER_STARTED. One stopped after
    // running reports 0.
    bool neverRan = service->state == SERVICE_STOPPED && !service->started;
    status->dwWin32ExitCode = neverRan ? ERROR_SERVICE_NEVER_STARTED : 0;
    status->dwServiceSpecificExitCode = 0;
    status->dwCheckPoint = 0;
    status->dwWaitHint = 0;
    if (service->state == SERVICE_STOP_PENDING) {
        // The checkpoint counts whole intervals since the stop was asked for. Example:
        // checkPointEveryMs 200, stop at 1000, now 1450 gives 2 steps and checkpoint 3. An
        // interval of zero keeps the checkpoint at 1.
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
    // The database of services that failed to start is named, but cannot be opened.
    if (databaseName && winsim::Upper(databaseName) == winsim::Upper(kFailedDatabaseName)) {
        m.lastError = ERROR_DATABASE_DOES_NOT_EXIST;
        return nullptr;
    }
    // A null database name opens the active database. Any name other than the two known ones is
    // refused.
    if (databaseName && winsim::Upper(databaseName) != winsim::Upper(kManagerName)) {
        m.lastError = ERROR_INVALID_NAME;
        return nullptr;
    }
    // TakeFault hands back a scripted error for this call, or zero when none is due. It runs after
    // the argument checks, so a bad argument is reported ahead of a scripted fault.
    if (DWORD fault = m.TakeFault("OpenSCManagerA", "")) {
        m.lastError = fault;
        return nullptr;
    }
    Handle handle(Handle::ServiceManager);
    handle.name = kManagerName;
    // Manager access is stored exactly as asked. OpenServiceA does not test it.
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
        m.lastError = ERROR_INVALID_ADDRESS;  // the name is read before anything else
        return nullptr;
    }
    // Scripted faults for this call are keyed by the service name as the caller wrote it.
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
    // The handle stores the service's own spelling of the name, whatever case the caller used.
    handle.name = service->name;
    // Generic rights are mapped here, so ServiceOf compares only specific bits.
    handle.access = ServiceRights(desiredAccess);
    return reinterpret_cast<SC_HANDLE>(m.AddHandle(std::move(handle)));
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status)
{
    winsim::Machine& m = Current();
    // The handle is checked before the status pointer, so a bad handle reports
    // ERROR_INVALID_HANDLE even when status is null.
    SimService* service = ServiceOf(handle, SERVICE_QUERY_STATUS);
    if (!service)
        return FALSE;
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
    // The right comes first: an unknown control fails with ERROR_INVALID_PARAMETER whatever the
    // handle is.
    DWORD right = RightForControl(control);
    if (!right) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    SimService* service = ServiceOf(handle, right);
    if (!service)
        return FALSE;
    if (!status) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("ControlService", service->name)) {
        m.lastError = fault;
        return FALSE;
    }
    DWORD error = 0;
    // The checks run in this order. A stopped service fails first. Interrogate is allowed while
    // running or stopping. Any other control fails on a service that is not running. Stop gets
    // refuseStop, whose zero lets it through. Example: STOP on a STOP_PENDING service gives
    // ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    if (service->state == SERVICE_STOPPED)
        error = ERROR_SERVICE_NOT_ACTIVE;
    else if (control == SERVICE_CONTROL_INTERROGATE)
        error = service->state == SERVICE_RUNNING || service->state == SERVICE_STOP_PENDING
                    ? 0
                    : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else if (service->state != SERVICE_RUNNING)
        error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else if (control == SERVICE_CONTROL_STOP)
        error = service->refuseStop;
    else
        error = ERROR_INVALID_SERVICE_CONTROL;  // no service here takes pause or its own controls
    if (error) {
        // These three answers come with the service's current status.
        if (error == ERROR_INVALID_SERVICE_CONTROL || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL ||
            error == ERROR_SERVICE_NOT_ACTIVE)
            Report(service, status);
        // Any other error, such as a different refuseStop code, leaves status unwritten.
        m.lastError = error;
        return FALSE;
    }
    if (control == SERVICE_CONTROL_INTERROGATE) {
        Report(service, status);
        return TRUE;
    }
    // Only an accepted stop reaches this point. A stopAfterMs of zero stops the service at once.
    // Otherwise it stays STOP_PENDING until Update sees the delay pass. stopControls counts the
    // stops that were accepted.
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
    SimService* service = ServiceOf(handle, SERVICE_START);
    if (!service)
        return FALSE;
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
    // A start is immediate, with no START_PENDING step. Clearing stopRequested keeps Update from
    // acting on the old stop. Setting started ends the never-started exit code.
    service->stopRequested = false;
    service->starts++;
    service->started = true;
    service->state = SERVICE_RUNNING;
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle)
{
    winsim::Machine& m = Current();
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    Handle* h = m.GetHandle(value);
    // Both manager and service handles close here. Any other kind of handle is refused before a
    // scripted fault can fire.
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
