// The exit status that -e gives a fleet: what the run came to, what waits for the
// restart, and a command line or log that makes the run worthless.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "sim_fixture.h"
#include "test_support.h"

namespace {

const char* const kInstall = "C:\\Program Files\\XQS";
const char* const kPlain = "C:\\Program Files\\XQS\\agent.exe";
const char* const kLocked = "C:\\Program Files\\XQS\\Bin\\Locked.dll";
const char* const kReport = "C:\\run.jsonl";

void AddPlainFile(winsim::Machine& m)
{
    m.files.AddFile(kPlain);
}

void AddLockedFile(winsim::Machine& m)
{
    m.files.AddFile(kLocked);
    m.files.Lock(kLocked);
}

// Neither deleted nor scheduled for the restart.
void RefuseDeletion(winsim::Machine& m)
{
    AddPlainFile(m);
    m.FailCall("DeleteFileW", ERROR_ACCESS_DENIED, kPlain);
    m.FailCall("MoveFileExW", ERROR_ACCESS_DENIED, kPlain);
}

// A fix package of the suite, as its installer registers it.
void AddHotpak(winsim::Machine& m, const std::string& code)
{
    m.registry.SetString("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code, "DisplayName",
                         "Qarvex Pelliton Hotpak 12");
    m.processes.installedProducts.push_back(code);
}

void AddDeviceNeedingRestart(winsim::Machine& m)
{
    m.devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C").removalNeedsRestart = true;
}

std::string Summary(const std::string& report)
{
    size_t start = report.rfind("{\"record\":\"summary\"");
    return start == std::string::npos ? std::string() : report.substr(start);
}

class ExitStatusTest : public SimTest {};

TEST_F(ExitStatusTest, StatusFollowsTheOutcomeOfTheRun)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::vector<std::string> args;
        int status;
        const char* console;  // a line the console must show, or null
        bool planOnly;        // nothing of the arrangement may change
    } cases[] = {
        // A server already clean: every item is absent, nothing failed.
        {"clean machine", [](winsim::Machine&) {}, {"-e", "-c"}, 0, nullptr, false},
        {"clean machine, -r", [](winsim::Machine&) {}, {"-e", "-r"}, 0, nullptr, false},
        {"files removed", AddPlainFile, {"-e", "-c"}, 0, nullptr, false},
        {"deletion refused", RefuseDeletion, {"-e", "-c"}, 1, nullptr, false},
        {"deletion refused, no -e", RefuseDeletion, {"-c"}, 0, nullptr, false},
        // The locked file and the directories above it wait for the restart.
        {"locked file", AddLockedFile, {"-e", "-c"}, ERROR_SUCCESS_REBOOT_REQUIRED, nullptr, false},
        {"locked file, no -e", AddLockedFile, {"-c"}, 0, nullptr, false},
        {"-e last", AddLockedFile, {"-c", "-e"}, ERROR_SUCCESS_REBOOT_REQUIRED, nullptr, false},
        {"locked and refused",
         [](winsim::Machine& m) {
             AddLockedFile(m);
             RefuseDeletion(m);
         },
         {"-e", "-c"}, 1, nullptr, false},
        // The agent layer recorded in "Pelliton Agent" keeps a locked file; "Pelliton" beside it
        // keeps a file the machine refuses to delete: that directory is no restart's work.
        {"locked file beside a directory kept for good, names sharing a start",
         [](winsim::Machine& m) {
             m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.20");
             m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath",
                                  "C:\\Program Files\\Pelliton Agent");
             m.files.AddFile("C:\\Program Files\\Pelliton Agent\\Locked.dll");
             m.files.Lock("C:\\Program Files\\Pelliton Agent\\Locked.dll");
             m.files.AddFile("C:\\Program Files\\Pelliton\\Refused.txt");
             m.FailCall("DeleteFileW", ERROR_ACCESS_DENIED, "Pelliton\\Refused.txt");
             m.FailCall("MoveFileExW", ERROR_ACCESS_DENIED, "Pelliton\\Refused.txt");
         },
         {"-e", "-c"}, 1, nullptr, false},
        // Under -b a file is moved into the bundle: one whose read-only attribute stays
        // cannot be deleted, and the bundle does not delete it either.
        {"read-only file whose attribute stays, -b",
         [](winsim::Machine& m) {
             AddPlainFile(m);
             m.files.Find(kPlain)->attributes = FILE_ATTRIBUTE_READONLY;
             m.FailCall("SetFileAttributesW", ERROR_ACCESS_DENIED, kPlain);
         },
         {"-e", "-b", "C:\\bundle", "-c"}, ERROR_SUCCESS_REBOOT_REQUIRED, nullptr, false},
        // The bundle could not take the file (its folder was gone, say): the file stays, and is no absent item.
        {"backup refused, -b",
         [](winsim::Machine& m) {
             m.files.AddFile("C:\\WINDOWS\\KzdXServ.exe");
             m.FailCall("MoveFileExW", ERROR_PATH_NOT_FOUND, "KzdXServ.exe");
         },
         {"-e", "-b", "C:\\bundle", "-c"}, 1, nullptr, false},
        {"device removal needing a restart", AddDeviceNeedingRestart, {"-e", "-r"}, ERROR_SUCCESS_REBOOT_REQUIRED,
         "\nThe removal of device I2C is finished when Windows restarts", false},
        // The first attempt is refused, the second, as the key's owner, succeeds.
        {"protected key taken over", ProtectEnumRoot, {"-e", "-r"}, 0, nullptr, false},
        {"service refusing its stop",
         [](winsim::Machine& m) { m.services.Add("snmp").refuseStop = ERROR_INVALID_SERVICE_CONTROL; }, {"-e", "-r"}, 1,
         nullptr, false},
        // Stopped by itself between its status and the stop control: nothing was left to stop.
        {"service stopping by itself",
         [](winsim::Machine& m) {
             m.services.Add("snmp");
             m.countedFault = [&m](uint64_t, const std::string& call, const std::string& argument) -> DWORD {
                 if (call == "ControlService" && argument == "snmp")
                     m.services.Find("snmp")->state = SERVICE_STOPPED;
                 return 0;
             };
         },
         {"-e", "-r"}, 0, nullptr, false},
        {"fix package finished by the restart",
         [](winsim::Machine& m) {
             AddHotpak(m, "{9D2E5C41-7B3A-4F60-8E1D-2A4C6B8F0E13}");
             m.processes.productsNeedingRestart = {"{9D2E5C41-7B3A-4F60-8E1D-2A4C6B8F0E13}"};
         },
         {"-e", "-c"}, ERROR_SUCCESS_REBOOT_REQUIRED,
         "\nThe uninstall of Qarvex Pelliton Hotpak 12 is finished when Windows restarts", false},
        {"fix package removed at once",
         [](winsim::Machine& m) { AddHotpak(m, "{9D2E5C41-7B3A-4F60-8E1D-2A4C6B8F0E13}"); }, {"-e", "-c"}, 0,
         nullptr, false},
        {"device removed at once", [](winsim::Machine& m) { m.devices.Add("ROOT\\LEGACY_I2C\\0000", "I2C"); },
         {"-e", "-r"}, 0, nullptr, false},
        // A preview says what the run would end with.
        {"preview, locked file", AddLockedFile, {"-e", "-n", "-c"}, ERROR_SUCCESS_REBOOT_REQUIRED, nullptr, true},
        {"preview, plain file", AddPlainFile, {"-e", "-n", "-c"}, 0, nullptr, true},
        {"preview, log that can be opened", AddPlainFile, {"-n", "-e", "-l", "C:\\clean.log", "-d", "-c"}, 0, nullptr,
         true},
        {"preview, log cannot be opened", AddPlainFile, {"-n", "-e", "-l", "C:\\nowhere\\clean.log", "-c"}, 1,
         "\nUnable to open the log file C:\\nowhere\\clean.log\n", true},
        {"preview, log is a directory", AddPlainFile, {"-e", "-l", "C:\\Program Files", "-n", "-c"}, 1,
         "\nUnable to open the log file C:\\Program Files\n", true},
        {"preview, debug log without a file", AddPlainFile, {"-e", "-d", "-c", "-n"}, 1,
         "\nUnable to write the log: no log file is named with -l\n", true},
        // A command line the program does not understand: nothing is done.
        {"slash option", AddPlainFile, {"-e", "/c"}, ERROR_INVALID_PARAMETER,
         "\nUnknown option or missing value: /c\nNothing was done\n", true},
        {"upper case", AddPlainFile, {"-e", "-C"}, ERROR_INVALID_PARAMETER, "Unknown option or missing value: -C", true},
        {"typo after an action", AddPlainFile, {"-e", "-c", "-rr"}, ERROR_INVALID_PARAMETER,
         "Unknown option or missing value: -rr", true},
        {"-l without its file", AddPlainFile, {"-c", "-e", "-l"}, ERROR_INVALID_PARAMETER,
         "Unknown option or missing value: -l", true},
        {"unknown option, no -e", AddPlainFile, {"-c", "/c"}, 0, nullptr, false},
        // A log or report that cannot be written: the run goes on and says so.
        {"log cannot be opened", AddPlainFile, {"-e", "-l", "C:\\nowhere\\clean.log", "-c"}, 1,
         "\nUnable to open the log file C:\\nowhere\\clean.log\n", false},
        {"debug log without a file", AddPlainFile, {"-e", "-d", "-c"}, 1,
         "\nUnable to write the log: no log file is named with -l\n", false},
        {"report cannot be opened", AddPlainFile, {"-e", "-j", "C:\\nowhere\\run.jsonl", "-c"}, 1, nullptr, false},
        {"bundle cannot be made", AddPlainFile, {"-e", "-b", "C:\\nowhere\\deeper\\undo", "-c"}, 1, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CloseLog();
        winsim::Reset();
        g_logSettings = LogSettings();
        c.arrange(M());
        std::string before = M().files.Listing();
        EXPECT_EQ(Run(c.args), c.status);
        if (c.console)
            EXPECT_NE(M().console.find(c.console), std::string::npos) << M().console;
        if (c.planOnly)
            EXPECT_EQ(M().files.Listing(), before);
        // Nobody on a headless server can close a box.
        bool exitStatus = std::find(c.args.begin(), c.args.end(), "-e") != c.args.end();
        if (exitStatus)
            EXPECT_TRUE(M().messageBoxes.empty());
    }
}

TEST_F(ExitStatusTest, WithoutDashEAnUnopenableLogStillShowsItsBox)
{
    EXPECT_EQ(Run({"-l", "C:\\nowhere\\clean.log", "-c"}), 0);
    EXPECT_EQ(M().messageBoxes.size(), 1u);
    EXPECT_EQ(M().console.find("Unable to open the log file"), std::string::npos);
}

TEST_F(ExitStatusTest, ReportCountsAbsentItemsAndRestartWaitsApartFromFailures)
{
    AddLockedFile(M());
    RefuseDeletion(M());
    EXPECT_EQ(Run({"-e", "-j", kReport, "-c"}), 1);
    std::string summary = Summary(M().files.Content(kReport));
    ASSERT_FALSE(summary.empty());
    auto number = [&](const char* name) {
        std::smatch match;
        EXPECT_TRUE(std::regex_search(summary, match, std::regex(std::string("\"") + name + "\":(\\d+)"))) << name;
        return match.empty() ? -1 : std::stoi(match[1]);
    };
    // The refused deletion and scheduling, and the install directory they keep from being removed.
    EXPECT_EQ(number("failed"), 3) << summary;
    // The locked file's deletion and its directory Bin wait for the restart.
    EXPECT_EQ(number("awaitingRestart"), 2) << summary;
    // The leftover files, keys and the other install directories of a clean machine.
    EXPECT_GT(number("absent"), 100) << summary;
    EXPECT_NE(summary.find("\"restartNeeded\":true"), std::string::npos) << summary;

    // Alone, the locked file fails nothing.
    CloseLog();
    winsim::Reset();
    AddLockedFile(M());
    EXPECT_EQ(Run({"-e", "-j", kReport, "-c"}), ERROR_SUCCESS_REBOOT_REQUIRED);
    summary = Summary(M().files.Content(kReport));
    EXPECT_EQ(number("failed"), 0) << summary;
    // Now the install directory waits for it too.
    EXPECT_EQ(number("awaitingRestart"), 3) << summary;
}

}  // namespace
