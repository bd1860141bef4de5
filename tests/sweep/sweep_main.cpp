// pellsweep_sweep: the whole fault sweep, run by hand.
//   pellsweep_sweep [--step K] [--first N] [scenario-dir...]
// Scenario directories are relative to the source tree; without any, the sweep's own list.
// Prints one line per run with findings and a summary; exit status 1 when anything was found.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sweep/fault_sweep.h"

// Runs the whole cleanup once without faults, then reruns it for call numbers first, first + step,
// … up to the clean run's count, each time failing only that call. For example, --first 3 --step 5
// with 12 calls runs numbers 3 and 8. Arguments other than --step and --first, with their values,
// are taken as scenario directories. Runs the sweep declines to fail are tallied under "(not
// failed)" and are not counted as injected. Exit status is 2 for bad usage or a scenario that
// cannot be loaded, 1 when the clean run or any faulted run has findings, otherwise 0.
int main(int argc, char* argv[])
{
    uint64_t step = 1, first = 1;
    std::vector<std::string> scenarios;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if ((arg == "--step" || arg == "--first") && i + 1 < argc)
            (arg == "--step" ? step : first) = std::strtoull(argv[++i], nullptr, 10);
        else
            scenarios.push_back(arg);
    }
    if (scenarios.empty())
        scenarios = kSweepScenarios;
    // A non-numeric value makes strtoull return 0, so it lands here too; a step of 0 would
    // otherwise keep n fixed and never end the loop.
    if (step == 0 || first == 0) {
        std::fprintf(stderr, "usage: pellsweep_sweep [--step K] [--first N] [scenario-dir...]\n");
        return 2;
    }

    FaultSweep sweep;
    std::string error;
    if (!sweep.Load(PELLSWEEP_SOURCE_DIR, scenarios, &error)) {
        std::fprintf(stderr, "pellsweep_sweep: %s\n", error.c_str());
        return 2;
    }
    SweepRun clean = sweep.CleanRun();
    std::printf("calls that can fail in the clean run: %llu\n", static_cast<unsigned long long>(clean.calls));
    for (const std::string& finding : clean.findings)
        std::printf("clean run: %s\n", finding.c_str());

    // std::map keeps the call names sorted, so the closing table is printed in name order.
    std::map<std::string, int> perCall;
    uint64_t injected = 0, failing = 0;
    for (uint64_t n = first; n <= clean.calls; n += step) {
        SweepRun run = sweep.RunWithFault(n);
        if (run.skipped) {
            perCall[run.call + " (not failed)"]++;
            continue;
        }
        injected++;
        perCall[run.call]++;
        if (run.findings.empty())
            continue;
        failing++;
        for (const std::string& finding : run.findings)
            std::printf("call %llu %s(%s) failing with 0x%lx: %s\n", static_cast<unsigned long long>(n),
                        run.call.c_str(), run.argument.c_str(), static_cast<unsigned long>(run.code),
                        finding.c_str());
    }
    std::printf("faults injected: %llu, runs with findings: %llu\n", static_cast<unsigned long long>(injected),
                static_cast<unsigned long long>(failing));
    for (const auto& entry : perCall)
        std::printf("  %-36s %d\n", entry.first.c_str(), entry.second);
    return failing || !clean.findings.empty() ? 1 : 0;
}
