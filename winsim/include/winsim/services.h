// What the simulated machine holds of the service control manager and its services.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct ServiceState {
};

}  // namespace winsim
