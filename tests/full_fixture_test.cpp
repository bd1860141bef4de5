// The full footprint end to end on the simulated machine: a server after the
// suite's uninstaller ran badly (tests/scenarios/full), cleaned with
// "-l C:\clean.log -d -c", then "-r", then, after a restart, "-c" once more.
// Every item of the footprint must be gone and every look-alike intact, each
// checked by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

using Names = std::vector<std::string>;

const std::string kDir = std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/full";
const char* const kHotpak12 = "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31}";
const char* const kHotpak15 = "{9A4B7C21-3D5E-4F60-8172-93A4B5C6D7E8}";
const char* const kLog = "C:\\clean.log";

Names Lines(const std::string& text)
{
    Names lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Console lines that report something removed, killed or scheduled.
Names RemovalLines(const std::string& console)
{
    static const char* const kRemovals[] = {
        "Deleted file",        "Marked locked file",          "Removing Registry Key",
        "Removing Registry Value", "Removing registry value", "Removed ",
        "Killing process",     "Uninstalling",                "Removing directory",
        "Removing the contents of directory",
    };
    Names found;
    for (const std::string& line : Lines(console)) {
        for (const char* removal : kRemovals) {
            if (line.rfind(removal, 0) == 0) {
                found.push_back(line);
                break;
            }
        }
    }
    return found;
}

class FullFixtureTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        std::string error;
        ASSERT_TRUE(winsim::LoadScenario(M(), kDir, &scenario_, &error)) << error;
        // The two fix packages as the Windows Installer knows them: its msiexec
        // removes their Uninstall entries. (The scenario files cannot say so, and
        // Wine's msiexec knows neither: there they stay, in both runs.)
        M().processes.installedProducts = {kHotpak12, kHotpak15};
    }

    winsim::Scenario scenario_;
};

TEST_F(FullFixtureTest, TheFootprintFixtureHoldsTheRegistryFixtureWhole)
{
    winsim::Registry footprint, full;
    footprint.Import(ReadSource("tests/scenarios/footprint/registry.reg"));
    full.Import(ReadSource("tests/scenarios/full/registry.reg"));
    auto fullKeys = KeysWithValues(full);
    for (const auto& entry : KeysWithValues(footprint)) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(fullKeys.count(entry.first));
        for (const winsim::RegValue& value : entry.second->values) {
            SCOPED_TRACE(value.name);
            const winsim::RegValue* copy = full.GetValue(entry.first, value.name);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->type, value.type);
            EXPECT_EQ(copy->data, value.data);
        }
    }
}

TEST_F(FullFixtureTest, CleanupRemovesTheFootprintAndKeepsEveryLookAlike)
{
    winsim::Registry fixture;
    fixture.Import(ReadSource("tests/scenarios/full/registry.reg"));
    ASSERT_EQ(Run(scenario_.args), 0);

    // ---- the console, from the first heading to the last line
    const std::string console = winsim::TextModeBytes(M().console);
    const size_t heading = console.find("Removing WMI classes and deregistering COM objects");
    ASSERT_NE(heading, std::string::npos);
    EXPECT_EQ(console.substr(0, heading), "\r\n");
    EXPECT_EQ(console.substr(heading), ReadSource("tests/golden/full-cleanup.txt"));
    // The WMI run log and the repository as the run left them.
    EXPECT_EQ(M().files.Content("C:\\wmiclean.log"), ReadSource("tests/scenarios/full/expected/wmiclean.log"));
    EXPECT_EQ(M().com.Listing(), ReadSource("tests/scenarios/full/expected/wmi.txt"));

    // ---- registry: keys of the fixture that stay; every other one must be gone.
    const std::set<std::string> survivors = {
        // System keys the fixture sets for the paths.
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
        // Names that extend or shorten listed ones.
        Hklm("SOFTWARE\\Qarvex\\XQS Tools"),
        Hklm("SOFTWARE\\Qarvex\\XQ"),
        Hklm("SOFTWARE\\Brenmoor\\Deskreach"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\KbdHook55"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\MouHoo"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\XQ Services Monitor"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DSKRCTL.EXE.bak"),
        Hklm("SOFTWARE\\Classes\\XQSConsole"),
        Hklm("SOFTWARE\\Classes\\XQSConsole.Main.2"),
        Hklm("SOFTWARE\\Classes\\CLSID\\{6E1B3F52-0D4A-4C77-9E21-5B8A3C2D1E90}"),
        Hklm("SYSTEM\\CurrentControlSet\\Enum\\Vacant2"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName\\KZDMachineID2"),
        Hklm("SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C2\\0000"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\RAWMEM2"),
        // Uninstall entries of other products, and fix-package look-alikes.
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelliton Tools"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\XQSV10"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Headroom"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{2B3C4D5E-6F70-4812-9A3B-4C5D6E7F8091}"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5F0E9D8C-7B6A-4C5D-8E4F-3A2B1C0D9E8F}"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D1E2C44-0000-4000-8000-000000000001} /i x"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F}"),
        // Keys whose values the cleanup edits.
        Hklm("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E967-E325-11CE-BFC1-08002BE10318}"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\winmgmt"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
        Hklm("SOFTWARE\\Microsoft\\WBEM\\CIMOM"),
    };
    const std::string snmp = Hklm("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents");
    const std::string dlls = Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls");
    const std::string run = Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    const std::string env = Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
    // Values of surviving keys that go.
    const std::set<std::string> goneValues = {
        snmp + "|2",
        snmp + "|4",
        dlls + "|C:\\PROGRAM FILES\\XQS\\BIN\\KZDPROC.DLL",
        dlls + "|C:\\WINDOWS\\SYSTEM32\\MSVCRT.DLL",
        dlls + "|C:\\PROGRAM FILES\\FIELDMAP\\FMSL32.EXE",
        dlls + "|C:\\PROGRAM FILES\\FIELDMAP\\FMCAT.DLL",
        dlls + "|C:\\WINNT\\SYSTEM32\\MSVCP60.DLL",
        dlls + "|C:\\PROGRAM FILES\\FIELDMAP\\FMSSP.DLL",
        run + "|LIBSTART QVXSRVTW.DLL",
        run + "|SBUSMON",
        env + "|PLD_HOME",
        env + "|XQS_DRIVE",
        env + "|XQS_HOME",
        env + "|FMSL32PATH",
    };
    // List values that lose the suite's entries and are written back in lower case.
    const std::map<std::string, Names> rewritten = {
        {Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}") + "|UPPERFILTERS",
         {"mouclass"}},
        {Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}") + "|UPPERFILTERS",
         {"kbdclass", "kbdhooker"}},
        {Hklm("SYSTEM\\CurrentControlSet\\Services\\winmgmt") + "|DEPENDONSERVICE", {"rpcss"}},
        {Hklm("SOFTWARE\\Microsoft\\WBEM\\CIMOM") + "|AUTORECOVER MOFS",
         {"c:\\windows\\system32\\wbem\\cimwin32.mof", "c:\\program files\\backup\\backup.mof"}},
    };
    std::set<std::string> seen;
    size_t gone = 0;
    for (const auto& entry : KeysWithValues(fixture)) {
        const std::string& path = entry.first;
        SCOPED_TRACE(path);
        if (!survivors.count(path)) {
            EXPECT_FALSE(M().registry.Exists(path));
            gone++;
            continue;
        }
        seen.insert(path);
        ASSERT_TRUE(M().registry.Exists(path));
        for (const winsim::RegValue& value : entry.second->values) {
            std::string id = path + "|" + winsim::Upper(value.name);
            SCOPED_TRACE(value.name);
            const winsim::RegValue* now = M().registry.GetValue(path, value.name);
            if (goneValues.count(id)) {
                EXPECT_EQ(now, nullptr);
            } else if (rewritten.count(id)) {
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(M().registry.GetMultiString(path, value.name), rewritten.at(id));
            } else {
                // Untouched, byte for byte: the disk class's PartMgr keeps its letter case.
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(now->type, value.type);
                EXPECT_EQ(now->data, value.data);
            }
        }
    }
    EXPECT_EQ(seen.size(), survivors.size()) << "a listed survivor is not in the fixture";
    // The footprint's 133 keys (see the registry fixture's own test), the nine
    // legacy drivers' device keys and instance keys and their Enum subkeys.
    EXPECT_EQ(gone, 133u + 9u * 3u);
    EXPECT_FALSE(M().registry.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C2"));
    // Enum\Root was taken over: the Administrators group owns it now.
    EXPECT_EQ(winsim::EffectiveOwner(M().registry.Find("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root")),
              winsim::kAdministratorsSid);

    // ---- files: every entry of files.txt goes, but for the look-alikes and the
    // two files held open, which the next restart deletes.
    const std::set<std::string> keptFiles = {
        "C:\\Program Files\\XQ Services\\Data\\Busy.db",
        "C:\\windows\\system32\\drivers\\rawmemnt.sys",
        "C:\\SharedData\\Data.db",
        "C:\\SharedData\\Deep\\Keep.txt",
        "C:\\Program Files\\XQS2\\Keep.txt",
        "C:\\Agents\\XQS Tools\\Keep.exe",
        "C:\\Program Files\\Brenmoor\\Keep\\Keep.txt",
        "C:\\LOGS2\\Keep.log",
        "C:\\windows\\system32\\offpower.sys",
        "C:\\Tools\\kzdproc.dll",
        "C:\\windows\\system32\\drivers\\kbdhook.sys.bak",
        "C:\\windows\\system32\\drivers\\kzdipc.sys",
        "C:\\windows\\system32\\drivers\\SBUSNT.SYS.bak",
        "C:\\windows\\system32\\wbem\\mof\\good\\xqsevent2.mof",
    };
    size_t removedFiles = 0;
    for (const std::string& line : Lines(ReadSource("tests/scenarios/full/files.txt"))) {
        std::istringstream fields(line);
        std::string kind, attributes, path;
        fields >> kind >> attributes;
        std::getline(fields, path);
        if (kind != "file" && kind != "locked" && kind != "dir" && kind != "link")
            continue;
        path = path.substr(1, path.find(" => ") == std::string::npos ? std::string::npos : path.find(" => ") - 1);
        SCOPED_TRACE(path);
        EXPECT_EQ(M().files.Exists(path), keptFiles.count(path) == 1);
        removedFiles += keptFiles.count(path) == 0;
    }
    EXPECT_EQ(removedFiles, 50u - keptFiles.size());
    EXPECT_EQ(M().PendingFileRenames(),
              Names({"\\??\\C:\\Program Files\\XQ Services\\Data\\Busy.db", "",
                     "\\??\\C:\\windows\\system32\\drivers\\rawmemnt.sys", ""}));
    EXPECT_EQ(winsim::WatchedTree(M(), scenario_.watch), ReadSource("tests/scenarios/full/expected/tree.txt"));

    // ---- devices, services, processes, fix packages
    EXPECT_EQ(M().devices.Listing(),
              "ROOT\\LEGACY_KZDGRAB\\0001 kzdgrab\nROOT\\LEGACY_I2C2\\0000 I2C2\nROOT\\SYSTEM\\0000 System board\n");
    EXPECT_EQ(winsim::ServiceReport(M()), ReadSource("tests/scenarios/full/expected/services.txt"));
    EXPECT_EQ(winsim::ProcessReport(M()), ReadSource("tests/scenarios/full/expected/processes.txt"));
    ASSERT_EQ(M().processes.started.size(), 2u);
    EXPECT_EQ(M().processes.started[0].commandLine,
              std::string("msiexec.exe /X ") + kHotpak12 + " REBOOT=0 TEST=TRUE /qn");
    EXPECT_EQ(M().processes.started[1].commandLine,
              std::string("msiexec.exe /X ") + kHotpak15 + " REBOOT=0 TEST=TRUE /qn");
    EXPECT_EQ(M().messageBoxes.size(), 0u);
    EXPECT_EQ(M().OpenHandleCount(), M().OpenHandleCount(winsim::Handle::Module));
}

TEST_F(FullFixtureTest, RemovalThenASecondCleanupAfterTheRestartFindNothingMore)
{
    ASSERT_EQ(Run(scenario_.args), 0);
    const std::string registryAfter = M().registry.Export();
    const std::string filesAfter = M().files.Listing();

    // -r on the result: its device, keys and file are gone already.
    M().console.clear();
    ASSERT_EQ(Run({"-l", kLog, "-d", "-r"}), 0);
    EXPECT_EQ(RemovalLines(M().console), Names{}) << M().console;
    EXPECT_NE(M().console.find("\nUnable to find device I2C SCM entry"), std::string::npos) << M().console;
    EXPECT_EQ(M().registry.Export(), registryAfter);
    EXPECT_EQ(M().files.Listing(), filesAfter);
    Names log = LogMessages(kLog);
    EXPECT_TRUE(HasLine(log, "Successfully changed DACL"));
    EXPECT_FALSE(HasLine(log, "Failed to change permissions for LEGACY_I2C registry key"));

    // The restart deletes the two files held open. A second cleanup then finds
    // nothing to remove: the agent layer's directory is named only by its
    // registry key, which the first run removed, so the empty directories the
    // locked file kept are left for the administrator.
    M().Restart();
    EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQ Services\\Data\\Busy.db"));
    EXPECT_FALSE(M().files.Exists("C:\\windows\\system32\\drivers\\rawmemnt.sys"));
    // How README tells an administrator to confirm it: the preview plans nothing but
    // the DACL of Enum\Root, which every run grants again, and Windows' own services.
    M().console.clear();
    ASSERT_EQ(Run({"-n", "-c", "-r"}), 0);
    const std::string plan = M().console.substr(0, M().console.find("\nPlanned changes:"));
    size_t granted = 0;
    for (const std::string& line : Lines(plan)) {
        if (line == "replace DACL of MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root")
            granted++;
        else
            EXPECT_TRUE(line.empty() || line == "stop service snmp" || line == "start service snmp" ||
                        line == "stop service winmgmt" || line == "start service winmgmt")
                << line;
    }
    EXPECT_EQ(granted, 10u) << plan;
    M().console.clear();
    ASSERT_EQ(Run(scenario_.args), 0);
    EXPECT_EQ(RemovalLines(M().console), Names{}) << M().console;
    EXPECT_EQ(M().files.Listing("C:\\Program Files\\XQ Services"), "dir - C:\\Program Files\\XQ Services\\Data\n");
    // The WMI run finds none of the suite's objects (the mapper's view class is
    // deleted by name, which logs its lines whatever the outcome), and the
    // autorecover list holds nothing of the suite any more.
    const Names wmiLog = Lines(M().files.Content("C:\\wmiclean.log"));
    EXPECT_EQ(wmiLog, Names({"Starting Process", "Connected to namespace root\\QVXHW",
                             "Connected to namespace root\\fmnodes\\fmmapped", "Deleting class FmComponentView",
                             "Deleted class FmComponentView", "Connected to namespace root\\cimv2",
                             "Successful completion."}));
    EXPECT_EQ(M().com.Listing(), ReadSource("tests/scenarios/full/expected/wmi.txt"));
}

}  // namespace
