// What the simulated machine holds of the present devices.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct DeviceState {
};

}  // namespace winsim
