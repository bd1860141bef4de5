/*
 * Gives the simulated-machine tests a common start and shared helpers. SetUp closes any open log,
 * resets the machine and returns the log settings to their defaults; EnableLogs and RunLogged
 * point logging at kTestLog. Run puts a program name in front of the arguments and calls
 * RunCommandLine while a ProgramOnDisk object is alive. SplitLogLines checks each CR LF line of a
 * log against the timestamp format and keeps only the message text, which LogMessages and
 * RunLogged use. RunLogged repeats one arrangement on two fresh machines, with debug off and then
 * on, so tests can tell application-log lines from debug ones.
 */
#include "sim_fixture.h"

#include <algorithm>
#include <regex>

#include "run/command_line.h"

// Console text of -c on a reset machine: the WMI headings, then each stop-list service in turn,
// winmgmt being the one found already stopped.
const char* const kEmptyWmiAndStopConsole =
    "\nRemoving WMI classes and deregistering COM objects"
    "\nRemoving Filter to Consumer bindings\nRemoving provider registration\nRemoving the Win32 Provider"
    "\nRemoving event filters\nRemoving classes"
    "\nStopping Pelliton Services"
    "\nAttempting to STOP the kzdipc service\nThe kzdipc service does not exist as an installed service\n"
    "\nAttempting to STOP the wolagent service\nThe wolagent service does not exist as an installed service\n"
    "\nAttempting to STOP the XQSHTTPD service\nThe XQSHTTPD service does not exist as an installed service\n"
    "\nAttempting to STOP the fieldmap service\nThe fieldmap service does not exist as an installed service\n"
    "\nAttempting to STOP the fmsl32 service\nThe fmsl32 service does not exist as an installed service\n"
    "\nAttempting to STOP the offpower service\nThe offpower service does not exist as an installed service\n"
    "\nAttempting to STOP the offlogon service\nThe offlogon service does not exist as an installed service\n"
    "\nAttempting to STOP the snmp service\nThe snmp service does not exist as an installed service\n"
    "\nAttempting to STOP the winmgmt service\nThe winmgmt service is already stopped\n";

const char* const kNoLegacyDevicesConsole =
    "\nRemoving legacy device drivers and services"
    "\nUnable to find device I2C SCM entry"
    "\nUnable to find device LM78 SCM entry"
    "\nUnable to find device RAWMEM SCM entry"
    "\nUnable to find device KZDGrab SCM entry"
    "\nUnable to find device KZDSYSIN SCM entry"
    "\nUnable to find device KZDIPC SCM entry"
    "\nUnable to find device XQSHTTPD SCM entry"
    "\nUnable to find device WEBSRVX SCM entry"
    "\nUnable to find device KZDSERVER SCM entry";

// A path on the simulated machine's disk, not on the host.
const char* const kTestLog = "C:\\test.log";

void SimTest::SetUp()
{
    // A log left open by a test that called the writers directly belongs to the old machine.
    CloseLog();
    // The log is closed before the reset, so no open log outlives the machine it was written on.
    winsim::Reset();
    g_logSettings = LogSettings();
}

void SimTest::EnableLogs(bool logging, bool debug)
{
    // Any open log is closed before the settings change, as in SetUp.
    CloseLog();
    g_logSettings.logging = logging ? 1 : 0;
    g_logSettings.debug = debug ? 1 : 0;
    g_logSettings.path = kTestLog;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> SplitLogLines(const std::string& bytes)
{
    // year/month/day hour:minute:second, the second left-aligned in two columns.
    static const std::regex line("(\\d{4})/(\\d{1,2})/(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d |\\d\\d) - (.*)");
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        // Without a final CR LF the test fails and the unterminated rest is dropped.
        if (end == std::string::npos) {
            ADD_FAILURE() << "log ends without CR LF: " << bytes.substr(start);
            break;
        }
        std::string text = bytes.substr(start, end - start);
        // A system error text ends in CR LF of its own: its CR stays on the line.
        bool endsInReturn = !text.empty() && text.back() == '\r';
        if (endsInReturn)
            text.pop_back();
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            // The CR goes back onto the message, so tests can compare a system text together with
            // its line end.
            messages.push_back(std::string(match[7]) + (endsInReturn ? "\r" : ""));
        } else if (text.empty() && !messages.empty()) {
            // A message ending in a line feed leaves an empty line after its own.
            messages.back() += "\n";
        } else {
            // Any other line, an empty first line among them, fails the test.
            ADD_FAILURE() << "malformed log line: \"" << text << "\"";
        }
        // Skips the CR LF to the start of the next line.
        start = end + 2;
    }
    return messages;
}

std::vector<std::string> SimTest::LogMessages(const std::string& path)
{
    return SplitLogLines(M().files.Content(path));
}

int SimTest::Run(const std::vector<std::string>& args)
{
    // argv[0] is supplied here, so callers pass only the options.
    std::vector<std::string> all = {"Pellsweep.exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // The program's own file, which an undo bundle carries a copy of, is there while it runs.
    winsim::ProgramOnDisk program(M());
    return RunCommandLine(static_cast<int>(all.size()), argv.data());
}

LoggedRun RunLogged(const std::function<void()>& arrangeAndAct)
{
    LoggedRun result;
    // Pass 0 runs with debug off and pass 1 with debug on; each starts from a reset machine so
    // neither sees the other's log or console.
    for (int pass = 0; pass < 2; pass++) {
        CloseLog();
        winsim::Reset();
        g_logSettings = LogSettings();
        g_logSettings.logging = 1;
        g_logSettings.debug = pass;
        g_logSettings.path = kTestLog;
        arrangeAndAct();
        // Read from the current machine after the action, while the log file is still there.
        std::vector<std::string> lines = SplitLogLines(winsim::Current().files.Content(kTestLog));
        if (pass == 0) {
            result.app = lines;
            // Console text is kept only from the first pass.
            result.console = winsim::Current().console;
        } else {
            result.all = lines;
        }
    }
    return result;
}
