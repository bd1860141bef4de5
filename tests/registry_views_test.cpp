// 64-bit Windows: a 64-bit program cleans both registry views and both system
// folders; a 32-bit program there sees one of each and says so; 32-bit Windows
// is as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "files/install_locations.h"
#include "files/leftover_files.h"
#include "platform/wow64.h"
#include "wmi/autorecover.h"
#include "registry/registry_keys.h"
#include "footprint_expectations.h"
#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kHotpak12 = "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31}";
const char* const kHotpak15 = "{9A4B7C21-3D5E-4F60-8172-93A4B5C6D7E8}";

// An HKLM path (upper-cased, "HKEY_LOCAL_MACHINE\...") as it lies in the 32-bit view.
std::string InView32(const std::string& path)
{
    const std::string software = "HKEY_LOCAL_MACHINE\\SOFTWARE\\";
    const std::string classes = software + "CLASSES\\";
    std::string upper = winsim::Upper(path);
    if (upper.rfind(classes, 0) == 0)
        return classes + "WOW6432NODE\\" + upper.substr(classes.size());
    if (upper.rfind(software, 0) == 0)
        return software + "WOW6432NODE\\" + upper.substr(software.size());
    return upper;
}

// The fixture's .reg text with every key below SOFTWARE moved into the 32-bit view;
// the system folders stay in the 64-bit view, where the machine keeps them.
std::string FixtureInView32(const std::string& reg)
{
    std::istringstream in(reg);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const std::string key = "[HKEY_LOCAL_MACHINE\\";
        if (line.rfind(key, 0) == 0 && line != "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]" &&
            line.find("\\Shell Folders]") == std::string::npos)
            line = "[" + InView32(line.substr(1, line.size() - 2)) + "]";
        out += line + "\n";
    }
    return out;
}

const std::set<std::string>& GoneValues()
{
    static const std::set<std::string> gone = {
        "SNMP\\PARAMETERS\\EXTENSIONAGENTS|2",
        "SNMP\\PARAMETERS\\EXTENSIONAGENTS|4",
        "SHAREDDLLS|C:\\PROGRAM FILES\\XQS\\BIN\\KZDPROC.DLL",
        "SHAREDDLLS|C:\\WINDOWS\\SYSTEM32\\MSVCRT.DLL",
        "SHAREDDLLS|C:\\PROGRAM FILES\\FIELDMAP\\FMSL32.EXE",
        "SHAREDDLLS|C:\\PROGRAM FILES\\FIELDMAP\\FMCAT.DLL",
        "SHAREDDLLS|C:\\WINNT\\SYSTEM32\\MSVCP60.DLL",
        "SHAREDDLLS|C:\\PROGRAM FILES\\FIELDMAP\\FMSSP.DLL",
        "RUN|LIBSTART QVXSRVTW.DLL",
        "RUN|SBUSMON",
        "ENVIRONMENT|PLD_HOME",
        "ENVIRONMENT|XQS_DRIVE",
        "ENVIRONMENT|XQS_HOME",
        "ENVIRONMENT|FMSL32PATH",
        // The list values lose entries and are rewritten; checked on their own.
        "{4D36E96F-E325-11CE-BFC1-08002BE10318}|UPPERFILTERS",
        "{4D36E96B-E325-11CE-BFC1-08002BE10318}|UPPERFILTERS",
        "WINMGMT|DEPENDONSERVICE",
    };
    return gone;
}

// Whether the value of a key goes: matched by the key's last component(s) and the value's name.
bool ValueGoes(const std::string& keyPath, const std::string& valueName)
{
    for (const std::string& id : GoneValues()) {
        size_t bar = id.find('|');
        std::string tail = "\\" + id.substr(0, bar);
        if (keyPath.size() >= tail.size() && keyPath.compare(keyPath.size() - tail.size(), tail.size(), tail) == 0 &&
            winsim::Upper(valueName) == id.substr(bar + 1))
            return true;
    }
    return false;
}

class RegistryViewsTest : public SimTest {
protected:
    // A 64-bit Windows machine holding the footprint fixture in the chosen views.
    void Arrange(bool in64, bool in32, bool program32 = false)
    {
        M().MakeWindows64(program32);
        winsim::Scenario scenario;
        std::string error;
        ASSERT_TRUE(winsim::ApplyFileList(M(), ReadSource("tests/scenarios/footprint/files.txt"), &scenario, &error))
            << error;
        std::string reg = ReadSource("tests/scenarios/footprint/registry.reg");
        ASSERT_FALSE(reg.empty());
        if (in64) {
            M().registry.Import(reg);
            fixture64_.Import(reg);
        }
        if (in32) {
            M().registry.Import(FixtureInView32(reg));
            fixture32_.Import(FixtureInView32(reg));
        }
        M().processes.installedProducts = {kHotpak12, kHotpak15};
    }

    // Every key of a placed fixture is gone unless it is a survivor; survivors keep their values.
    void ExpectOnlyLookAlikesLeft(winsim::Registry& fixture, bool view32)
    {
        size_t survivors = 0;
        for (const auto& entry : KeysWithValues(fixture)) {
            const std::string& path = entry.first;
            SCOPED_TRACE(path);
            bool survives = false;
            for (const std::string& s : FootprintSurvivingKeys())
                survives = survives || (view32 ? InView32(s) : s) == path || s == path;
            if (!survives) {
                EXPECT_FALSE(M().registry.Exists(path));
                continue;
            }
            survivors++;
            ASSERT_TRUE(M().registry.Exists(path));
            for (const winsim::RegValue& value : entry.second->values) {
                SCOPED_TRACE(value.name);
                const winsim::RegValue* now = M().registry.GetValue(path, value.name);
                if (ValueGoes(path, value.name)) {
                    if (path.find("UPPERFILTERS") == std::string::npos && winsim::Upper(value.name) != "UPPERFILTERS" &&
                        winsim::Upper(value.name) != "DEPENDONSERVICE")
                        EXPECT_EQ(now, nullptr);
                    continue;
                }
                ASSERT_NE(now, nullptr);
                EXPECT_EQ(now->data, value.data);
            }
        }
        EXPECT_GT(survivors, 10u);
    }

    winsim::Registry fixture64_;
    winsim::Registry fixture32_;
};

TEST_F(RegistryViewsTest, FootprintGoesFromEachViewAndEveryLookAlikeStays)
{
    struct Case {
        const char* label;
        bool in64;
        bool in32;
    };
    const Case cases[] = {
        {"64-bit view", true, false},
        {"32-bit view", false, true},
        {"both views", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        Arrange(c.in64, c.in32);
        ASSERT_EQ(Run({"-c"}), 0);
        if (c.in64)
            ExpectOnlyLookAlikesLeft(fixture64_, false);
        if (c.in32)
            ExpectOnlyLookAlikesLeft(fixture32_, true);
        // The shared list values lose the suite's entries once.
        EXPECT_EQ(M().registry.GetMultiString(Hklm("SYSTEM\\CurrentControlSet\\Services\\winmgmt"), "DependOnService"),
                  Lines{"rpcss"});
        // Each fix package uninstalled once, whichever view held it.
        ASSERT_EQ(M().processes.started.size(), 2u);
        EXPECT_NE(M().processes.started[0].commandLine.find(kHotpak12), std::string::npos);
        EXPECT_NE(M().processes.started[1].commandLine.find(kHotpak15), std::string::npos);

        // A line about the 32-bit view names the key as Windows shows it.
        const std::string& console = M().console;
        const char* lines32[] = {
            "\nRemoving Registry Key: SOFTWARE\\WOW6432Node\\Qarvex\\XQS\n",
            "\nRemoving Registry Key: SOFTWARE\\Classes\\WOW6432Node\\CLSID\\",
            "\nRemoving Registry Key: WOW6432Node\\XQSConsole.Main\n",
            "\nRemoving registry value SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\sbusmon\n",
        };
        for (const char* line : lines32)
            EXPECT_EQ(console.find(line) != std::string::npos, c.in32) << line;
        EXPECT_EQ(console.find("\nRemoving Registry Key: SOFTWARE\\Qarvex\\XQS\n") != std::string::npos, c.in64);
        // Shared keys are removed in the first pass only, under their own name.
        EXPECT_NE(console.find("\nRemoving Registry Key: SYSTEM\\CurrentControlSet\\Services\\Offpower"),
                  std::string::npos);
        EXPECT_EQ(console.find("WOW6432Node\\SYSTEM"), std::string::npos);
        EXPECT_EQ(console.find("This is a 64-bit system"), std::string::npos);
        EXPECT_EQ(M().OpenHandleCount(), M().OpenHandleCount(winsim::Handle::Module));
    }
}

// A key shared by both views is the first pass's: one that pass failed to delete
// is not tried again in the 32-bit pass.
TEST_F(RegistryViewsTest, SharedKeysFailedInTheFirstPassAreNotRetried)
{
    Arrange(true, true);
    const std::string key = Hklm("SYSTEM\\CurrentControlSet\\Services\\PSUWATCH");
    ASSERT_TRUE(M().registry.Exists(key));
    M().FailCall("NtDeleteKey", 0xC0000022, "PSUWATCH", 1);  // STATUS_ACCESS_DENIED
    ASSERT_EQ(Run({"-l", kTestLog, "-d", "-c"}), 0);
    EXPECT_TRUE(M().registry.Exists(key));
    EXPECT_EQ(M().console.find("Removing Registry Key: SYSTEM\\CurrentControlSet\\Services\\PSUWATCH"),
              std::string::npos);
    std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Failed to delete the registry key SYSTEM\\CurrentControlSet\\Services\\PSUWATCH"),
              1);
}

// The changes of the run report that succeeded, as "<action> <target>".
Lines SucceededChanges(const std::string& report)
{
    static const std::regex kChange("\"record\":\"change\".*\"action\":(\"[^\"]*\"),\"target\":(\"(?:[^\"\\\\]|\\\\.)*\")"
                                    ".*\"succeeded\":true");
    Lines changes;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, kChange))
            changes.push_back(match[1].str() + " " + match[2].str());
    }
    return changes;
}

// The preview walks the 32-bit view's trees key by key as the run does: it names
// each change of the run once, and the walk ends although nothing is deleted.
TEST_F(RegistryViewsTest, PreviewOnBothViewsNamesExactlyTheChangesOfTheRun)
{
    // Each fix package in one view, as an installer leaves it: a preview, which runs
    // no uninstaller, would otherwise meet one entry again in the other view.
    auto arrange = [this] {
        Arrange(true, true);
        const std::string uninstall = Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
        M().registry.Delete(uninstall + kHotpak12);
        M().registry.Delete(InView32(uninstall + kHotpak15));
    };
    arrange();
    std::string before = M().registry.Export();
    ASSERT_EQ(Run({"-n", "-j", "C:\\plan.jsonl", "-c"}), 0);
    EXPECT_EQ(M().registry.Export(), before);
    Lines planned = SucceededChanges(M().files.Content("C:\\plan.jsonl"));

    SetUp();
    arrange();
    ASSERT_EQ(Run({"-j", "C:\\run.jsonl", "-c"}), 0);
    Lines made = SucceededChanges(M().files.Content("C:\\run.jsonl"));
    EXPECT_GT(made.size(), 100u);
    EXPECT_EQ(planned, made);
    // One change for each table key's tree, in either view.
    EXPECT_NE(std::find(made.begin(), made.end(), "\"delete key\" \"HKLM\\\\SOFTWARE\\\\WOW6432Node\\\\Qarvex\\\\XQS\""),
              made.end());
    EXPECT_EQ(std::find(made.begin(), made.end(),
                        "\"delete key\" \"HKLM\\\\SOFTWARE\\\\WOW6432Node\\\\Qarvex\\\\XQS\\\\4.20\""),
              made.end());
}

TEST_F(RegistryViewsTest, ThirtyTwoBitProgramWarnsFirstAndCleansOnlyItsOwnView)
{
    Arrange(true, true, true);
    EnableLogs(true, false);
    ASSERT_EQ(Run({"-c", "-r"}), 0);
    const std::string warning =
        "This is a 64-bit system: Pellsweep64.exe removes what this 32-bit program cannot see "
        "(the 64-bit registry view, system32 and its drivers)";
    EXPECT_EQ(M().console.rfind("\n" + warning + "\nRemoving WMI classes", 0), 0u) << M().console.substr(0, 300);
    // Once per run, before the first action.
    EXPECT_EQ(M().console.find(warning, 2), std::string::npos);
    Lines log = LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], warning);
    // WOW64 redirects it into the 32-bit view, which it names as its own.
    ExpectOnlyLookAlikesLeft(fixture32_, true);
    EXPECT_TRUE(M().registry.Exists(Hklm("SOFTWARE\\Qarvex\\XQS")));
    EXPECT_NE(M().console.find("\nRemoving Registry Key: SOFTWARE\\Qarvex\\XQS\n"), std::string::npos);
    EXPECT_EQ(M().console.find("WOW6432Node"), std::string::npos);
}

TEST_F(RegistryViewsTest, ThirtyTwoBitWindowsHasOneViewAndNoWarning)
{
    // The default machine: the view flags are ignored, SysWOW64 does not exist.
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::LoadScenario(M(), std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/footprint", &scenario,
                                     &error))
        << error;
    EXPECT_FALSE(IsWow64Program());
    EXPECT_FALSE(SeesBothViews());
    RegistryViews views = GetRegistryViews();
    EXPECT_EQ(views.count, 1u);
    EXPECT_EQ(views.view[0], 0u);
    ASSERT_EQ(Run(scenario.args), 0);
    EXPECT_EQ(M().console.find("WOW6432Node"), std::string::npos);
    EXPECT_EQ(M().console.find("This is a 64-bit system"), std::string::npos);
}

TEST(RegistryViewNames, KeysOfThe32BitViewAreNamedAsWindowsShowsThem)
{
    winsim::Reset();
    struct Case {
        HKEY root;
        const char* path;
        REGSAM view;
        const char* shown;
        bool viewed;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\XQS", KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node\\Qarvex\\XQS", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\", KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node\\Qarvex\\", true},
        {HKEY_LOCAL_MACHINE, "Software\\Brenmoor", KEY_WOW64_32KEY, "Software\\WOW6432Node\\Brenmoor", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\", KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node\\", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{1}", KEY_WOW64_32KEY,
         "SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{1}", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\ClassesX\\a", KEY_WOW64_32KEY, "SOFTWARE\\WOW6432Node\\ClassesX\\a", true},
        {HKEY_LOCAL_MACHINE, "SOFTWAREX\\a", KEY_WOW64_32KEY, "SOFTWAREX\\a", false},
        {HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LM78", KEY_WOW64_32KEY,
         "SYSTEM\\CurrentControlSet\\Services\\LM78", false},
        {HKEY_CLASSES_ROOT, "XQSConsole.Main", KEY_WOW64_32KEY, "WOW6432Node\\XQSConsole.Main", true},
        {HKEY_CLASSES_ROOT, "", KEY_WOW64_32KEY, "WOW6432Node\\", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\XQS", KEY_WOW64_64KEY, "SOFTWARE\\Qarvex\\XQS", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\XQS", 0, "SOFTWARE\\Qarvex\\XQS", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char shown[256] = "poison";
        ASSERT_TRUE(ViewKeyPath(c.root, c.path, c.view, shown));
        EXPECT_STREQ(shown, c.shown);
        EXPECT_EQ(IsViewedKey(c.root, c.path), c.viewed);
    }
}

TEST_F(RegistryViewsTest, TreeInThe32BitViewIsDeletedKeyByKeyAndItsTwinStays)
{
    M().MakeWindows64();
    EnableLogs(true, true);
    for (const char* view : {"SOFTWARE\\", "SOFTWARE\\Wow6432Node\\"}) {
        M().registry.SetString(Hklm(std::string(view) + "Qarvex\\XQS\\4.20\\Deep"), "v", "x");
        M().registry.SetString(Hklm(std::string(view) + "Qarvex\\XQS\\Other"), "v", "x");
    }
    EXPECT_EQ(DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\", "XQS", KEY_WOW64_32KEY), 0);
    EXPECT_FALSE(M().registry.Exists(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS")));
    EXPECT_TRUE(M().registry.Exists(Hklm("SOFTWARE\\Wow6432Node\\Qarvex")));
    EXPECT_TRUE(M().registry.Exists(Hklm("SOFTWARE\\Qarvex\\XQS\\4.20\\Deep")));
    // Gone now: the failure names the key of the 32-bit view.
    EXPECT_EQ(DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\", "XQS", KEY_WOW64_32KEY), -1);
    EXPECT_TRUE(HasLine(LogMessages(), "Failed to delete the registry key SOFTWARE\\WOW6432Node\\Qarvex\\XQS"));

    // Without NtDeleteKey no key can be deleted; the key stays.
    M().missingEntryPoints.insert("NTDLL.DLL!NtDeleteKey");
    M().registry.SetString(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS\\4.20"), "v", "x");
    EXPECT_EQ(DeleteRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\", "XQS", KEY_WOW64_32KEY), -1);
    EXPECT_TRUE(M().registry.Exists(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS\\4.20")));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

TEST_F(RegistryViewsTest, BothProgramFoldersAndTheThirtyTwoBitSystemFolder)
{
    M().MakeWindows64();
    EnableLogs(true, true);
    winsim::FileSystem& f = M().files;
    const char* removed[] = {
        "C:\\Program Files\\XQS\\a.txt",
        "C:\\Program Files (x86)\\Pelliton\\c.txt",
        "C:\\Program Files (x86)\\Brenmoor\\Deskreach\\d.txt",
        "D:\\Agents32\\XQS\\e.txt",
        "C:\\LOGS\\f.txt",
        "C:\\WINDOWS\\SysWOW64\\kzdproc.dll",
        "C:\\WINDOWS\\SysWOW64\\wbem\\mof\\good\\xqsevent.mof",
        "C:\\WINDOWS\\system32\\drivers\\kbdhook.sys",
        "C:\\WINDOWS\\system32\\kzdproc.dll",
    };
    const char* kept[] = {
        // The 32-bit view records the agent layer elsewhere: its default folder stays.
        "C:\\Program Files (x86)\\XQS\\b.txt",
        "C:\\Program Files (x86)\\XQS2\\g.txt",
        "C:\\Program Files (x86)\\Brenmoor\\Other\\h.txt",
        // Kernel drivers are 64-bit: the 32-bit system folder holds none of the suite's.
        "C:\\WINDOWS\\SysWOW64\\drivers\\kbdhook.sys",
        "C:\\WINDOWS\\SysWOW64\\kzdproc2.dll",
    };
    for (const char* path : removed)
        f.AddFile(path);
    for (const char* path : kept)
        f.AddFile(path);
    // The 32-bit view records the agent layer elsewhere; the management product is not recorded there.
    M().registry.SetString(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS"), "Version", "4.20");
    M().registry.SetString(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS\\4.20"), "XQSPath", "D:\\Agents32\\XQS");

    RemoveInstallDirectories();
    RemoveLeftoverFiles();
    for (const char* path : removed)
        EXPECT_FALSE(f.Exists(path)) << path;
    for (const char* path : kept)
        EXPECT_TRUE(f.Exists(path)) << path;
    EXPECT_FALSE(f.Exists("D:\\Agents32\\XQS"));
    EXPECT_TRUE(f.Exists("C:\\Program Files (x86)"));

    Lines log = LogMessages();
    EXPECT_TRUE(HasLine(log, "Could not find the XQS path in the registry. Assuming path is SYS_DRIVE\\Program Files\\XQS"));
    EXPECT_FALSE(HasLine(log, "Could not find the XQS path under SOFTWARE\\WOW6432Node. Assuming path is "
                              "SYS_DRIVE\\Program Files (x86)\\XQS"));
    EXPECT_TRUE(HasLine(log, "Could not find the Pelliton path under SOFTWARE\\WOW6432Node. Assuming path is "
                             "SYS_DRIVE\\Program Files (x86)\\Pelliton"));
    EXPECT_TRUE(HasLine(log, "Failed to open Pelliton Registry Key SOFTWARE\\WOW6432Node\\Brenmoor\\Pelliton\\CurrentVersion\\"));
    EXPECT_TRUE(HasLine(log, "Deleted file C:\\WINDOWS\\SysWOW64\\kzdproc.dll"));
    // The log directory and the Start-menu folders are the same in both views: removed once.
    size_t logsMissing = 0;
    for (const std::string& line : log)
        logsMissing += line == "RecursiveDelete is unable to find the directory C:\\LOGS";
    EXPECT_EQ(logsMissing, 0u);
    size_t startMenu = 0;
    for (const std::string& line : log)
        startMenu += line.find("Start Menu\\Programs\\Pelliton Agent") != std::string::npos &&
                     line.find("unable to find") != std::string::npos;
    EXPECT_EQ(startMenu, 1u);
}

TEST_F(RegistryViewsTest, AutorecoverListOfEachViewLosesTheSuiteEntriesOfEitherView)
{
    M().MakeWindows64();
    const std::string cimom64 = Hklm("SOFTWARE\\Microsoft\\WBEM\\CIMOM");
    const std::string cimom32 = Hklm("SOFTWARE\\Wow6432Node\\Microsoft\\WBEM\\CIMOM");
    const Lines list = {"c:\\agents32\\xqs\\a.mof", "c:\\program files\\xqs\\b.mof", "c:\\tools\\hwbios.mof",
                        "c:\\tools\\kept.mof"};
    // Only the 32-bit view records the agent layer; the list is in both views.
    M().registry.SetString(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS"), "Version", "4.2");
    M().registry.SetString(Hklm("SOFTWARE\\Wow6432Node\\Qarvex\\XQS\\4.2"), "XQSPath", "C:\\Agents32\\XQS");
    M().registry.SetMultiString(cimom64, "Autorecover MOFs", list);
    M().registry.SetMultiString(cimom32, "Autorecover MOFs", list);
    EXPECT_EQ(RemoveAutorecoverEntries(), 1);
    const Lines left = {"c:\\program files\\xqs\\b.mof", "c:\\tools\\kept.mof"};
    EXPECT_EQ(M().registry.GetMultiString(cimom64, "Autorecover MOFs"), left);
    EXPECT_EQ(M().registry.GetMultiString(cimom32, "Autorecover MOFs"), left);

    // No view records the agent layer: only the suite's file names go.
    SetUp();
    M().MakeWindows64();
    M().registry.SetMultiString(cimom64, "Autorecover MOFs", list);
    EXPECT_EQ(RemoveAutorecoverEntries(), 1);
    EXPECT_EQ(M().registry.GetMultiString(cimom64, "Autorecover MOFs"),
              (Lines{"c:\\agents32\\xqs\\a.mof", "c:\\program files\\xqs\\b.mof", "c:\\tools\\kept.mof"}));
}

TEST_F(RegistryViewsTest, ThirtyTwoBitProgramCannotRemoveDevices)
{
    M().MakeWindows64(true);
    M().devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C");
    EnableLogs(true, true);
    ASSERT_EQ(Run({"-r"}), 0);
    // The class installer refuses it (ERROR_IN_WOW64): the device stays for Pellsweep64.exe.
    EXPECT_TRUE(M().devices.removed.empty());
    EXPECT_NE(M().devices.FindById("ROOT\\LEGACY_I2C\\0000"), nullptr);
}

}  // namespace
