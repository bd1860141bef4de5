// One kill walk (EnumProcs with KillIfNameMatches for one name) over a
// simulated process table of 100, 1,000 and 10,000 processes, and the whole
// kill list (35 walks). The name matches nothing, so every walk sees the same
// table; the cost must grow no faster than the number of processes.
#include <benchmark/benchmark.h>

#include <string>

#include "output/log.h"
#include "system/process_termination.h"
#include "system/system_tables.h"
#include "winsim/machine.h"

static void ArrangeProcesses(int count)
{
    winsim::Reset();
    g_logSettings = LogSettings();
    const char* const names[] = {"svchost.exe", "explorer.exe", "csrss.exe", "winlogon.exe", "spoolsv.exe"};
    for (int i = 0; i < count; i++) {
        // A few of another account's, as on a server: their names read with the privilege only.
        winsim::SimProcess::Access access = i % 7 == 0 ? winsim::SimProcess::NeedsDebugPrivilege
                                                       : winsim::SimProcess::Open;
        winsim::Current().processes.AddProcess(names[i % 5], access);
    }
}

static void BM_OneKillWalk(benchmark::State& state)
{
    ArrangeProcesses(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(EnumProcs(KillIfNameMatches, reinterpret_cast<LPARAM>("kzdipc.exe")));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneKillWalk)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

static void BM_WholeKillList(benchmark::State& state)
{
    ArrangeProcesses(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string list = kKillList;
        benchmark::DoNotOptimize(KillProcessList(&list[0]));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WholeKillList)->Arg(100)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
