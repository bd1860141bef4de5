// The fault sweep: the whole cleanup (-l <log> -d -c, then -r, then a restart) on a
// machine loaded from several scenarios, run once per call that can fail, each time
// with exactly that call failing. A run must end with status 0 and leave everything
// that the run without faults leaves: something of the suite may stay, nothing else
// may go. Leaked handles, memory, COM objects and strings count as findings too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winsim/machine.h"

// The scenarios loaded together into the sweep's machine, relative to the source tree.
extern const std::vector<std::string> kSweepScenarios;

// A plausible error for the N-th call when it is this call: the call's own kind of
// code (Win32 error, HRESULT, CONFIGRET), chosen among a few by the call's number.
// 0 for a call the table does not know.
DWORD PlausibleFault(const std::string& call, uint64_t number);

struct SweepRun {
    uint64_t number = 0;  // the call made to fail; 0 for the run without faults
    std::string call;     // that call and the argument it was given
    std::string argument;
    DWORD code = 0;
    bool skipped = false;  // a call the sweep does not fail (a release of a valid handle)
    uint64_t calls = 0;  // calls that could fail, counted over the whole run
    std::vector<std::string> findings;  // wrong exit status, collateral damage, leaks
};

class FaultSweep {
public:
    // Reads the scenarios once; false with *error set when one cannot be loaded.
    bool Load(const std::string& sourceDir, const std::vector<std::string>& scenarios, std::string* error);
    // The run without faults: the reference for every other run, and the calls it makes.
    SweepRun CleanRun();
    // The call names of the clean run, by number - 1.
    const std::vector<std::string>& Calls() const { return calls_; }
    // The whole cleanup with call `number` failing.
    SweepRun RunWithFault(uint64_t number);

    struct State;
    // Called after the program's runs, before the machine is compared: a test stands in
    // for a careless program with it.
    std::function<void(winsim::Machine&)> afterRuns;

private:
    void Arrange(std::string* error);
    SweepRun RunOnce(uint64_t number, State* state);
    std::vector<std::string> Compare(const State& clean, const State& faulted) const;

    std::vector<std::string> directories_;
    std::vector<std::string> calls_;
    std::shared_ptr<State> initial_;
    std::shared_ptr<State> clean_;
    std::shared_ptr<State> reference_;  // what every run without faults keeps
    bool noInstallPaths_ = false;       // arrange without the recorded install paths
};
