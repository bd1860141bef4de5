// Enumerating processes, 16-bit tasks included, and terminating them by name.
#pragma once

#include "platform/win32.h"

// Called once per process of a walk: its id, the 16-bit task handle (0 for an
// ordinary process), its executable name (empty when unreadable) and the
// caller's context. Returns nonzero to go on, 0 to end the walk.
typedef BOOL (*ProcessCallback)(DWORD processId, WORD taskHandle, const char* name, LPARAM context);

// What EnumProcs hands the 16-bit task enumeration of one NTVDM process.
struct TaskContext {
    DWORD processId;
    ProcessCallback callback;
    LPARAM context;
    BOOL ended;
};

// Splits the writable comma-separated list in place and terminates, for each
// name in turn, every process of that name; 0.
int KillProcessList(char* list);
// One walk over every process of the machine; nonzero when it ran.
int EnumProcs(ProcessCallback callback, LPARAM context);
// Terminates the process when its name equals the wanted one (a const char*,
// compared case-insensitively as a whole); 0 only when the version is unreadable.
BOOL KillIfNameMatches(DWORD processId, WORD taskHandle, const char* name, LPARAM wantedName);
// The 16-bit task enumeration's callback; nonzero ends that enumeration.
BOOL WINAPI WowTaskCallback(DWORD threadId, WORD module16, WORD task16, PSZ moduleName, PSZ fileName,
                            LPARAM taskContext);
// Terminates one process with exit code -1, the debug privilege on only while opening it; 0.
int KillPid(DWORD processId);
