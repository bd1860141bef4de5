// The services the stop step stops and the processes it terminates.
#pragma once

#include <cstddef>

extern const char* const kStopList[];
extern const size_t kStopListCount;
extern const char* const kWindowsServices[];
extern const size_t kWindowsServicesCount;

// Comma-separated, as the process termination splits it.
extern const char* const kKillList;
