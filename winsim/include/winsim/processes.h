// What the simulated machine holds of the process table.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct ProcessState {
};

}  // namespace winsim
