#pragma once

#include "platform/win32.h"

// The WMI run: the repository cleanup of the three namespaces, then the
// autorecover list, with the run log "wmiclean.log" when debugLogging > 0.
// 0 when all of it succeeded, 1 when it ended abnormally.
int RunWmiCleanup(int debugLogging);

// The plan: what is removed from which namespace, in which order. Negative:
// the HRESULT of the step that failed; otherwise the result of the last step.
HRESULT CleanWmiRepository();
