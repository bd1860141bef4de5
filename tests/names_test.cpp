// Names as Windows stores them: registry names, process image names and list
// entries outside the code page, which the A calls would hand back best-fit
// (Ωther -> Other) or as '?' (日本 -> ??). Every name is UTF-8 here, as winsim keeps it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "registry/environment.h"
#include "registry/registry_keys.h"
#include "restore_script.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kSharedDlls = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
const char* const kMouse = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}";
const char* const kWinmgmt = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\winmgmt";
const char* const kHotpak = "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31}";

const std::string kOmega = "\xCE\xA9";             // Ω: best fit O
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本: ?? in the code page
const std::string kFullwidthHttpd = "\xEF\xBD\x88\xEF\xBD\x94\xEF\xBD\x94\xEF\xBD\x90\xEF\xBD\x84.exe";  // ｈｔｔｐｄ.exe

// Every key and value below HKLM with its exact name, type and data.
std::set<std::string> RegistryState(const winsim::RegKeyNode* node)
{
    std::set<std::string> state = {node->Path()};
    for (const winsim::RegValue& value : node->values) {
        if (value.name != "PendingFileRenameOperations")
            state.insert(node->Path() + " | " + value.name + " | " + std::to_string(value.type) + " | " +
                         std::string(value.data.begin(), value.data.end()));
    }
    for (const auto& child : node->subkeys) {
        std::set<std::string> below = RegistryState(child.second.get());
        state.insert(below.begin(), below.end());
    }
    return state;
}

class NamesTest : public SimTest {
protected:
    void StartWindowsServices()
    {
        M().services.Add("snmp", SERVICE_RUNNING);
        M().services.Find("winmgmt")->state = SERVICE_RUNNING;
    }
    void ExpectWindowsServicesRunning()
    {
        EXPECT_EQ(M().services.Find("snmp")->state, DWORD(SERVICE_RUNNING));
        EXPECT_EQ(M().services.Find("winmgmt")->state, DWORD(SERVICE_RUNNING));
    }
};

// A localized product's Uninstall entry, or a shared DLL of another product under such
// a path, no longer stops the cleanup: both walks end, and Windows' services start again.
TEST_F(NamesTest, AnEntryNamedOutsideTheCodePageEndsItsWalk)
{
    for (const char* options : {"-n", "-b"}) {
        SCOPED_TRACE(options);
        winsim::Reset();
        StartWindowsServices();
        winsim::Registry& r = M().registry;
        r.SetString(std::string(kUninstall) + "\\" + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E App", "DisplayName", "x");
        r.SetString(std::string(kUninstall) + "\\" + kHotpak, "DisplayName", "Qarvex Pelliton Hotpak 1");
        r.SetDword(kSharedDlls, "C:\\" + kOmega + "ther\\other.dll", 1);
        r.SetDword(kSharedDlls, "C:\\Tools\\Fmcore.dll", 1);
        M().processes.installedProducts = {kHotpak};
        std::vector<std::string> args = {options};
        if (std::string(options) == "-b")
            args.push_back("C:\\bundle");
        args.push_back("-c");
        ASSERT_EQ(Run(args), 0);
        bool preview = std::string(options) == "-n";
        EXPECT_TRUE(r.Exists(std::string(kUninstall) + "\\" + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E App"));
        EXPECT_TRUE(r.HasValue(kSharedDlls, "C:\\" + kOmega + "ther\\other.dll"));
        EXPECT_EQ(r.HasValue(kSharedDlls, "C:\\Tools\\Fmcore.dll"), preview);
        // The fix package after it in the walk is still uninstalled.
        if (preview)
            EXPECT_NE(M().console.find("run msiexec.exe /X " + std::string(kHotpak)), std::string::npos) << M().console;
        EXPECT_EQ(r.Exists(std::string(kUninstall) + "\\" + kHotpak), preview);
        if (!preview)
            ExpectWindowsServicesRunning();
    }
}

// Other products' filters and dependencies keep every character; only the suite's entries go.
TEST_F(NamesTest, ListEntriesOutsideTheCodePageKeepEveryCharacter)
{
    winsim::Registry& r = M().registry;
    r.SetMultiString(kMouse, "UpperFilters", {"mouclass", kOmega + "filter", kNihon + "flt", "mouhook"});
    r.SetMultiString(kWinmgmt, "DependOnService", {"RPCSS", "BH", kOmega + "svc"});
    ASSERT_EQ(Run({"-e", "-c"}), 0);
    EXPECT_EQ(r.GetMultiString(kMouse, "UpperFilters"), (Lines{"mouclass", kOmega + "filter", kNihon + "flt"}));
    // Lower-cased as the code page's rule says: Ω is outside it and stays as it is.
    EXPECT_EQ(r.GetMultiString(kWinmgmt, "DependOnService"), (Lines{"rpcss", kOmega + "svc"}));
}

// A fullwidth look-alike is another program: only the real httpd.exe is ended.
TEST_F(NamesTest, AProcessIsEndedOnlyByItsOwnName)
{
    DWORD lookAlike = M().processes.AddProcess(kFullwidthHttpd).id;
    DWORD httpd = M().processes.AddProcess("httpd.exe").id;
    ASSERT_EQ(Run({"-c"}), 0);
    EXPECT_TRUE(M().processes.FindProcess(lookAlike)->running);
    EXPECT_FALSE(M().processes.FindProcess(httpd)->running);
    size_t first = M().console.find("Killing process httpd.exe");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(M().console.find("Killing process httpd.exe", first + 1), std::string::npos) << M().console;
}

// Names that the code page spells alike, below the suite's keys: -b backs each up by its
// own name, the cleanup removes them, and restore.cmd puts back the registry as it was.
TEST_F(NamesTest, TheBundlePutsBackNamesOutsideTheCodePageExactly)
{
    for (bool windows64 : {false, true}) {
        SCOPED_TRACE(windows64 ? "the 32-bit view of 64-bit Windows" : "32-bit Windows");
        winsim::Reset();
        if (windows64)
            M().MakeWindows64();
        std::string software = windows64 ? "HKLM\\SOFTWARE\\Wow6432Node" : "HKLM\\SOFTWARE";
        winsim::Registry& r = M().registry;
        std::string xqs = software + "\\Qarvex\\XQS";
        r.SetString(xqs, "Omega", "latin");
        r.SetString(xqs, kOmega + "mega", "greek");
        r.SetString(xqs, "??", "questions");
        r.SetString(xqs, kNihon, kNihon);
        r.SetString(xqs + "\\Omega", "v", "latin key");
        r.SetString(xqs + "\\" + kOmega + "mega", "v", "greek key");
        r.SetString(software + "\\Qarvex\\Headroom Planner\\??", "v", "questions key");
        r.SetString(software + "\\Qarvex\\Headroom Planner\\" + kNihon, kNihon, "nihon key");
        r.SetMultiString(kWinmgmt, "DependOnService", {"RPCSS", "BH", kOmega + "svc"});
        std::set<std::string> before = RegistryState(r.Root());

        ASSERT_EQ(Run({"-e", "-b", "C:\\bundle", "-j", "C:\\run.jsonl", "-c"}), 0);
        EXPECT_FALSE(r.Exists(xqs));
        EXPECT_FALSE(r.Exists(software + "\\Qarvex\\Headroom Planner"));
        EXPECT_EQ(M().files.Content("C:\\bundle\\manifest.txt").find("not removed"), std::string::npos);
        // One change for the table key's whole tree, in either view; the bundle holds each key below it by its own name.
        std::string report = M().files.Content("C:\\run.jsonl");
        std::string shown = windows64 ? "HKLM\\\\SOFTWARE\\\\WOW6432Node" : "HKLM\\\\SOFTWARE";
        EXPECT_NE(report.find("\"action\":\"delete key\",\"target\":\"" + shown + "\\\\Qarvex\\\\Headroom Planner\""),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("Headroom Planner\\\\" + kNihon + "\""), std::string::npos) << report;

        RunRestoreScript(M(), "C:\\bundle");
        EXPECT_EQ(RegistryState(r.Root()), before);
    }
}

// Each walk that deletes while it enumerates passes over what it cannot open, read, match
// or delete, with a debug line, and still removes every other match.
TEST_F(NamesTest, EveryWalkEndsAndRemovesEveryOtherMatch)
{
    const std::string opaque = "{11111111-2222-4333-8444-555555555555}";    // cannot be opened
    const std::string unreadable = "{22222222-2222-4333-8444-555555555555}";  // no DisplayName
    const std::string last = "{9A4B7C21-3D5E-4F60-8172-93A4B5C6D7E8}";
    LoggedRun run = RunLogged([&] {
        winsim::Machine& m = winsim::Current();
        winsim::Registry& r = m.registry;
        r.SetString(std::string(kUninstall) + "\\" + opaque, "DisplayName", "Qarvex Pelliton Hotpak 0");
        r.Create(std::string(kUninstall) + "\\" + unreadable);
        r.SetString(std::string(kUninstall) + "\\" + kNihon + " App", "DisplayName", "x");
        r.SetString(std::string(kUninstall) + "\\" + last, "DisplayName", "Qarvex Pelliton Hotpak 2");
        m.processes.installedProducts = {opaque, last};
        m.FailCall("RegOpenKeyExW", ERROR_ACCESS_DENIED, opaque);
        r.SetDword(kSharedDlls, "C:\\a\\Fmcore.dll", 1);
        r.SetDword(kSharedDlls, "C:\\" + kOmega + "ther\\other.dll", 1);
        r.SetDword(kSharedDlls, "C:\\b\\Fmcore.dll", 1);
        r.SetDword(kSharedDlls, "C:\\c\\Fmcore.dll", 1);
        m.FailCall("RegDeleteValueW", ERROR_ACCESS_DENIED, "C:\\b\\Fmcore.dll");
        RemoveHotpaks();
        EXPECT_EQ(EnumRegKeyValues("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\",
                                   DeleteValueIfNameContains, "Fmcore.dll"),
                  -1);
        EXPECT_FALSE(r.Exists(std::string(kUninstall) + "\\" + last));
        EXPECT_TRUE(r.Exists(std::string(kUninstall) + "\\" + opaque));
        EXPECT_EQ(r.Find(kSharedDlls)->values.size(), 2u);
        EXPECT_TRUE(r.HasValue(kSharedDlls, "C:\\b\\Fmcore.dll"));
    });
    const std::string uninstallPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string sharedPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\";
    for (const std::string& line :
         {"Passing over the subkey " + opaque + " of the registry key " + uninstallPath,
          "Passing over the subkey " + unreadable + " of the registry key " + uninstallPath,
          "Passing over the value C:\\b\\Fmcore.dll of the registry key " + sharedPath})
        EXPECT_TRUE(HasLine(run.all, line)) << line;
}

}  // namespace
