// The strings the simulated COM objects hand out, as BSTRs.
#pragma once

#include <string>

#include "winsim/machine.h"

namespace winsim {

// Each byte of the text becomes one UTF-16 unit (Latin-1), without SysAllocString's faults.
BSTR WidenToBstr(const std::string& text);

}  // namespace winsim
