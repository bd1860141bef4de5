// The setup API's device information sets and the configuration manager, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once
