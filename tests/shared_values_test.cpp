// Values that Windows and other products share: every match goes in one run,
// however the matches stand in the key, and the look-alikes stay.
#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "winsim/scenario.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kSnmpAgents = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
const char* const kSharedDlls = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

class SharedValuesTest : public SimTest {
protected:
    std::vector<std::string> Arrange()
    {
        winsim::Reset();
        winsim::Scenario scenario;
        std::string error;
        EXPECT_TRUE(winsim::LoadScenario(M(), std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/adjacent-values",
                                         &scenario, &error))
            << error;
        return scenario.args;
    }
    Lines ValueNames(const char* key)
    {
        Lines names;
        for (const winsim::RegValue& value : M().registry.Find(key)->values)
            names.push_back(value.name);
        return names;
    }
};

TEST_F(SharedValuesTest, AdjacentMatchesAllGoInOneRun)
{
    std::vector<std::string> args = Arrange();
    ASSERT_EQ(Run(args), 0);
    EXPECT_EQ(ValueNames(kSnmpAgents), (Lines{"1", "6"}));
    EXPECT_EQ(ValueNames(kSharedDlls), (Lines{"C:\\AdvD\\Msvcrt.dll", "C:\\AdvE\\kzdproc.dll", "C:\\AdvI\\comctl32.dll"}));
    // Each reported once, in the order of the passes (one per table row).
    std::string reported;
    for (size_t at = M().console.find("Removing Registry Value: "); at != std::string::npos;
         at = M().console.find("Removing Registry Value: ", at + 1))
        reported += M().console.substr(at + 25, M().console.find('\n', at) - at - 25) + ";";
    EXPECT_EQ(reported, "2;3;4;5;C:\\AdvF\\Kzdproc.dll;C:\\AdvG\\Kzdproc.dll;C:\\AdvH\\Kzdproc.dll;C:\\AdvA\\msvcrt.dll;"
                        "C:\\AdvB\\msvcrt.dll;C:\\AdvC\\MSVCRT.DLL;");

    // A second run finds nothing more to remove there.
    M().console.clear();
    ASSERT_EQ(Run(args), 0);
    EXPECT_EQ(M().console.find("Removing Registry Value"), std::string::npos) << M().console;
}

}  // namespace
