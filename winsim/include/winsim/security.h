// What the simulated machine holds of the process token and its privileges.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct SecurityState {
};

}  // namespace winsim
