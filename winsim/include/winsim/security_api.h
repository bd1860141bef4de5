// Security: the process token, privileges, SIDs, ACLs and security descriptors of registry keys, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once
