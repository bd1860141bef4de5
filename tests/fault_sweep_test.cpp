// The fault sweep in the test command: every K-th call of the whole cleanup made to
// fail (the whole sweep runs by hand: build/pellsweep_sweep). Also the counting mode
// of the simulated machine that the sweep stands on.
#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "sweep/fault_sweep.h"

namespace {

// A prime step, so that the sample falls on every kind of call rather than on a period of the run.
constexpr uint64_t kSampleStep = 37;

TEST(FaultSweepTest, SampleOfCallSitesSurvivesEveryFault)
{
    FaultSweep sweep;
    std::string error;
    ASSERT_TRUE(sweep.Load(PELLSWEEP_SOURCE_DIR, kSweepScenarios, &error)) << error;
    SweepRun clean = sweep.CleanRun();
    EXPECT_TRUE(clean.findings.empty()) << clean.findings.front();
    // Every step of the program reaches the machine: far more than a few calls.
    ASSERT_GT(clean.calls, 1000u);
    ASSERT_EQ(sweep.Calls().size(), clean.calls);
    for (const std::string& call : sweep.Calls())
        EXPECT_NE(PlausibleFault(call, 0), 0u) << call << " has no plausible error in the sweep's table";

    int injected = 0;
    for (uint64_t n = 1; n <= clean.calls; n += kSampleStep) {
        SweepRun run = sweep.RunWithFault(n);
        if (run.skipped)
            continue;
        injected++;
        EXPECT_EQ(run.call, sweep.Calls()[n - 1]) << "the run before the fault went another way";
        for (const std::string& finding : run.findings)
            ADD_FAILURE() << "call " << n << " " << run.call << "(" << run.argument << ") failing with 0x" << std::hex
                          << run.code << ": " << finding;
    }
    EXPECT_GT(injected, 100);
}

TEST(FaultSweepTest, ComparisonFindsWhatACarelessRunTakes)
{
    FaultSweep sweep;
    std::string error;
    ASSERT_TRUE(sweep.Load(PELLSWEEP_SOURCE_DIR, kSweepScenarios, &error)) << error;
    EXPECT_TRUE(sweep.CleanRun().findings.empty());
    // Look-alikes of the fixture that no run may take, and a handle left open.
    sweep.afterRuns = [](winsim::Machine& m) {
        std::string leaf;
        winsim::FileNode* parent = m.files.FindParent("C:\\Program Files\\XQS2\\Keep.txt", &leaf);
        ASSERT_NE(parent, nullptr);
        m.files.Remove(parent, leaf);
        ASSERT_TRUE(m.registry.Delete("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
        m.AddHandle(winsim::Handle(winsim::Handle::RegistryKey));
    };
    // The last call of the run fails, so the run itself goes as the clean one.
    SweepRun run = sweep.RunWithFault(sweep.Calls().size());
    std::string all;
    for (const std::string& finding : run.findings)
        all += finding + "\n";
    EXPECT_NE(all.find("file removed: file C:\\PROGRAM FILES\\XQS2\\KEEP.TXT"), std::string::npos) << all;
    EXPECT_NE(all.find("registry key removed: HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELL FOLDERS"),
              std::string::npos) << all;
    EXPECT_NE(all.find("open handles left: 1"), std::string::npos) << all;
}

class CountedFaultTest : public SimTest {};

TEST_F(CountedFaultTest, FailsExactlyTheNumberedCallAndKeepsNamedFaults)
{
    M().files.AddFile("C:\\a.txt");
    M().files.AddFile("C:\\b.txt");
    M().files.AddFile("C:\\c.txt");
    M().FailCall("DeleteFileA", ERROR_SHARING_VIOLATION, "c.txt");
    std::vector<std::string> seen;
    M().countedFault = [&](uint64_t number, const std::string& call, const std::string& argument) -> DWORD {
        seen.push_back(call + " " + argument);
        return number == 2 ? ERROR_ACCESS_DENIED : 0;
    };
    EXPECT_TRUE(DeleteFileA("C:\\a.txt"));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA("C:\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\c.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(M().faultableCalls, 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"DeleteFileA C:\\a.txt", "DeleteFileA C:\\b.txt",
                                             "DeleteFileA C:\\c.txt"}));
    EXPECT_FALSE(M().files.Exists("C:\\a.txt"));
    EXPECT_TRUE(M().files.Exists("C:\\b.txt"));
    EXPECT_TRUE(M().files.Exists("C:\\c.txt"));
}

}  // namespace
