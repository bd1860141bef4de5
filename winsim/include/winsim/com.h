// What the simulated machine holds of COM and the WMI repository.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct ComState {
};

}  // namespace winsim
