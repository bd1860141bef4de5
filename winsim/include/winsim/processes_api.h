// Processes: enumeration, opening, termination, creation and waiting, and the 16-bit tasks of NTVDM, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once
