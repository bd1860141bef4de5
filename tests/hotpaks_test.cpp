/*
 * Tests RemoveHotpaks, IsProductCode and RemoveEnvironmentAndRunValues on the simulated machine,
 * then the simulated process and msiexec behaviour they depend on. A scan case arranges Uninstall
 * subkeys with AddProduct, runs RemoveHotpaks inside RunLogged, and compares three things: the
 * product codes handed to msiexec, the subkeys left, and the lines found only in the full log. The
 * simulated msiexec removes a key only for a code listed as installed, so one product can show
 * both a started uninstall and a remaining key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "registry/environment.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const kA = "{11111111-2222-4333-8444-555555555555}";
const char* const kB = "{22222222-2222-4333-8444-555555555555}";
const char* const kC = "{33333333-2222-4333-8444-555555555555}";

// A null display name writes only UninstallString, so the key exists but has no DisplayName to
// read. With installed false the code is not listed for the simulated msiexec, which then exits
// with 1605 and leaves the key in place.
void AddProduct(const std::string& code, const char* displayName, bool installed = true)
{
    winsim::Machine& m = winsim::Current();
    if (displayName)
        m.registry.SetString(kUninstall + code, "DisplayName", displayName);
    else
        m.registry.SetString(kUninstall + code, "UninstallString", "x");
    if (installed)
        m.processes.installedProducts.push_back(code);
}

// "msiexec.exe /X " is 15 characters and a braced product code is 38 (36 plus the braces), so
// substr(15, 38) of "msiexec.exe /X {1111...} REBOOT=0 ..." yields exactly the code.
Lines Uninstalled()
{
    Lines codes;
    for (const winsim::StartedProcess& process : winsim::Current().processes.started)
        codes.push_back(process.commandLine.substr(15, 38));
    return codes;
}

class HotpaksTest : public SimTest {};

TEST_F(HotpaksTest, ScanCases)
{
    struct Case {
        const char* label;
        std::function<void()> arrange;
        Lines uninstalled;
        Lines remaining;  // Uninstall subkeys left afterwards
        // Lines in the full log that the application log lacks, in the order written.
        Lines debug;
    } cases[] = {
        {"other products and names without a brace are passed over",
         [] {
             // A key whose name has no brace is skipped without a debug line, even with a matching
             // display name; only brace-named keys that fail the product-code check are reported,
             // as in the last case.
             AddProduct("Pelliton Hotpak 1", "Qarvex Pelliton Hotpak 1");
             AddProduct(kA, "Fleetwise Backup Agent");
             AddProduct(kB, "Qarvex Pelliton Hotpak 7");
         },
         {kB}, {"Pelliton Hotpak 1", kA}, {}},
        {"recognition text in other letter case is not recognised",
         [] { AddProduct(kA, "QARVEX PELLITON HOTPAK 7"); }, {}, {kA}, {}},
        // Each uninstall removes its entry, so the next one moves into the index just
        // visited: the scan reads that index again.
        {"adjacent fix packages all go in one scan",
         [] {
             AddProduct(kA, "Qarvex Pelliton Hotpak 1");
             AddProduct(kB, "Qarvex Pelliton Hotpak 2");
             AddProduct(kC, "Qarvex Pelliton Hotpak 3");
         },
         {kA, kB, kC}, {}, {}},
        {"a brace-named key without DisplayName is passed over, the scan goes on",
         [] {
             // kA's DisplayName cannot be read, which gives the two debug lines, and the scan
             // still reaches kB.
             AddProduct(kA, nullptr);
             AddProduct(kB, "Qarvex Pelliton Hotpak 2");
         },
         {kB}, {kA}, {std::string("FindHotpakProdGuid failed to open DisplayName registry value for ") + kA + " key",
                      std::string("Passing over the subkey ") + kA +
                          " of the registry key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"}},
        {"a fix package the installer does not know stays",
         [] { AddProduct(kA, "Qarvex Pelliton Hotpak 1", false); }, {kA}, {kA}, {}},
        // Only a product code goes onto msiexec's command line.
        {"names that are not product codes are never handed on",
         [] {
             // Each name begins with a brace but fails the product-code form: trailing
             // command-line text, a non-hex digit, 200 digits, or a quote.
             AddProduct("{11111111-2222-4333-8444-555555555555} /i evil.msi", "Qarvex Pelliton Hotpak 1");
             AddProduct("{11111111-2222-4333-8444-55555555555G}", "Qarvex Pelliton Hotpak 2");
             AddProduct("{" + std::string(200, '1') + "}", "Qarvex Pelliton Hotpak 3");
             AddProduct("{1\"}", "Qarvex Pelliton Hotpak 4");
         },
         {},
         {"{1\"}", "{11111111-2222-4333-8444-555555555555} /i evil.msi",
          "{11111111-2222-4333-8444-55555555555G}", "{" + std::string(200, '1') + "}"},
         {"FindHotpakProdGuid passed over the key {1\"}: its name is not a product code",
          "FindHotpakProdGuid passed over the key {11111111-2222-4333-8444-555555555555} /i evil.msi: its name "
          "is not a product code",
          "FindHotpakProdGuid passed over the key {11111111-2222-4333-8444-55555555555G}: its name is not a product "
          "code",
          "FindHotpakProdGuid passed over the key {" + std::string(200, '1') + "}: its name is not a product code"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            c.arrange();
            RemoveHotpaks();
            // Checked inside the run, so every handle RemoveHotpaks opened must already be closed
            // when it returns.
            EXPECT_EQ(winsim::Current().OpenHandleCount(), 0u);
        });
        EXPECT_EQ(Uninstalled(), c.uninstalled);
        Lines remaining;
        for (const auto& sub : M().registry.Find(kUninstall)->subkeys)
            remaining.push_back(sub.second->name);
        // The second case expects {kA} alone, which shows that keys arranged by an earlier case do
        // not carry into the next run.
        EXPECT_EQ(remaining, c.remaining);
        Lines debug;
        for (const std::string& line : run.all) {
            if (!HasLine(run.app, line))
                debug.push_back(line);
        }
        EXPECT_EQ(debug, c.debug);
        EXPECT_EQ(run.app.front(), "Removing hotpaks");
    }
}

TEST_F(HotpaksTest, ConsoleAndLogOfOneFixPackage)
{
    LoggedRun run = RunLogged([] {
        AddProduct(kA, "Qarvex Pelliton Hotpak 9");
        RemoveHotpaks();
    });
    EXPECT_EQ(run.console, std::string("\n\nRemoving Hotpaks\nHotpakName: Qarvex Pelliton Hotpak 9\n\nHotpakGUID: ") + kA +
                               "\n\nUninstalling Qarvex Pelliton Hotpak 9");
    EXPECT_EQ(run.app, (Lines{"Removing hotpaks", "Uninstalling Qarvex Pelliton Hotpak 9"}));
    const winsim::StartedProcess& process = M().processes.started.at(0);
    EXPECT_EQ(process.applicationName, "C:\\WINDOWS\\system32\\msiexec.exe");
    EXPECT_EQ(process.commandLine, std::string("msiexec.exe /X ") + kA + " REBOOT=0 TEST=TRUE /qn");
    EXPECT_EQ(process.currentDirectory, "C:\\WINDOWS\\system32");
    EXPECT_TRUE(process.ended);
}

TEST_F(HotpaksTest, FailuresToStartTheInstaller)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> fault;
        std::string debug;  // for the first fix package
    } cases[] = {
        {"CreateProcessA refused",
         [](winsim::Machine& m) { m.FailCall("CreateProcessA", ERROR_ACCESS_DENIED); },
         std::string("RunExe failed to create process for C:\\WINDOWS\\system32\\msiexec.exe /X ") + kA +
             " REBOOT=0 TEST=TRUE /qn"},
        // Never a bare name that the search path could resolve elsewhere.
        {"system directory unreadable",
         [](winsim::Machine& m) { m.FailCall("GetSystemDirectoryA", ERROR_ACCESS_DENIED); },
         "UninstallHotpak is unable to read the system directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            AddProduct(kA, "Qarvex Pelliton Hotpak 1");
            AddProduct(kB, "Qarvex Pelliton Hotpak 2");
            c.fault(winsim::Current());
            RemoveHotpaks();
        });
        EXPECT_TRUE(M().processes.started.empty());
        // The scan goes on after a failed start.
        EXPECT_TRUE(HasLine(run.all, c.debug));
        // The first 30 characters, such as "RunExe failed to create proces", stop before the
        // product code. The count therefore takes in the lines for both kA and kB, one failure
        // each.
        std::string prefix = c.debug.substr(0, 30);
        EXPECT_EQ(std::count_if(run.all.begin(), run.all.end(),
                                [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }),
                  2);
        EXPECT_TRUE(M().registry.Exists(kUninstall + kA));
    }
}

// Accepted only as braces around hex groups of 8-4-4-4-12 digits joined by hyphens, with hex
// letters in either case; a missing brace, a group one digit short or long, another separator, or
// G or g is refused.
TEST(ProductCode, OnlyABracedGuid)
{
    EXPECT_TRUE(IsProductCode("{1D2C5E7A-4B3F-4E61-9A0D-7c8b6e5f4a31}"));
    for (const char* text : {"", "{}", "1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31", "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A3}",
                             "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A311}", "{1D2C5E7A+4B3F-4E61-9A0D-7C8B6E5F4A31}",
                             "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A31", "{1D2C5E7A-4B3F-4E61-9A0D 7C8B6E5F4A31}",
                             "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A3G}", "{1D2C5E7A-4B3F-4E61-9A0D-7C8B6E5F4A3g}"})
        EXPECT_FALSE(IsProductCode(text)) << text;
}

// Only the exact names go: sbusmon under Run and XQS_HOME under Environment. XQS_HOMEDIR, which
// merely begins with XQS_HOME, stays. The console names each removed value relative to HKLM, Run
// first.
TEST_F(HotpaksTest, EnvironmentAndRunValues)
{
    const char* const run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char* const env = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    M().registry.SetString(run, "libstart", "keep");
    M().registry.SetString(run, "sbusmon", "x");
    M().registry.SetString(env, "XQS_HOME", "x");
    M().registry.SetString(env, "XQS_HOMEDIR", "keep");
    RemoveEnvironmentAndRunValues();
    EXPECT_EQ(M().console,
              "\nRemoving registry value SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\sbusmon"
              "\nRemoving registry value SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\XQS_HOME");
    EXPECT_TRUE(M().registry.HasValue(run, "libstart"));
    EXPECT_TRUE(M().registry.HasValue(env, "XQS_HOMEDIR"));
    EXPECT_FALSE(M().registry.HasValue(env, "XQS_HOME"));
}

// ================================================================ winsim conformance

class WinsimProcesses : public SimTest {};

// A start needs an existing program file and, when one is given, an existing current directory. A
// started process stays running until an INFINITE wait.
TEST_F(WinsimProcesses, CreateProcessAndWait)
{
    M().files.AddFile("C:\\Tools\\tool.exe");
    struct Case {
        const char* label;
        const char* application;
        const char* commandLine;
        const char* directory;
        BOOL ok;
        DWORD error;
    } cases[] = {
        {"msiexec by its full path", "C:\\WINDOWS\\system32\\msiexec.exe", "msiexec.exe /X {A} /qn",
         "C:\\WINDOWS\\system32", TRUE, 0},
        {"a program file that exists", "C:\\Tools\\tool.exe", "tool.exe", nullptr, TRUE, 0},
        {"a program file that does not", "C:\\Tools\\none.exe", "none.exe", nullptr, FALSE, ERROR_FILE_NOT_FOUND},
        {"a current directory that does not exist", "C:\\Tools\\tool.exe", "tool.exe", "C:\\Nowhere", FALSE,
         ERROR_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        // Filled with 0xcc so that a handle the call failed to write would be junk, and the waits
        // below would fail on it.
        memset(&info, 0xcc, sizeof info);
        // CreateProcessA takes a writable command line, so each literal is copied into a buffer;
        // 64 bytes hold the longest one here.
        char line[64];
        strcpy(line, c.commandLine);
        // A sentinel: a successful start must leave the last error as it was, while a failed one
        // must replace it.
        SetLastError(0xdeadbeef);
        size_t before = M().processes.started.size();
        EXPECT_EQ(CreateProcessA(c.application, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, c.directory,
                                 &startup, &info),
                  c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(M().processes.started.size(), before);
            continue;
        }
        EXPECT_EQ(GetLastError(), 0xdeadbeefu);
        EXPECT_FALSE(M().processes.started.back().ended);
        // A zero-timeout wait reports WAIT_TIMEOUT; the INFINITE wait then marks the process
        // ended, after which the thread handle is signalled too.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), DWORD(WAIT_TIMEOUT));
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
        EXPECT_TRUE(M().processes.started.back().ended);
        EXPECT_EQ(WaitForSingleObject(info.hThread, 0), DWORD(WAIT_OBJECT_0));
        EXPECT_TRUE(CloseHandle(info.hThread));
        EXPECT_TRUE(CloseHandle(info.hProcess));
        // Once closed, the handle is stale, so the wait fails with ERROR_INVALID_HANDLE.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// Runs kA, kB and kA in turn. The first removes the installed kA with exit code 0. kB is unknown
// to the installer and gives 1605 with its key kept. The second kA finds the product already gone
// and also gives 1605.
TEST_F(WinsimProcesses, MsiexecRemovesOnlyAnInstalledProduct)
{
    AddProduct(kA, "Installed");
    AddProduct(kB, "Only an entry", false);
    for (const char* code : {kA, kB, kA}) {
        SCOPED_TRACE(code);
        STARTUPINFOA startup;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        char line[128];
        snprintf(line, sizeof line, "msiexec.exe /X %s REBOOT=0 TEST=TRUE /qn", code);
        // The application name is written in upper case and is still run as msiexec; the full
        // command line is 15 + 38 + 23 = 76 characters, within the buffer.
        ASSERT_TRUE(CreateProcessA("C:\\WINDOWS\\system32\\MSIEXEC.EXE", line, nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info));
        // Nothing happens until the program has run.
        EXPECT_TRUE(M().registry.Exists(kUninstall + kB));
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    EXPECT_EQ(M().processes.started[0].exitCode, 0u);
    EXPECT_EQ(M().processes.started[1].exitCode, 1605u);
    EXPECT_EQ(M().processes.started[2].exitCode, 1605u);
    EXPECT_FALSE(M().registry.Exists(kUninstall + kA));
    EXPECT_TRUE(M().registry.Exists(kUninstall + kB));
}

// Only the count given is lowered, so 7 covers "ABC xyz" and leaves the high bytes alone. The
// whole-string call then lowers the other high bytes as the expectation shows, leaving 0xD7, 0xDF,
// digits and spaces unchanged.
TEST_F(WinsimProcesses, CharLowerBuffLowersTheCodePagesLetters)
{
    char text[] = "ABC xyz \xC0\xD6\xD7\xDE\xDF \x8A\x9F 123";
    EXPECT_EQ(CharLowerBuffA(text, 7), 7u);
    EXPECT_STREQ(text, "abc xyz \xC0\xD6\xD7\xDE\xDF \x8A\x9F 123");
    CharLowerBuffA(text, static_cast<DWORD>(strlen(text)));
    EXPECT_STREQ(text, "abc xyz \xE0\xF6\xD7\xFE\xDF \x9A\xFF 123");
}

}  // namespace
