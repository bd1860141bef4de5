// What the simulated machine holds of the process table.
#pragma once

#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

// A process the program started with CreateProcessA, as it was asked for.
struct StartedProcess {
    DWORD id = 0;
    std::string program;          // the program file that runs
    std::string applicationName;  // as given ("" for none)
    std::string commandLine;
    std::string currentDirectory;  // as given ("" for none)
    DWORD creationFlags = 0;
    BOOL inheritHandles = FALSE;
    DWORD cb = 0;       // the size field of the STARTUPINFOA it was handed
    bool ended = false;  // a started program runs until the program waits for it
    DWORD exitCode = 0;
};

struct ProcessState {
    // Every process the program started, in order.
    std::vector<StartedProcess> started;
    // Product codes the simulated Windows Installer has installed. Its msiexec /X
    // removes such a product's Uninstall subkey; any other code ends with 1605.
    std::vector<std::string> installedProducts;
};

}  // namespace winsim
