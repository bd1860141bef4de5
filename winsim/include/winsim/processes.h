// What the simulated machine holds of the process table.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

// ---------------------------------------------------------------- process table

// A 16-bit task running inside an NTVDM process.
struct SimTask {
    WORD task16 = 0;
    WORD module16 = 0;
    std::string moduleName;
    std::string fileName;
};

struct SimProcess {
    enum Access {
        Open,                 // any process of the same account
        NeedsDebugPrivilege,  // another account's: opens only with SeDebugPrivilege enabled
        ReadOnly,             // opens to be read (name, modules), never to be terminated
        Never,                // the idle and system processes: never opened for reading
    };
    DWORD id = 0;
    DWORD parentId = 0;  // the process that started it
    std::string name;  // the executable's file name, as its first module's base name reads
    std::string path;  // the full path the 9x snapshot reports
    Access access = Open;
    std::vector<SimTask> tasks;
    bool running = true;
    DWORD exitCode = STILL_ACTIVE;
};

struct ProcessTable {
    // Test arrangement. Ids are given out as the system does, 4 apart; the
    // path defaults to the system directory's copy of the name.
    SimProcess& AddProcess(const std::string& name, SimProcess::Access access = SimProcess::Open,
                           const std::string& path = "", DWORD parentId = 0);
    SimProcess* FindProcess(DWORD id);
    std::vector<const SimProcess*> Running(const std::string& name) const;  // case-insensitive

    std::vector<SimProcess> table;  // in the order EnumProcesses lists them
    std::unordered_map<DWORD, size_t> byId;
    DWORD nextId = 0x100;
    DWORD currentId = 0xF0;  // the program's own process, which the table does not list
    std::vector<DWORD> enumBufferSizes;  // the byte count of every EnumProcesses call
    std::set<void*> heapBlocks;          // HeapAlloc blocks not yet freed
    std::map<uintptr_t, std::vector<DWORD>> snapshots;  // ids in each toolhelp snapshot
};

// ---------------------------------------------------------------- end of process table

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

struct ProcessState : ProcessTable {
    // Every process the program started, in order.
    std::vector<StartedProcess> started;
    // Product codes the simulated Windows Installer has installed. Its msiexec /X
    // removes such a product's Uninstall subkey; any other code ends with 1605.
    std::vector<std::string> installedProducts;
    // Installed products whose removal ends with 3010: finished when Windows restarts.
    std::vector<std::string> productsNeedingRestart;
};

}  // namespace winsim
