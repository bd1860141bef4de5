// pellsweep-sim: runs the program on a simulated machine loaded from a scenario
// and writes what a run on Windows would leave: console output, exit status,
// the watched file trees, pending restart deletions, the registry, the devices,
// the logs and the WMI repository.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "winsim/machine.h"
#include "winsim/scenario.h"

static bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

int main(int argc, char* argv[])
{
    // --windows64: the machine is 64-bit Windows and the program the 64-bit build,
    // as in a 64-bit Wine prefix; otherwise 32-bit Windows.
    bool windows64 = argc == 4 && std::string(argv[1]) == "--windows64";
    if (argc != 3 && !windows64) {
        std::cerr << "usage: pellsweep-sim [--windows64] <scenario-dir> <out-dir>\n";
        return 2;
    }
    std::string scenarioDir = argv[argc - 2];
    std::string outDir = argv[argc - 1];

    winsim::Reset();
    winsim::Machine& machine = winsim::Current();
    if (windows64)
        machine.MakeWindows64();
    winsim::Scenario scenario;
    std::string error;
    if (!winsim::LoadScenario(machine, scenarioDir, &scenario, &error)) {
        std::cerr << "pellsweep-sim: " << error << "\n";
        return 2;
    }

    std::vector<std::string> args = {"Pellsweep.exe"};
    args.insert(args.end(), scenario.args.begin(), scenario.args.end());
    std::vector<char*> argvProgram;
    for (std::string& arg : args)
        argvProgram.push_back(&arg[0]);
    argvProgram.push_back(nullptr);
    int status = 0;
    {
        // The program's own file, which an undo bundle carries a copy of, is there while it runs.
        winsim::ProgramOnDisk program(machine);
        status = RunCommandLine(static_cast<int>(args.size()), argvProgram.data());
    }

    mkdir(outDir.c_str(), 0755);
    mkdir((outDir + "/logs").c_str(), 0755);
    std::string pending;
    for (const std::string& entry : machine.PendingFileRenames())
        pending += entry + "\n";
    bool ok = WriteFile(outDir + "/console.txt", winsim::TextModeBytes(machine.console)) &&
              WriteFile(outDir + "/exit.txt", std::to_string(status) + "\n") &&
              WriteFile(outDir + "/tree.txt", winsim::WatchedTree(machine, scenario.watch)) &&
              WriteFile(outDir + "/pending.txt", pending) &&
              WriteFile(outDir + "/registry.reg", machine.registry.Export()) &&
              WriteFile(outDir + "/files.txt", machine.files.Listing()) &&
              WriteFile(outDir + "/devices.txt", machine.devices.Listing()) &&
              WriteFile(outDir + "/services.txt", winsim::ServiceReport(machine)) &&
              WriteFile(outDir + "/processes.txt", winsim::ProcessReport(machine));
    for (size_t i = 1; i + 1 < args.size(); i++) {
        if (args[i] != "-l" || !machine.files.Exists(args[i + 1]))
            continue;
        std::string name = args[i + 1].substr(args[i + 1].find_last_of("\\/") + 1);
        ok = WriteFile(outDir + "/logs/" + name, machine.files.Content(args[i + 1])) && ok;
    }
    // The WMI run's own log lies in the current directory; the repository as the run left it.
    const std::string wmiLog = machine.files.Absolute("wmiclean.log");
    if (machine.files.Exists(wmiLog))
        ok = WriteFile(outDir + "/wmiclean.log", machine.files.Content(wmiLog)) && ok;
    ok = WriteFile(outDir + "/wmi.txt", machine.com.Listing()) && ok;
    for (const winsim::MessageBoxRecord& box : machine.messageBoxes)
        std::cerr << "message box: " << box.caption << ": " << box.text << "\n";
    if (!ok) {
        std::cerr << "pellsweep-sim: cannot write to " << outDir << "\n";
        return 2;
    }
    return 0;
}
