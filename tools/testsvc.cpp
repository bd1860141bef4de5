// testsvc.exe <name> <behaviour> [<wait hint> <stop after ms|never> <check point every ms>]
//
// Test helper: a service (own process) whose answer to the stop control is
// scripted, registered with `sc create` by the Wine tests:
//   stops-at-once   reports STOPPED from the stop control itself
//   refuses         accepts no control at all
//   stop-pending    reports STOP_PENDING with the wait hint and a check point
//                   that starts at 1 and grows by one every <every> ms (0: stays
//                   at 1), then STOPPED after <stop after> ms (never: stays
//                   pending until the session ends)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char g_name[256];
static char g_behaviour[32];
static DWORD g_waitHint;
static bool g_stopsNever;
static DWORD g_stopAfter;
static DWORD g_every;
static SERVICE_STATUS_HANDLE g_statusHandle;
static SERVICE_STATUS g_status;
static HANDLE g_stopRequested;

static void Report(DWORD state, DWORD checkPoint, DWORD waitHint)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = (state == SERVICE_RUNNING && strcmp(g_behaviour, "refuses") != 0) ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwCheckPoint = checkPoint;
    g_status.dwWaitHint = waitHint;
    SetServiceStatus(g_statusHandle, &g_status);
}

static DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    if (control == SERVICE_CONTROL_INTERROGATE)
        return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP || strcmp(g_behaviour, "refuses") == 0)
        return ERROR_CALL_NOT_IMPLEMENTED;
    if (strcmp(g_behaviour, "stops-at-once") == 0)
        Report(SERVICE_STOPPED, 0, 0);
    else
        Report(SERVICE_STOP_PENDING, 1, g_waitHint);
    SetEvent(g_stopRequested);
    return NO_ERROR;
}

static void WINAPI ServiceMain(DWORD, LPSTR*)
{
    g_statusHandle = RegisterServiceCtrlHandlerExA(g_name, Handler, NULL);
    if (!g_statusHandle)
        return;
    Report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(g_stopRequested, INFINITE);
    if (strcmp(g_behaviour, "stops-at-once") == 0)
        return;
    DWORD start = GetTickCount();
    DWORD checkPoint = 1;
    for (;;) {
        Sleep(50);
        DWORD elapsed = GetTickCount() - start;
        if (!g_stopsNever && elapsed >= g_stopAfter) {
            Report(SERVICE_STOPPED, 0, 0);
            return;
        }
        if (g_every && 1 + elapsed / g_every != checkPoint) {
            checkPoint = 1 + elapsed / g_every;
            Report(SERVICE_STOP_PENDING, checkPoint, g_waitHint);
        }
    }
}

int main(int argc, char** argv)
{
    if (argc < 3 || (strcmp(argv[2], "stop-pending") == 0 && argc != 6)) {
        fprintf(stderr, "usage: testsvc <name> <behaviour> [<wait hint> <stop after ms|never> <every ms>]\n");
        return 2;
    }
    snprintf(g_name, sizeof g_name, "%s", argv[1]);
    snprintf(g_behaviour, sizeof g_behaviour, "%s", argv[2]);
    if (argc == 6) {
        g_waitHint = strtoul(argv[3], NULL, 10);
        g_stopsNever = strcmp(argv[4], "never") == 0;
        g_stopAfter = g_stopsNever ? 0 : strtoul(argv[4], NULL, 10);
        g_every = strtoul(argv[5], NULL, 10);
    }
    g_stopRequested = CreateEventA(NULL, TRUE, FALSE, NULL);
    SERVICE_TABLE_ENTRYA table[] = {{g_name, ServiceMain}, {NULL, NULL}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
