// COM and WMI: initialisation, BSTR and VARIANT, the locator, services, enumerators, class objects and qualifier sets, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once
