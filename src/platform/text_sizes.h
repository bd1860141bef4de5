// The fixed sizes every path and message buffer of the program is held in.
#pragma once

#include <cstddef>

const size_t kMessageSize = 512;  // a finished message
const size_t kPathSize = 256;     // a path, key path or name: 255 characters and the NUL
