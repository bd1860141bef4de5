/*
 * Tests the registry cleanup against the footprint scenario on the simulated machine. One test
 * checks only the static tables of footprint_tables: their row counts, which rows repeat, and the
 * GUID shape of the class rows. The FootprintTest fixture loads the scenario into M() and marks
 * the two fix packages as installed. Its tests then run the cleanup and compare the surviving
 * keys, values and list values, the msiexec launches, the console against a golden transcript, and
 * a second run that must change nothing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "registry/environment.h"
#include "registry/filter_entries.h"
#include "registry/footprint.h"
#include "registry/footprint_tables.h"
#include "footprint_expectations.h"
#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

using Names = std::vector<std::string>;

const std::string kScenario = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/footprint";
// The product codes given to installedProducts, which must also appear in the two msiexec command
// lines in this order.
const char* const kHotpak12 = "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31}";
const char* const kHotpak15 = "{9A4B7C21-3D5E-4F60-8172-93A4B5C6D7E8}";
const char* const kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// These are given without a hive, so Hklm adds it when they are used as keys of the rewritten map.
const char* const kMouseClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}";
const char* const kKeyboardClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}";
const char* const kWinmgmt = "SYSTEM\\CurrentControlSet\\Services\\winmgmt";

std::string Upper(const std::string& text)
{
    return winsim::Upper(text);
}

// The braced identifier at the end of a key path.
std::string TrailingGuid(const std::string& path)
{
    // The search uses rfind, so the last brace wins and everything after it is kept, suffix
    // included: "Uninstall\\{X} /i x" gives "{X} /i x". A path without a brace gives "".
    size_t brace = path.rfind('{');
    return brace == std::string::npos ? "" : path.substr(brace);
}

TEST(FootprintTables, RowsAndTheirStatedEqualities)
{
    // These are assertions rather than expectations, so a table of the wrong size stops the test
    // before b(48) or a(82) can read past its end.
    ASSERT_EQ(kMachineKeyCount, 88u);
    ASSERT_EQ(kClassKeyCount, 48u);
    EXPECT_EQ(kSnmpAgentDataCount, 2u);
    EXPECT_EQ(kSharedDllNameCount, 25u);
    EXPECT_EQ(kProtectedKeyCount, 5u);

    // Repetitions, by row number as administrators read the lists (from 1).
    auto a = [](int row) { return std::string(kMachineKeys[row - 1]); };
    auto b = [](int row) { return std::string(kClassKeys[row - 1]); };
    // Each pair names two machine-table rows whose strings are identical.
    for (auto pair : {std::make_pair(32, 49), {33, 50}, {34, 52}, {35, 53}, {68, 76}, {80, 81}}) {
        SCOPED_TRACE(pair.first);
        EXPECT_EQ(a(pair.first), a(pair.second));
    }
    // Rows 5 and 40 differ only in letter case, so they match once both are upper-cased.
    EXPECT_NE(a(5), a(40));
    EXPECT_EQ(Upper(a(5)), Upper(a(40)));
    EXPECT_EQ(b(4), b(5));
    EXPECT_EQ(b(4), b(6));
    EXPECT_EQ(b(15), b(16));

    // The identifiers that appear in both tables.
    EXPECT_EQ(TrailingGuid(a(63)), TrailingGuid(b(7)));
    // Calling rfind with position 0 is a starts-with check: it returns 0 only if the string begins
    // with the prefix.
    EXPECT_EQ(a(63).rfind("SOFTWARE\\Microsoft\\MMC\\Snapins\\", 0), 0u);
    // Machine rows 79, 80 and 82 are class rows 27, 29 and 30 placed under SOFTWARE\Classes.
    for (auto pair : {std::make_pair(79, 27), {80, 29}, {82, 30}}) {
        SCOPED_TRACE(pair.first);
        EXPECT_EQ(a(pair.first), "SOFTWARE\\Classes\\" + b(pair.second));
    }
    EXPECT_EQ(b(48), "AppID\\" + TrailingGuid(b(21)));

    // Rows 1 to 30, 45 and 48 of the class table: braced GUIDs, 28 different ones.
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    std::set<std::string> identifiers;
    // The identified rows number 32 (1 to 30, plus 45 and 48). Removing duplicates takes out rows
    // 5 and 6 (equal to 4), row 16 (equal to 15) and row 48 (same GUID as 21). That leaves 28, so
    // no other GUID may repeat.
    for (int row = 1; row <= 48; row++) {
        SCOPED_TRACE(row);
        bool identified = row <= 30 || row == 45 || row == 48;
        std::string id = TrailingGuid(b(row));
        // For an unidentified row the trailing part is "" or a string that is not a GUID, and
        // either fails the match.
        EXPECT_EQ(identified, std::regex_match(id, guid)) << b(row);
        if (identified)
            identifiers.insert(id);
        else
            EXPECT_EQ(b(row).find('\\'), std::string::npos);
    }
    EXPECT_EQ(identifiers.size(), 28u);
    const char* prefixes[] = {"AppID\\", "CLSID\\", "TypeLib\\"};
    for (int row : {1, 2, 3, 48})
        EXPECT_EQ(b(row).rfind(prefixes[0], 0), 0u) << row;
    for (int row = 4; row <= 30; row++)
        EXPECT_EQ(b(row).rfind(prefixes[1], 0), 0u) << row;
    EXPECT_EQ(b(45).rfind(prefixes[2], 0), 0u);
}

// The footprint fixture with the two fix packages installed, as the Windows
// Installer would have them: its msiexec then removes their Uninstall entries.
class FootprintTest : public SimTest {
protected:
    // A fatal assertion here makes gtest skip the test body. installedProducts is set after the
    // scenario load, so the simulated msiexec can remove the Uninstall entries of both packages.
    void SetUp() override
    {
        SimTest::SetUp();
        winsim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(winsim::LoadScenario(M(), kScenario, &scenario, &error)) << error;
        args_ = scenario.args;
        M().processes.installedProducts = {kHotpak12, kHotpak15};
    }

    // The command line taken from the scenario, passed to each Run.
    Names args_;
};

TEST_F(FootprintTest, CleanupLeavesExactlyTheLookAlikes)
{
    // The fixture is imported again from its source file, so expected keys and values come from
    // the untouched fixture rather than the machine that Run changes.
    winsim::Registry fixture;
    fixture.Import(ReadSource("tests/scenarios/footprint/registry.reg"));
    ASSERT_EQ(Run(args_), 0);

    // Keys of the fixture that stay; every other one must be gone.
    const std::set<std::string>& survivors = FootprintSurvivingKeys();
    // Values of surviving keys that go.
    const std::set<std::string> goneValues = {
        Hklm("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents") + "|2",
        Hklm("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents") + "|4",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\PROGRAM FILES\\XQS\\BIN\\KZDPROC.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\WINDOWS\\SYSTEM32\\MSVCRT.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\PROGRAM FILES\\FIELDMAP\\FMSL32.EXE",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\PROGRAM FILES\\FIELDMAP\\FMCAT.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\WINNT\\SYSTEM32\\MSVCP60.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls") + "|C:\\PROGRAM FILES\\FIELDMAP\\FMSSP.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run") + "|LIBSTART QVXSRVTW.DLL",
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run") + "|SBUSMON",
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") + "|PLD_HOME",
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") + "|XQS_DRIVE",
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") + "|XQS_HOME",
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") + "|FMSL32PATH",
    };
    // List values that lose the suite's entries and are written back in lower case.
    const std::map<std::string, Names> rewritten = {
        {Hklm(kMouseClass) + "|UPPERFILTERS", {"mouclass"}},
        {Hklm(kKeyboardClass) + "|UPPERFILTERS", {"kbdclass", "kbdhooker"}},
        {Hklm(kWinmgmt) + "|DEPENDONSERVICE", {"rpcss"}},
    };

    size_t gone = 0;
    for (const auto& entry : KeysWithValues(fixture)) {
        const std::string& path = entry.first;
        SCOPED_TRACE(path);
        // Every fixture key not listed as a survivor must be gone from the machine, and it adds
        // one to the count checked below.
        if (!survivors.count(path)) {
            EXPECT_FALSE(M().registry.Exists(path));
            gone++;
            continue;
        }
        // This is an assertion because the value checks below read from this key.
        ASSERT_TRUE(M().registry.Exists(path));
        for (const winsim::RegValue& value : entry.second->values) {
            // Value names are upper-cased to match the ids in goneValues and rewritten:
            // "UpperFilters" becomes "...|UPPERFILTERS".
            std::string id = path + "|" + Upper(value.name);
            SCOPED_TRACE(value.name);
            const winsim::RegValue* now = M().registry.GetValue(path, value.name);
            // Each value of a surviving key falls into one case: deleted, rewritten as a list
            // without the suite's entries, or kept with the same type and bytes.
            if (goneValues.count(id)) {
                EXPECT_EQ(now, nullptr);
            } else if (rewritten.count(id)) {
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(M().registry.GetMultiString(path, value.name), rewritten.at(id));
            } else {
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(now->type, value.type);
                EXPECT_EQ(now->data, value.data);
            }
        }
    }
    // 81 machine keys (seven rows repeat), 42 class keys of their own, the trees
    // below three of them, five protected keys and the two fix packages.
    EXPECT_EQ(gone, 81u + 42u + 3u + 5u + 2u);

    // msiexec by its full path, once per fix package, each waited for.
    ASSERT_EQ(M().processes.started.size(), 2u);
    for (const winsim::StartedProcess& process : M().processes.started) {
        SCOPED_TRACE(process.commandLine);
        EXPECT_EQ(process.applicationName, "C:\\windows\\system32\\msiexec.exe");
        EXPECT_EQ(process.currentDirectory, "C:\\windows\\system32");
        EXPECT_EQ(process.creationFlags, DWORD(CREATE_NO_WINDOW));
        EXPECT_EQ(process.inheritHandles, FALSE);
        // cb is checked against the ANSI STARTUPINFOA, and applicationName against the full
        // msiexec path.
        EXPECT_EQ(process.cb, sizeof(STARTUPINFOA));
        EXPECT_TRUE(process.ended);
        EXPECT_EQ(process.exitCode, 0u);
    }
    EXPECT_EQ(M().processes.started[0].commandLine,
              std::string("msiexec.exe /X ") + kHotpak12 + " REBOOT=0 TEST=TRUE /qn");
    EXPECT_EQ(M().processes.started[1].commandLine,
              std::string("msiexec.exe /X ") + kHotpak15 + " REBOOT=0 TEST=TRUE /qn");
    // Only the setup API stays loaded, on purpose.
    EXPECT_EQ(M().OpenHandleCount(), M().OpenHandleCount(winsim::Handle::Module));
}

// The console of the registry steps on the fixture, in the cleanup's order.
std::string RegistryStepsConsole()
{
    // The steps are called directly, without Run, in the same order as the cleanup, and their
    // output is read from the current machine's console.
    RemoveHotpaks();
    RemoveRegistryFootprint();
    RemoveEnvironmentAndRunValues();
    RemoveFilterDriverEntries();
    RemoveBhDependency();
    return winsim::TextModeBytes(winsim::Current().console);
}

TEST_F(FootprintTest, RegistryStepsPrintTheGoldenTranscript)
{
    std::string golden = ReadSource("tests/golden/registry-steps.txt");
    ASSERT_FALSE(golden.empty()) << "tests/golden/registry-steps.txt missing";
    // The golden file holds the output after TextModeBytes, so the comparison uses the converted
    // bytes.
    EXPECT_EQ(RegistryStepsConsole(), golden);

    // Within the whole cleanup: the fix packages right after the stop step,
    // the rest at the end.
    std::string steps = winsim::Current().console;
    // Everything before this heading is the fix-package step's output, and the rest comes from the
    // later registry steps.
    size_t split = steps.find("\n\nRemoving any remaining Pelliton registry entries");
    ASSERT_NE(split, std::string::npos);
    // SetUp is called again to reload the scenario, so the full cleanup starts from the fixture
    // and not from the state the direct step calls left.
    SetUp();
    ASSERT_EQ(Run(args_), 0);
    std::string cleanup = M().console;
    size_t stopStep = cleanup.find("\nStopping Pelliton Services");
    ASSERT_NE(stopStep, std::string::npos);
    // The fix-package output must appear somewhere after the stop-services heading.
    EXPECT_NE(cleanup.find(steps.substr(0, split), stopStep), std::string::npos) << cleanup;
    // The legacy-driver step, earlier in the cleanup, has already taken the
    // drivers' service keys; the footprint then finds them gone.
    std::string tail;
    std::istringstream lines(steps.substr(split));
    // Lines for the nine driver service keys are dropped, because in a full run the legacy-driver
    // step has already removed those keys.
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, std::regex(R"(Removing Registry Key: SYSTEM\\CurrentControlSet\\Services\\)"
                                               R"((I2C|LM78|RAWMEM|KZDGrab|KZDSYSIN|KZDIPC|XQSHTTPD|WEBSRVX|KZDSERVER))")))
            tail += line + "\n";
    }
    // getline adds a "\n" to each line it keeps. If the console did not end in one, the last added
    // newline is removed so the tail can match the end exactly.
    if (!steps.empty() && steps.back() != '\n')
        tail.pop_back();
    ASSERT_GE(cleanup.size(), tail.size());
    // The rest of the registry steps must be the exact end of the full cleanup's console.
    EXPECT_EQ(cleanup.substr(cleanup.size() - tail.size()), tail);
}

TEST_F(FootprintTest, SecondCleanupRemovesNothingAndPrintsOnlyHeadings)
{
    ASSERT_EQ(Run(args_), 0);
    // This snapshot of the registry after the first run must equal the state after the second run.
    std::string after = M().registry.Export();
    // The console is cleared so the comparison below sees only the second run's output.
    M().console.clear();
    EnableLogs(true, false);
    ASSERT_EQ(Run(args_), 0);
    EXPECT_EQ(M().console,
              std::string(kEmptyWmiAndStopConsole) + "\n\nRemoving Hotpaks" + kNoLegacyDevicesConsole +
              "\n\nRBX does not appear to be installed. Cleaning up RBX shared files"
              "\n\nRemoving any remaining Pelliton files"
              "\n\nRemoving any remaining Pelliton registry entries"
              "\n\nRemoving the remote control mouse and keyboard filter registry entries");
    EXPECT_EQ(M().registry.Export(), after);
    EXPECT_EQ(M().processes.started.size(), 2u);
    // The list steps still report success for each row: the entries are not there.
    std::vector<std::string> log = LogMessages();
    // These log lines appear even when the entries are already absent, so the steps report success
    // on an empty list.
    EXPECT_TRUE(HasLine(log, "Removed the KbdHook entry from the UpperFilters value"));
    EXPECT_TRUE(HasLine(log, "Removed the bh entry from the WINMGMT dependsonservice registry value"));
    // None of the log lines may report removing a registry key or value.
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Removing Registry"), std::string::npos) << line;
}

}  // namespace
