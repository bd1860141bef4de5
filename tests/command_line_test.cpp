/*
 * Tests how the cleanup program reads its command line, running it on a simulated machine and
 * checking the console text, log lines, message boxes and files left behind. The helpers build the
 * expected outputs: the help text from a golden file, the console of a cleanup on a machine with
 * nothing left to remove, and the log lines of the legacy-driver step. Run changes both the
 * simulated machine and the global g_logSettings. A test that runs the program more than once
 * therefore resets both before each run, so that no state carries from one case into the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim_fixture.h"
#include "test_support.h"

namespace {

// The help text as the program writes it, before the runtime turns "\n" into CR LF.
std::string HelpText()
{
    std::string golden = ReadSource("tests/golden/help.txt");
    std::string text;
    // Only a '\r' directly followed by '\n' is dropped, so "a\r\nb" becomes "a\nb". A lone '\r',
    // or one at the very end, is kept.
    for (size_t i = 0; i < golden.size(); i++) {
        if (!(golden[i] == '\r' && i + 1 < golden.size() && golden[i + 1] == '\n'))
            text += golden[i];
    }
    return text;
}

// Console output of -c on a machine where nothing of the suite is left: the
// value enumerations print their open failures for the two keys this machine lacks.
std::string EmptyCleanupConsole()
{
    std::string console = std::string(kEmptyWmiAndStopConsole) + "\n\nRemoving Hotpaks" + kNoLegacyDevicesConsole +
        "\n\nRBX does not appear to be installed. Cleaning up RBX shared files"
        "\n\nRemoving any remaining Pelliton files"
        "\n\nRemoving any remaining Pelliton registry entries";
    // The code prints the ExtensionAgents open failure exactly twice and the SharedDlls failure 25
    // times, and the console must match those counts character for character.
    for (int i = 0; i < 2; i++)
        console += "\nFailed to open a handle to the registry key "
                   "System\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents\\\n";
    for (int i = 0; i < 25; i++)
        console += "\nFailed to open a handle to the registry key "
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\\n";
    return console + "\n\nRemoving the remote control mouse and keyboard filter registry entries";
}
// Built once at static initialisation and shared by several tests. A test that expects more than
// one cleanup in a run concatenates it once per cleanup.
const std::string kEmptyCleanupConsole = EmptyCleanupConsole();

// This is the same file as the SBUSNT.SYS entry of the I2C driver in the legacy-driver table
// below.
const char* const kDriverFile = "C:\\WINDOWS\\system32\\drivers\\SBUSNT.sys";

// What the legacy-driver step logs with both logs on when none of its drivers is left.
std::vector<std::string> NoLegacyDriversLog()
{
    // Each row pairs the name used in the SCM and registry messages with the file name under
    // system32\drivers. Some of the file names have no extension.
    const char* const drivers[][2] = {
        {"I2C", "SBUSNT.SYS"},        {"LM78", "SENSNT.SYS"},      {"RAWMEM", "RAWMEM.SYS"},
        {"KZDGrab", "KZDGrab.sys"},   {"KZDSYSIN", "kzdsysin.sys"}, {"KZDIPC", "kzdipc"},
        {"XQSHTTPD", "xqshttpd"},     {"WEBSRVX", "websrvx"},       {"KZDSERVER", "kzdserver"},
    };
    std::vector<std::string> lines = {"Removing legacy device drivers and services"};
    // Each driver adds seven lines: the SCM miss, the DACL change, two key-deletion failures and
    // the file failure. With nine drivers and the header, that is 64 lines in all.
    for (const auto& driver : drivers) {
        lines.push_back(std::string("Unable to find device ") + driver[0] + " SCM entry");
        lines.push_back("Successfully changed DACL");
        // Two keys are tried per driver, Enum\Root\LEGACY_<name> and Services\<name>. Each failed
        // deletion is followed by the system error text.
        for (const std::string key : {std::string("Enum\\Root\\LEGACY_") + driver[0], std::string("Services\\") + driver[0]}) {
            lines.push_back("Failed to delete the registry key SYSTEM\\CurrentControlSet\\" + key);
            // The system message keeps its own trailing CR LF inside the logged line.
            lines.push_back("The system cannot find the file specified.\r\n");
        }
        lines.push_back(std::string("Unable to find or delete file C:\\WINDOWS\\system32\\drivers\\") + driver[1]);
    }
    return lines;
}

// Adds nothing to SimTest. Tests that run the program several times reset the machine and the
// settings themselves.
class CommandLineTest : public SimTest {};

TEST_F(CommandLineTest, HelpOnlyWithoutArgumentsOrWithDashHFirst)
{
    // Without this check, a missing golden file (empty text) and a program that prints nothing
    // would pass together.
    ASSERT_FALSE(HelpText().empty()) << "tests/golden/help.txt missing";
    // When -h is the first argument, everything after it is inert. The last case would otherwise
    // open a log, enable debug output, clean up and remove drivers.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-h"},
        {"-h", "-l", "C:\\run.log", "-d", "-c", "-r"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        winsim::Reset();
        g_logSettings = LogSettings();
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(M().console, HelpText());
        // The -l in the third case never creates its file, because processing stops at the help.
        EXPECT_FALSE(M().files.Exists("C:\\run.log"));
        EXPECT_EQ(g_logSettings.logging, 0);
    }
}

TEST_F(CommandLineTest, UnrecognisedArgumentsAreIgnoredSilently)
{
    // Options are matched exactly and case-sensitively. Slash forms, long forms and combined flags
    // like "-cr" are not recognised, and a lone "-l" without a path does nothing. None of them
    // produces console output, a box or logging.
    const std::vector<std::vector<std::string>> cases = {
        {"-H"}, {"/h"}, {"/?"}, {"-C"}, {"--help"}, {"c"}, {"-cr"}, {"-l"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        winsim::Reset();
        g_logSettings = LogSettings();
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(M().console, "");
        EXPECT_TRUE(M().messageBoxes.empty());
        EXPECT_EQ(g_logSettings.logging, 0);
    }
}

TEST_F(CommandLineTest, DashHAfterTheFirstArgumentIsIgnored)
{
    // -h is only honoured in first position, so here the cleanup runs and no help is printed.
    EXPECT_EQ(Run({"-c", "-h"}), 0);
    EXPECT_EQ(M().console, kEmptyCleanupConsole);
}

TEST_F(CommandLineTest, OptionsActOnlyOnWhatFollowsThem)
{
    // logStartsWith is the expected prefix of the log file, and boxes is the expected count of
    // error message boxes. cleanups is how many copies of the empty-cleanup console are expected
    // back to back.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> logStartsWith;
        bool hasDebugLines;
        size_t boxes;
        size_t cleanups;
    } cases[] = {
        // The cleanup runs before logging is on.
        {{"-c", "-l", "C:\\run.log"}, {"Logging enabled"}, false, 0, 1},
        {{"-l", "C:\\run.log", "-c"}, {"Logging enabled", "Removing WMI classes and deregistering COM objects"},
         false, 0, 1},
        {{"-l", "C:\\run.log", "-d", "-c"},
         {"Logging enabled", "Debug logging enabled", "Removing WMI classes and deregistering COM objects"}, true,
         0, 1},
        // -d before -l: its line finds no path yet and shows the error box once.
        {{"-d", "-l", "C:\\run.log"}, {"Logging enabled"}, false, 1, 0},
        {{"-c", "-c"}, {}, false, 0, 2},
        // A trailing -l has no path to take and changes nothing.
        {{"-l", "C:\\run.log", "-c", "-l"},
         {"Logging enabled", "Removing WMI classes and deregistering COM objects"}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        winsim::Reset();
        g_logSettings = LogSettings();
        EXPECT_EQ(Run(c.args), 0);
        std::vector<std::string> log = LogMessages("C:\\run.log");
        // Only a prefix is compared, because the full cleanup log is long and is checked
        // elsewhere.
        ASSERT_GE(log.size(), c.logStartsWith.size());
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + c.logStartsWith.size()), c.logStartsWith);
        // A single expected line means nothing may follow it. For {"-c", "-l", path} this proves
        // the cleanup wrote nothing to the log, since the log was opened only afterwards.
        if (c.logStartsWith.size() == 1)
            EXPECT_EQ(log.size(), 1u);
        // This line is written only when debug logging is on, as the full trace in
        // CleanupWritesEveryStepInOrder shows after "Debug logging enabled".
        bool debugLines = HasLine(log, "Failed to open XQS Registry Key");
        EXPECT_EQ(debugLines, c.hasDebugLines);
        EXPECT_EQ(M().messageBoxes.size(), c.boxes);
        std::string expectedConsole;
        // For {"-c", "-c"} the expected console is kEmptyCleanupConsole twice in a row. A case
        // with no cleanup expects an empty console.
        for (size_t i = 0; i < c.cleanups; i++)
            expectedConsole += kEmptyCleanupConsole;
        EXPECT_EQ(M().console, expectedConsole);
    }
}

TEST_F(CommandLineTest, ThePathAfterDashLIsAlsoTestedAsAnOption)
{
    // "-c" becomes the log path (relative, so in the current directory) and the cleanup runs too.
    EXPECT_EQ(Run({"-l", "-c"}), 0);
    EXPECT_EQ(M().console, kEmptyCleanupConsole);
    // The relative path "-c" ends up as C:\-c, which shows the current directory of the simulated
    // machine is C:\.
    std::vector<std::string> log = LogMessages("C:\\-c");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Logging enabled");
    EXPECT_EQ(log[1], "Removing WMI classes and deregistering COM objects");

    winsim::Reset();
    g_logSettings = LogSettings();
    EXPECT_EQ(Run({"-l", "-d"}), 0);
    // The same double use applies to "-d": it names the log file and also turns debug logging on.
    EXPECT_EQ(LogMessages("C:\\-d"), (std::vector<std::string>{"Logging enabled", "Debug logging enabled"}));
}

TEST_F(CommandLineTest, LongLogPathIsKeptWholeNeverCut)
{
    // The path is 3 + 300 + 4 = 307 characters, beyond the classic Windows MAX_PATH of 260.
    std::string path = "C:\\" + std::string(300, 'a') + ".log";
    EXPECT_EQ(Run({"-l", path}), 0);
    // The settings keep the path exactly as given, with no truncation to a fixed buffer.
    EXPECT_EQ(g_logSettings.path, path);
    // The system refuses a path this long: the box, and no file under any shortened name.
    EXPECT_EQ(M().messageBoxes.size(), 1u);
    // A truncated copy of the name would still contain a run of 'a', so the absence of "aaaa"
    // rules out any shortened file.
    EXPECT_EQ(M().files.Listing("C:\\").find("aaaa"), std::string::npos);
}

TEST_F(CommandLineTest, CleanupWritesEveryStepInOrder)
{
    EXPECT_EQ(Run({"-l", "C:\\run.log", "-d", "-c"}), 0);
    std::vector<std::string> expected = {
        "Logging enabled",
        "Debug logging enabled",
        "Removing WMI classes and deregistering COM objects",
        "Stopping Pelliton Services",
        "Attempting to STOP the kzdipc service",
        "The kzdipc service does not exist as an installed service",
        "Attempting to STOP the wolagent service",
        "The wolagent service does not exist as an installed service",
        "Attempting to STOP the XQSHTTPD service",
        "The XQSHTTPD service does not exist as an installed service",
        "Attempting to STOP the fieldmap service",
        "The fieldmap service does not exist as an installed service",
        "Attempting to STOP the fmsl32 service",
        "The fmsl32 service does not exist as an installed service",
        "Attempting to STOP the offpower service",
        "The offpower service does not exist as an installed service",
        "Attempting to STOP the offlogon service",
        "The offlogon service does not exist as an installed service",
        "Attempting to STOP the snmp service",
        "The snmp service does not exist as an installed service",
        "Attempting to STOP the winmgmt service",
        "The winmgmt service is already stopped",
        "Removing hotpaks",
    };
    // The legacy-driver block follows "Removing hotpaks" directly and precedes the XQS lines.
    for (const std::string& line : NoLegacyDriversLog())
        expected.push_back(line);
    for (const char* line : {
        "Failed to open XQS Registry Key",
        "Failed to get XQS version from registry",
        "Failed to open XQS Registry Key",
        "Failed to get XQS path from registry",
        "Could not find the XQS path in the registry. Assuming path is SYS_DRIVE\\Program Files\\XQS",
        "RecursiveDelete is unable to find the directory C:\\Program Files\\XQS",
        "Failed to remove the contents of directory C:\\Program Files\\XQS",
        "Removing directory C:\\Program Files\\XQS",
        "Failed to remove the directory C:\\Program Files\\XQS",
        "Failed to open Pelliton Registry Key",
        "Failed to get XQS path from registry",
        "Could not find the Pelliton path in the registry. Assuming path is SYS_DRIVE\\Program Files\\Pelliton",
        "RecursiveDelete is unable to find the directory C:\\Program Files\\Pelliton",
        "Failed to remove the contents of directory C:\\Program Files\\Pelliton",
        "Removing directory C:\\Program Files\\Pelliton",
        "Failed to remove the directory C:\\Program Files\\Pelliton",
        "RecursiveDelete is unable to find the directory C:\\LOGS",
        "Failed to remove the contents of directory C:\\LOGS",
        "Removing directory C:\\LOGS",
        "Failed to remove the directory C:\\LOGS",
        "RecursiveDelete is unable to find the directory C:\\Program Files\\Brenmoor\\Deskreach",
        "Failed to remove the contents of directory C:\\Program Files\\Brenmoor\\Deskreach",
        "Removing directory C:\\Program Files\\Brenmoor\\Deskreach",
        "Failed to remove the directory C:\\Program Files\\Brenmoor\\Deskreach",
         })
        expected.push_back(line);
    std::vector<std::string> log = LogMessages("C:\\run.log");
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
    // The RBX line has no fixed index, so it is found by search. Its successor must be the
    // qvxwdt.dll failure.
    auto rbx = std::find(log.begin(), log.end(), "RBX does not appear to be installed. Cleaning up RBX shared files");
    ASSERT_NE(rbx, log.end());
    ASSERT_NE(rbx + 1, log.end());
    EXPECT_EQ(rbx[1], "Unable to find or delete file C:\\WINDOWS\\system32\\qvxwdt.dll");
    // The WINMGMT dependency line must be the very last entry of the log.
    EXPECT_EQ(log.back(), "Failed to remove the bh entry from the WINMGMT dependsonservice registry value");
    // Logging to a file leaves the console text unchanged.
    EXPECT_EQ(M().console, kEmptyCleanupConsole);
}

TEST_F(CommandLineTest, LegacyDriverFileIsDeletedPlainlyAndReportedToTheLogOnly)
{
    // arrange prepares the file state on the current machine before the run. deleted is whether
    // the success line is expected.
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        bool deleted;
    } cases[] = {
        {"present", [](winsim::Machine& m) { m.files.AddFile(kDriverFile); }, true},
        {"absent", [](winsim::Machine&) {}, false},
        // In use or read-only: a plain deletion fails and nothing is scheduled for restart.
        {"in use",
         [](winsim::Machine& m) {
             m.files.AddFile(kDriverFile);
             m.files.Lock(kDriverFile);
         },
         false},
        {"read-only", [](winsim::Machine& m) { m.files.AddFile(kDriverFile, "", FILE_ATTRIBUTE_READONLY); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // RunLogged gathers the run's output into two captures: run.app holds one log and run.all
        // holds both.
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            std::vector<std::string> args = {"-r"};
            EXPECT_EQ(Run(args), 0);
        });
        std::string deleted = std::string("Deleted file ") + kDriverFile;
        std::string failed = std::string("Unable to find or delete file ") + kDriverFile;
        // Success is reported in both captures, while failure is reported only in run.all. The
        // console never mentions the driver either way.
        EXPECT_EQ(HasLine(run.app, deleted), c.deleted);
        EXPECT_EQ(HasLine(run.all, deleted), c.deleted);
        EXPECT_FALSE(HasLine(run.app, failed));
        EXPECT_EQ(HasLine(run.all, failed), !c.deleted);
        EXPECT_EQ(run.console.find("SBUSNT"), std::string::npos);
        // The file remains only when it was put there and could not be deleted. In the absent case
        // it never existed.
        EXPECT_EQ(M().files.Exists(kDriverFile), !c.deleted && std::string(c.label) != "absent");
        // No rename is pending, so a failed deletion is not scheduled for the next restart.
        EXPECT_TRUE(M().PendingFileRenames().empty());
    }
}

TEST_F(CommandLineTest, CleanupThenDriverRemovalRunInArgumentOrder)
{
    // The driver file is present and the restart-feature key exists, so the cleanup skips the
    // driver and -r must delete it.
    M().files.AddFile(kDriverFile);
    // With the restart feature installed the cleanup leaves the SMBus driver to -r.
    M().registry.Create("HKLM\\SYSTEM\\CurrentControlSet\\Services\\qvxrbxsv");
    EXPECT_EQ(Run({"-l", "C:\\run.log", "-c", "-r"}), 0);
    std::vector<std::string> log = LogMessages("C:\\run.log");
    auto cleanup = std::find(log.begin(), log.end(), "Stopping Pelliton Services");
    auto driver = std::find(log.begin(), log.end(), std::string("Deleted file ") + kDriverFile);
    ASSERT_NE(cleanup, log.end());
    ASSERT_NE(driver, log.end());
    // The -c steps are logged before the -r deletion, matching the order of the arguments.
    EXPECT_LT(cleanup - log.begin(), driver - log.begin());
    EXPECT_FALSE(M().files.Exists(kDriverFile));
}

}  // namespace

// One run at a time: a run started while another holds the guard does nothing and
// says so on the console and in its log; a preview is not held back; every run lets
// the guard go when it ends.
TEST_F(CommandLineTest, ASecondRunWhileOneRunsDoesNothing)
{
    const std::string message = "Another Pellsweep run is in progress on this machine: this run does nothing";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int status;
        bool logged;
    } cases[] = {
        {"with -e and a log", {"-e", "-l", kTestLog, "-d", "-c"}, 1, true},
        {"without -e", {"-c", "-r"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        g_logSettings = LogSettings();
        M().files.AddFile("C:\\LOGS\\Agent.log");
        M().services.Add("snmp");
        // Marks the run guard as already owned by another holder, so this run cannot take it.
        M().objectsHeldElsewhere.insert("Global\\PellsweepRun");
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_EQ(M().console, "\n" + message + "\n");
        // Nothing was touched: the agent log is still there and snmp received no stop control.
        EXPECT_TRUE(M().files.Exists("C:\\LOGS\\Agent.log"));
        EXPECT_EQ(M().services.Find("snmp")->stopControls, 0);
        if (c.logged)
            EXPECT_EQ(LogMessages(), std::vector<std::string>{message});
        else
            EXPECT_FALSE(M().files.Exists(kTestLog));
        // No mutex handle stays open after the run, whether it was refused or not.
        EXPECT_EQ(M().OpenHandleCount(winsim::Handle::Mutex), 0u);
    }

    // A preview changes nothing: it plans as usual.
    winsim::Reset();
    g_logSettings = LogSettings();
    M().objectsHeldElsewhere.insert("Global\\PellsweepRun");
    // A preview with -n plans and prints its changes even though the guard is held.
    EXPECT_EQ(Run({"-e", "-n", "-c"}), 0);
    EXPECT_NE(M().console.find("\nPlanned changes:\n"), std::string::npos) << M().console;

    // Once the other run has ended, a run goes ahead, and lets the guard go in turn.
    winsim::Reset();
    g_logSettings = LogSettings();
    M().files.AddFile("C:\\LOGS\\Agent.log");
    // With no other holder the guard is taken, the cleanup deletes the agent log, and the handle
    // is closed at the end.
    EXPECT_EQ(Run({"-e", "-c"}), 0);
    EXPECT_FALSE(M().files.Exists("C:\\LOGS\\Agent.log"));
    EXPECT_EQ(M().console.find(message), std::string::npos);
    EXPECT_EQ(M().OpenHandleCount(winsim::Handle::Mutex), 0u);
}
