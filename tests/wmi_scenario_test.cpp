// The WMI scenario end to end on the simulated machine: the program run as
// pellsweep-sim runs it, then the repository, the autorecover list and the run
// log compared with what the scenario expects.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

class WmiScenarioTest : public SimTest {};

TEST_F(WmiScenarioTest, TheCleanupRemovesExactlyTheSuitesObjects)
{
    const std::string dir = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/wmi";
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::LoadScenario(M(), dir, &scenario, &error)) << error;
    EXPECT_EQ(Run(scenario.args), 0);

    EXPECT_EQ(M().com.Listing(), ReadSource("tests/scenarios/wmi/expected/wmi.txt"));
    EXPECT_EQ(M().files.Content("C:\\wmiclean.log"), ReadSource("tests/scenarios/wmi/expected/wmiclean.log"));
    std::string list;
    for (const std::string& entry :
         M().registry.GetMultiString("HKLM\\SOFTWARE\\Microsoft\\WBEM\\CIMOM", "Autorecover MOFs"))
        list += entry + "\n";
    EXPECT_EQ(list, ReadSource("tests/scenarios/wmi/expected/autorecover.txt"));
    // A 100 ms pause before each of the 13 deletions (later steps may wait too).
    EXPECT_GE(M().elapsedMs, 1300u);
    EXPECT_EQ(M().com.liveObjects, 0);
    EXPECT_EQ(M().com.liveStrings, 0);
    EXPECT_EQ(M().com.initializeCount, 0);
}

}  // namespace

namespace {

// The simulator's side of the Wine scenario: the same run log as a fresh prefix gives.
TEST_F(WmiScenarioTest, AFreshWinePrefixEndsThePlanAtTheClassEnumeration)
{
    const std::string dir = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/wmi-fresh";
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::LoadScenario(M(), dir, &scenario, &error)) << error;
    EXPECT_EQ(Run(scenario.args), 0);
    EXPECT_EQ(M().files.Content("C:\\wmiclean.log"), ReadSource("tests/scenarios/wmi-fresh/expected/wmiclean.log"));
    EXPECT_NE(M().console.find("\nRemoving classes\nStopping Pelliton Services"), std::string::npos) << M().console;
}

}  // namespace
