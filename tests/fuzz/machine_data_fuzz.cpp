// libFuzzer target over the data the program reads from the machine (see
// machine_data.h). Built and run by bench/fuzz.sh, never by the test suite,
// which replays tests/fuzz-corpus/ through the same entry instead.
#include <cstdio>
#include <cstdlib>

#include "fuzz/machine_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int status = fuzz::RunOnMachineData(data, size);
    winsim::Machine& m = winsim::Current();
    // Whatever the registry says, the system's own folders stay and the run ends with 0.
    if (status != 0 || !m.files.Exists("C:\\WINDOWS\\system32") || !m.files.Exists("C:\\Program Files")) {
        fprintf(stderr, "fuzz: exit status %d, system32 %d, Program Files %d\n", status,
                m.files.Exists("C:\\WINDOWS\\system32"), m.files.Exists("C:\\Program Files"));
        abort();
    }
    return 0;
}
