// A whole -c run on the simulated machine, whose clock is virtual: the service
// polling and the pause before each WMI deletion advance it without taking any
// time, so the time measured is the program's own work (and the simulator's).
// The fixture is the footprint, cleanup, stop-step and WMI scenarios together,
// with files, processes and WMI classes added in proportion to the scale
// (1, 10, 100). Nothing may grow faster than the scale.
//
// Counters: virtual_wait_s, the waits the run is required to make (virtual
// seconds); files, processes, wmi_classes, what the scaled fixture holds.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "output/log.h"
#include "system/system_tables.h"
#include "winsim/machine.h"
#include "winsim/scenario.h"

namespace {

std::string ReadScenarioFile(const char* scenario, const char* file)
{
    std::ifstream in(std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/" + scenario + "/" + file,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Fixture {
    std::string registry, files, services, processes, wmi;
    std::vector<std::string> killNames;

    Fixture()
        : registry(ReadScenarioFile("footprint", "registry.reg")),
          files(ReadScenarioFile("cleanup", "files.txt")),
          services(ReadScenarioFile("stop-step", "services.txt")),
          processes(ReadScenarioFile("stop-step", "processes.txt")),
          wmi(ReadScenarioFile("wmi", "wmi.txt"))
    {
        std::string list = kKillList;
        std::stringstream names(list);
        for (std::string name; std::getline(names, name, ',');)
            if (!name.empty())
                killNames.push_back(name);
    }
};

struct Sizes {
    size_t files = 0;
    size_t processes = 0;
    size_t classes = 0;
};

// Per unit of scale: 200 files in 20 directories, 50 processes (5 of them named
// on the kill list), 10 classes the cleanup removes and 10 it leaves, and 5
// event filters of another product.
Sizes Arrange(const Fixture& fixture, int scale)
{
    winsim::Reset();
    g_logSettings = LogSettings();
    winsim::Machine& m = winsim::Current();
    std::string error;
    winsim::Scenario scenario;
    m.registry.Import(fixture.registry);
    if (!winsim::ApplyFileList(m, fixture.files, &scenario, &error) ||
        !winsim::ApplyServiceList(m, fixture.services, &error) ||
        !winsim::ApplyProcessList(m, fixture.processes, &error) || !winsim::ApplyWmiList(m, fixture.wmi, &error)) {
        fprintf(stderr, "fixture: %s\n", error.c_str());
        abort();
    }
    const char* const others[] = {"svchost.exe", "explorer.exe", "csrss.exe", "winlogon.exe", "spoolsv.exe"};
    for (int unit = 0; unit < scale; unit++) {
        for (int d = 0; d < 20; d++) {
            std::string directory = "C:\\Program Files\\XQS\\Data" + std::to_string(unit) + "_" + std::to_string(d);
            for (int f = 0; f < 10; f++)
                m.files.AddFile(directory + "\\File" + std::to_string(f) + ".dat", "data");
        }
        for (int p = 0; p < 50; p++) {
            if (p % 10 == 0)
                m.processes.AddProcess(fixture.killNames[(unit * 5 + p / 10) % fixture.killNames.size()]);
            else
                m.processes.AddProcess(others[p % 5]);
        }
        for (int c = 0; c < 10; c++) {
            std::string suffix = std::to_string(unit) + "_" + std::to_string(c);
            m.com.AddClass("root\\QVXHW", "QVXHW_Sensor" + suffix);
            m.com.AddClass("root\\cimv2", "Win32_Inventory" + suffix);
        }
        for (int i = 0; i < 5; i++) {
            std::string name = "Backup Filter " + std::to_string(unit) + "_" + std::to_string(i);
            m.com.AddInstance("root\\cimv2", "__EventFilter.Name=\"" + name + "\"").properties["Name"] =
                winsim::WmiValue::Of(name);
        }
    }
    Sizes sizes;
    std::stringstream listing(m.files.Listing());
    for (std::string line; std::getline(listing, line);)
        sizes.files += line.rfind("dir ", 0) != 0;
    sizes.processes = m.processes.table.size();
    for (const auto& ns : m.com.namespaces)
        sizes.classes += ns.second.classes.size();
    return sizes;
}

void BM_WholeCleanup(benchmark::State& state)
{
    static const Fixture fixture;
    int scale = static_cast<int>(state.range(0));
    Sizes sizes;
    uint64_t waited = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sizes = Arrange(fixture, scale);
        std::vector<std::string> args = {"Pellsweep.exe", "-c"};
        char* argv[] = {&args[0][0], &args[1][0], nullptr};
        state.ResumeTiming();
        benchmark::DoNotOptimize(RunCommandLine(2, argv));
        waited = winsim::Current().elapsedMs;
    }
    state.counters["virtual_wait_s"] = static_cast<double>(waited) / 1000.0;
    state.counters["files"] = static_cast<double>(sizes.files);
    state.counters["processes"] = static_cast<double>(sizes.processes);
    state.counters["wmi_classes"] = static_cast<double>(sizes.classes);
    state.SetComplexityN(scale);
}
BENCHMARK(BM_WholeCleanup)->Arg(1)->Arg(10)->Arg(100)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
