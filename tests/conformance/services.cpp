// Service control: opening the manager and services, querying and controlling them.
#include "probe.h"

#include <stddef.h>

namespace probe {
namespace {

// The status in full when it holds a state; "untouched" when the call left the poison,
// "invalid" when it wrote something that is no status.
void StatusLine(const char* name, BOOL result, unsigned error, const SERVICE_STATUS& status)
{
    // Reads SERVICE_STATUS as a flat run of DWORDs from its first member. PoisonStatus sets seven
    // DWORD fields, and sizeof status / sizeof(DWORD) has to count every one of them for this
    // check to cover the whole structure.
    const DWORD* fields = &status.dwServiceType;
    // Stays true only while every field still holds kPoison. A single field the call wrote sends
    // the line to the invalid branch or to the full print.
    bool untouched = true;
    for (size_t i = 0; i < sizeof status / sizeof(DWORD); i++)
        untouched = untouched && fields[i] == kPoison;
    // A status is printed in full only when the call wrote something and the current state lies
    // between SERVICE_STOPPED and 7. Anything else prints only ret, err and a one-word verdict, so
    // garbage in the other fields never reaches the line.
    if (untouched || status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > 7) {
        // err is "-" on success, because the last error is printed only after a failing call.
        Line(name, "ret=%d err=%s status=%s", result ? 1 : 0, result ? "-" : D(error).c_str(),
             untouched ? "untouched" : "invalid");
        return;
    }
    // Type and accepted controls are printed in hex because they are bit sets. The state, exit
    // codes, checkpoint and hint are printed in decimal.
    Line(name, "ret=%d err=%s type=%s state=%s accepted=%s exit=%s specific=%s check=%s hint=%s", result ? 1 : 0,
         result ? "-" : D(error).c_str(), Hex(status.dwServiceType).c_str(), D(status.dwCurrentState).c_str(),
         Hex(status.dwControlsAccepted).c_str(), D(status.dwWin32ExitCode).c_str(),
         D(status.dwServiceSpecificExitCode).c_str(), D(status.dwCheckPoint).c_str(), D(status.dwWaitHint).c_str());
}

// Fills every field with kPoison so StatusLine can tell an untouched structure from one the call
// wrote. It must run before each call, not once.
void PoisonStatus(SERVICE_STATUS* status)
{
    status->dwServiceType = status->dwCurrentState = status->dwControlsAccepted = kPoison;
    status->dwWin32ExitCode = status->dwServiceSpecificExitCode = kPoison;
    status->dwCheckPoint = status->dwWaitHint = kPoison;
}

// Prints only whether a handle came back, so the line stays the same whatever value the handle
// has.
const char* Shown(const void* handle)
{
    return handle ? "set" : "null";
}

}  // namespace

void ServiceCases()
{
    struct ManagerRow {
        const char* name;
        const char* database;
    } managers[] = {
        {"svc.manager.default", nullptr},
        {"svc.manager.active", "ServicesActive"},
        {"svc.manager.active_other_case", "servicesactive"},
        {"svc.manager.failed_database", "ServicesFailed"},
        {"svc.manager.unknown_database", "PellsweepNoSuchDatabase"},
    };
    for (const ManagerRow& row : managers) {
        // The last error is poisoned before each call. A failure that sets no error then shows the
        // poison, not an error left over from an earlier row.
        SetLastError(kPoison);
        // Only connect rights are asked for. The rows differ only in the database name: null for
        // the default, an exact name, the same name in other case, and two other names.
        SC_HANDLE manager = OpenSCManagerA(nullptr, row.database, SC_MANAGER_CONNECT);
        Line(row.name, "handle=%s err=%s", Shown(manager), manager ? "-" : D(Err()).c_str());
        if (manager)
            CloseServiceHandle(manager);
    }

    // This one full-access manager serves every OpenServiceA below and is closed only after the
    // last row. Its result is not checked.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    struct OpenRow {
        const char* name;
        const char* service;
    } opens[] = {
        {"svc.open.exact", kIdleService},
        {"svc.open.other_case", "stisvc"},
        {"svc.open.missing", "PellsweepNoSuchService"},
        {"svc.open.null_name", nullptr},
    };
    for (const OpenRow& row : opens) {
        SetLastError(kPoison);
        // Opened with query rights alone, so these rows compare service names (exact, other case,
        // missing, null) and not access.
        SC_HANDLE service = OpenServiceA(manager, row.service, SERVICE_QUERY_STATUS);
        Line(row.name, "handle=%s err=%s", Shown(service), service ? "-" : D(Err()).c_str());
        if (service)
            CloseServiceHandle(service);
    }

    // Each row: the service, the rights its handle is opened with, the call.
    struct Row {
        const char* name;
        const char* service;
        DWORD access;
        DWORD control;  // 0: QueryServiceStatus
    } rows[] = {
        {"svc.query.never_started", kIdleService, SERVICE_QUERY_STATUS, 0},
        {"svc.query.stop_only_handle", kIdleService, SERVICE_STOP, 0},
        {"svc.query.generic_read", kIdleService, GENERIC_READ, 0},
        {"svc.control.stop_not_active", kIdleService, SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP},
        {"svc.control.interrogate_not_active", kIdleService, SERVICE_ALL_ACCESS, SERVICE_CONTROL_INTERROGATE},
        {"svc.control.stop_query_only_handle", kIdleService, SERVICE_QUERY_STATUS, SERVICE_CONTROL_STOP},
        {"svc.control.interrogate_running", kRunningService, SERVICE_INTERROGATE, SERVICE_CONTROL_INTERROGATE},
        // After the interrogation the manager holds what the service has just reported.
        {"svc.query.running", kRunningService, SERVICE_QUERY_STATUS, 0},
        {"svc.control.interrogate_without_right", kRunningService, SERVICE_QUERY_STATUS, SERVICE_CONTROL_INTERROGATE},
        {"svc.control.pause_not_accepted", kRunningService, SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PAUSE},
    };
    for (const Row& row : rows) {
        // The handle is not checked. The row still runs with whatever came back, null included,
        // and that call's outcome is what gets printed.
        SC_HANDLE service = OpenServiceA(manager, row.service, row.access);
        SERVICE_STATUS status;
        PoisonStatus(&status);
        SetLastError(kPoison);
        // A control of 0 selects QueryServiceStatus. Any other value goes to ControlService with
        // the same poisoned buffer.
        BOOL result =
            row.control ? ControlService(service, row.control, &status) : QueryServiceStatus(service, &status);
        // Err() is read right after the call and before CloseServiceHandle, which could otherwise
        // change the last error.
        StatusLine(row.name, result, Err(), status);
        if (service)
            CloseServiceHandle(service);
    }
    SetLastError(kPoison);
    BOOL closed = CloseServiceHandle(nullptr);
    // err is printed even when ret is 1, so the line shows whether the call touched the poisoned
    // last error.
    Line("svc.close.null", "ret=%d err=%s", closed ? 1 : 0, D(Err()).c_str());
    // The manager is closed last, because every service row was opened through it.
    CloseServiceHandle(manager);
}

}  // namespace probe
