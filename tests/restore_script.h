// An undo bundle's restore.cmd and its steps, run on the simulated machine the way
// cmd runs them: each line read in the console's code page, %NAME% and %% expanded
// as in a batch file, then the command acted on.
#pragma once

#include <string>

#include "winsim/machine.h"

// Runs bundle\restore.cmd, its program line by running the program's own restore
// natively; every line it does not understand fails the test. restore.cmd's status.
int RunRestoreScript(winsim::Machine& m, const std::string& bundle);

