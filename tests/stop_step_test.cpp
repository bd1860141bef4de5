// The service stopper on the simulated machine: the polling rule against the
// virtual clock, each outcome and each failure line.
#include "system/service_stopper.h"

#include <algorithm>

#include "sim_fixture.h"
#include "test_support.h"
#include "winsim/scenario.h"

namespace {

// Adds nothing to SimTest; SetUp gives each test a reset machine and default log settings.
class StopServiceTest : public SimTest {};

TEST_F(StopServiceTest, PollingRuleAgainstTheVirtualClock)
{
    // A stop time that never comes, for services that stay stopping.
    const uint64_t never = winsim::SimService::kNever;
    // One dot is printed per pause, so dots counts the reads after the first; the cases encode a
    // pause of a tenth of the wait hint, kept between 1000 and 10000 ms.
    struct Case {
        const char* label;
        DWORD waitHint;
        uint64_t stopAfterMs;
        uint64_t checkPointEveryMs;
        DWORD tickBase;
        std::string dots;
        bool stopped;
        uint64_t elapsedMs;  // virtual time spent waiting
    } cases[] = {
        {"stops at once: no dot", 3000, 0, 0, 0, "", true, 0},
        // 300 raised to 1000; the fourth read is the first more than 3000 ms after the start.
        {"constant check point, hint 3000", 3000, never, 0, 0, "....", false, 4000},
        {"constant check point, hint 0", 0, never, 0, 0, ".", false, 1000},
        {"hint 25000: pause 2500", 25000, never, 0, 0, "...........", false, 27500},
        // 20000 lowered to 10000.
        {"hint 200000: pause 10000", 200000, never, 0, 0, std::string(21, '.'), false, 210000},
        {"stops before the hint runs out", 3000, 2500, 0, 0, "...", true, 3000},
        // Every read shows progress, so the hint never runs out.
        {"check point at every read", 3000, 10000, 500, 0, "..........", true, 10000},
        // Progress every 4000 ms restarts the give-up clock just in time.
        {"progress within each hint", 4500, 12500, 4000, 0, ".............", true, 13000},
        {"progress slower than the hint", 3500, never, 5000, 0, "....", false, 4000},
        // The tick count wraps 1500 ms into the wait: still four pauses.
        {"tick count wraps", 3000, never, 0, 0xFFFFFFFFu - 1500, "....", false, 4000},
    };
    // Each case resets the machine itself, since SetUp runs once for the whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        winsim::SimService& service = M().services.Add("kzdipc");
        service.waitHint = c.waitHint;
        service.stopAfterMs = c.stopAfterMs;
        service.checkPointEveryMs = c.checkPointEveryMs;
        M().tickBase = c.tickBase;

        // In every case here, StopService returns 0 whether the service stopped or the wait was
        // given up.
        EXPECT_EQ(StopService("kzdipc"), 0);
        std::string outcome = c.stopped ? "Successfully stopped the kzdipc service" : "Failed to stop the kzdipc service";
        EXPECT_EQ(M().console, "\nAttempting to STOP the kzdipc service" + c.dots + "\n" + outcome + "\n");
        // elapsedMs is virtual time, so e.g. the 210000 ms case does not slow the test.
        EXPECT_EQ(M().elapsedMs, c.elapsedMs);
        // Exactly one stop control is sent per call, however long the wait.
        EXPECT_EQ(M().services.Find("kzdipc")->stopControls, 1);
        // Every handle opened for the stop is closed again.
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

// Each result, console line and log line for one service, with -2 when it is not installed, 0 when
// it is stopped or already stopped, and -1 when a step fails.
TEST_F(StopServiceTest, OutcomesAndFailureLines)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        int result;
        const char* console;             // after the "Attempting" line
        std::vector<std::string> app;    // application log after the "Attempting" line
        std::vector<std::string> debug;  // further lines with the debug log on
        int stopControls;
        size_t handlesLeft = 0;  // the one whose close failed
    } cases[] = {
        {"not installed", [](winsim::Machine&) {}, -2,
         "\nThe fmsl32 service does not exist as an installed service\n",
         {"The fmsl32 service does not exist as an installed service"}, {}, 0},
        {"already stopped", [](winsim::Machine& m) { m.services.Add("fmsl32", SERVICE_STOPPED); }, 0,
         "\nThe fmsl32 service is already stopped\n", {"The fmsl32 service is already stopped"}, {}, 0},
        {"stops", [](winsim::Machine& m) { m.services.Add("fmsl32"); }, 0,
         "\nSuccessfully stopped the fmsl32 service\n", {"Successfully stopped the fmsl32 service"}, {}, 1},
        {"manager cannot be opened",
         [](winsim::Machine& m) {
             m.services.Add("fmsl32");
             // Failure lines appear only in the debug log; the console and application log show
             // just the Attempting line.
             m.FailCall("OpenSCManagerA", ERROR_ACCESS_DENIED);
         },
         -1, "", {}, {"Failed to open a handle to the SC Manager Database"}, 0},
        {"status unreadable",
         [](winsim::Machine& m) {
             m.services.Add("fmsl32");
             m.FailCall("QueryServiceStatus", ERROR_ACCESS_DENIED);
         },
         -1, "", {}, {"Failed to query the service status"}, 0},
        {"running dependants refuse the stop",
         [](winsim::Machine& m) { m.services.Add("fmsl32").refuseStop = ERROR_DEPENDENT_SERVICES_RUNNING; }, -1, "",
         {}, {"Failed to send the control value to the service"}, 0},
        {"does not accept stop",
         [](winsim::Machine& m) { m.services.Add("fmsl32").refuseStop = ERROR_INVALID_SERVICE_CONTROL; }, -1, "", {},
         {"Failed to send the control value to the service"}, 0},
        {"still starting", [](winsim::Machine& m) { m.services.Add("fmsl32", SERVICE_START_PENDING); }, -1, "", {},
         {"Failed to send the control value to the service"}, 0},
        {"manager handle does not close",
         [](winsim::Machine& m) {
             m.services.Add("fmsl32", SERVICE_STOPPED);
             // The failure is limited to the manager handle's close, so that handle stays open and
             // the case expects one handle left.
             m.FailCall("CloseServiceHandle", ERROR_INVALID_HANDLE, "ServicesActive");
         },
         -2, "\nThe fmsl32 service is already stopped\n", {"The fmsl32 service is already stopped"},
         {"Failed to close a handle to the SC Manager Database"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int result = 99;
        int stopControls = -1;
        // RunLogged runs this twice, so the arrangement, the stop and the handle check happen on
        // both passes; result and stopControls keep the second pass's values.
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            result = StopService("fmsl32");
            winsim::SimService* service = winsim::Current().services.Find("fmsl32");
            // A service that was never added counts as no stop controls.
            stopControls = service ? service->stopControls : 0;
            EXPECT_EQ(winsim::Current().OpenHandleCount(), c.handlesLeft);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stopControls, c.stopControls);
        // The console comes from the first pass only, where debug logging is off.
        EXPECT_EQ(run.console, "\nAttempting to STOP the fmsl32 service" + std::string(c.console));
        std::vector<std::string> app = {"Attempting to STOP the fmsl32 service"};
        app.insert(app.end(), c.app.begin(), c.app.end());
        EXPECT_EQ(run.app, app);
        // The debug pass logs the same lines as the application pass, followed by the case's debug
        // lines.
        std::vector<std::string> all = app;
        all.insert(all.end(), c.debug.begin(), c.debug.end());
        EXPECT_EQ(run.all, all);
    }
}

TEST_F(StopServiceTest, StopStepTriesEveryServiceInOrderThenTheKillList)
{
    // Stops as soon as the control arrives, so no dots.
    M().services.Add("snmp").stopAfterMs = 0;
    winsim::SimService& pending = M().services.Add("kzdipc");
    pending.stopAfterMs = 1500;
    // Hint 5000 gives a pause of 1000 (500 raised); reads at 1000 and 2000 ms, the second after
    // the stop at 1500 ms, hence two dots.
    pending.waitHint = 5000;
    // The refusal goes to the debug log only, so its console block is the Attempting line alone.
    M().services.Add("wolagent").refuseStop = ERROR_INVALID_SERVICE_CONTROL;
    M().processes.AddProcess("WolAgent.exe");
    EXPECT_EQ(StopServicesAndProcesses(), 0);
    // The stop list runs in a fixed order, whatever order the services were added in; the kill
    // list comes last.
    EXPECT_EQ(M().console,
              "\nAttempting to STOP the kzdipc service..\nSuccessfully stopped the kzdipc service\n"
              "\nAttempting to STOP the wolagent service"
              "\nAttempting to STOP the XQSHTTPD service\nThe XQSHTTPD service does not exist as an installed service\n"
              "\nAttempting to STOP the fieldmap service\nThe fieldmap service does not exist as an installed service\n"
              "\nAttempting to STOP the fmsl32 service\nThe fmsl32 service does not exist as an installed service\n"
              "\nAttempting to STOP the offpower service\nThe offpower service does not exist as an installed service\n"
              "\nAttempting to STOP the offlogon service\nThe offlogon service does not exist as an installed service\n"
              "\nAttempting to STOP the snmp service\nSuccessfully stopped the snmp service\n"
              "\nAttempting to STOP the winmgmt service\nThe winmgmt service is already stopped\n"
              "\nKilling process WolAgent.exe");
    EXPECT_TRUE(M().processes.Running("WolAgent.exe").empty());
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// The scenario the Wine test runs: the simulated machine must end the same way.
TEST_F(StopServiceTest, StopStepScenarioEndsAsUnderWine)
{
    // The scenario folder gives the machine's starting state and the expected service and process
    // reports.
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::LoadScenario(M(), std::string(PELLSWEEP_SOURCE_DIR) + "/tests/scenarios/stop-step", &scenario,
                                     &error))
        << error;
    std::vector<std::string> args = {"-c"};
    EXPECT_EQ(Run(args), 0);
    // Compares whole reports, so any service or process left in another state fails.
    EXPECT_EQ(winsim::ServiceReport(M()), ReadSource("tests/scenarios/stop-step/expected/services.txt"));
    EXPECT_EQ(winsim::ProcessReport(M()), ReadSource("tests/scenarios/stop-step/expected/processes.txt"));
}

}  // namespace

namespace {

// Windows' own services of the stop list come back at the end of -c and -r, but
// only those the stop step stopped; the suite's own stay stopped.
TEST_F(StopServiceTest, WindowsServicesStartedAgainAfterTheAction)
{
    const char* const started = "Started the snmp service again";
    const char* const failed = "Failed to start the snmp service again";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::function<void(winsim::Machine&)> arrange;
        DWORD snmpState;       // after the run
        int snmpStarts;
        std::vector<std::string> lines;  // in the application log, in this order; the last action's end the console
        const char* debugLine;  // the system's text, after the failure in the debug log
    } cases[] = {
        {"running before: started again", {"-c"}, [](winsim::Machine& m) { m.services.Add("snmp"); },
         SERVICE_RUNNING, 1, {started}, nullptr},
        {"running before, -r: started again", {"-r"}, [](winsim::Machine& m) { m.services.Add("snmp"); },
         SERVICE_RUNNING, 1, {started}, nullptr},
        {"-c -r: stopped and started again by each", {"-c", "-r"},
         [](winsim::Machine& m) { m.services.Add("snmp"); }, SERVICE_RUNNING, 2, {started, started}, nullptr},
        {"stopped before: stays stopped", {"-c"}, [](winsim::Machine& m) { m.services.Add("snmp", SERVICE_STOPPED); },
         SERVICE_STOPPED, 0, {}, nullptr},
        {"refused the stop: left running, no start", {"-c"},
         [](winsim::Machine& m) { m.services.Add("snmp").refuseStop = ERROR_DEPENDENT_SERVICES_RUNNING; },
         SERVICE_RUNNING, 0, {}, nullptr},
        {"start refused: reported, the run goes on",
         {"-c"},
         [](winsim::Machine& m) {
             // winmgmt is made running so that, after the snmp start fails, the next start still
             // takes place and is logged.
             m.services.Add("snmp").refuseStart = ERROR_SERVICE_DISABLED;
             m.services.Find("winmgmt")->state = SERVICE_RUNNING;
         },
         SERVICE_STOPPED, 0, {failed, "Started the winmgmt service again"},
         "The service cannot be started, either because it is disabled or because it has no enabled devices "
         "associated with it."},
        // Accepted the stop, given up after its wait hint, stopped 15 s later: started again.
        {"stopped late: started again once stopped", {"-c"},
         [](winsim::Machine& m) {
             // The stop step gives up after the 2000 ms hint; the start then waits for the stop at
             // 15000 ms.
             winsim::SimService& snmp = m.services.Add("snmp");
             snmp.stopAfterMs = 15000;
             snmp.waitHint = 2000;
         },
         SERVICE_RUNNING, 1, {started}, nullptr},
        {"still stopping at the bound: not started, said so", {"-c"},
         [](winsim::Machine& m) {
             // The service never stops, so the start waits up to the 60-second bound and reports
             // that it did not start.
             winsim::SimService& snmp = m.services.Add("snmp");
             snmp.stopAfterMs = winsim::SimService::kNever;
             snmp.waitHint = 2000;
         },
         SERVICE_STOP_PENDING, 0, {"Failed to start the snmp service again: it was still stopping after 60 seconds"},
         nullptr},
        {"manager cannot be opened for the start", {"-c"},
         [](winsim::Machine& m) {
             m.services.Add("snmp");
             // The stop step opens the manager nine times; the tenth opening is the start's.
             m.countedFault = [opened = 0](uint64_t, const std::string& call, const std::string&) mutable -> DWORD {
                 return call == "OpenSCManagerA" && ++opened == 10 ? ERROR_ACCESS_DENIED : 0;
             };
         },
         SERVICE_STOPPED, 0, {failed}, "Access is denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case resets the machine itself, since SetUp runs once for the whole table.
        winsim::Reset();
        c.arrange(M());
        // The suite's own service is stopped and never started again.
        M().services.Add("kzdipc");
        // The log options come first, then the case's own action options.
        std::vector<std::string> args = {"-l", kTestLog, "-d"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 0);

        const winsim::SimService* snmp = M().services.Find("snmp");
        EXPECT_EQ(snmp->state, c.snmpState);
        EXPECT_EQ(snmp->starts, c.snmpStarts);
        EXPECT_EQ(M().services.Find("kzdipc")->state, static_cast<DWORD>(SERVICE_STOPPED));
        EXPECT_EQ(M().services.Find("kzdipc")->starts, 0);
        // Only service and manager handles are counted.
        EXPECT_EQ(M().OpenHandleCount(winsim::Handle::Service) + M().OpenHandleCount(winsim::Handle::ServiceManager),
                  0u);

        // Each line of the last action on the console between two line breaks, after the action's last line.
        std::string expectedConsole;
        // With two actions only the last line is expected at the console's end, because the second
        // action's output follows the first's line; e.g. -c -r starts at index 1.
        for (size_t i = c.args.size() == 2 ? c.lines.size() - 1 : 0; i < c.lines.size(); i++)
            expectedConsole += "\n" + c.lines[i] + "\n";
        std::vector<std::string> log = LogMessages();
        std::vector<std::string> reported;
        // Keeps the start lines and the still-stopping line, in log order.
        for (const std::string& line : log) {
            if (line.find(" service again") != std::string::npos)
                reported.push_back(line);
        }
        EXPECT_EQ(reported, c.lines);
        EXPECT_GE(M().console.size(), expectedConsole.size());
        // Compares the console's tail with the lines each framed by line breaks.
        EXPECT_EQ(M().console.substr(M().console.size() - expectedConsole.size()), expectedConsole);
        if (c.debugLine) {
            // The system's error text is expected on the log line right after the failure line.
            auto at = std::find(log.begin(), log.end(), failed);
            ASSERT_NE(at, log.end());
            ASSERT_NE(at + 1, log.end());
            // The system's text, with the line end it brings.
            EXPECT_EQ((at + 1)->rfind(c.debugLine, 0), 0u) << *(at + 1);
        }
    }
}

// A service that accepts the stop but is still stopping after its wait: the report
// says what the console says, and the service is started again once it has stopped.
TEST_F(StopServiceTest, AStopStillPendingAfterItsWaitIsReportedAsFailed)
{
    winsim::SimService& snmp = M().services.Add("snmp");
    snmp.stopAfterMs = 15000;
    snmp.waitHint = 2000;
    // The run ends with status 1 because a stop failed, even though the service is started again
    // later.
    EXPECT_EQ(Run({"-e", "-j", "C:\\run.jsonl", "-c"}), 1);
    const std::string& console = M().console;
    size_t failedStop = console.find("\nFailed to stop the snmp service\n");
    size_t waiting = console.find("\nWaiting for the snmp service to stop before starting it again\n");
    size_t started = console.find("\nStarted the snmp service again\n");
    EXPECT_NE(failedStop, std::string::npos) << console;
    EXPECT_NE(waiting, std::string::npos) << console;
    EXPECT_NE(started, std::string::npos) << console;
    // The console order must be: the failed stop, then the wait, then the start.
    EXPECT_LT(failedStop, waiting);
    EXPECT_LT(waiting, started);
    std::string report = M().files.Content("C:\\run.jsonl");
    // The report records the stop as failed with its system result and the start as succeeded.
    EXPECT_NE(report.find("\"action\":\"stop service\",\"target\":\"snmp\",\"detail\":\"\",\"preview\":false,"
                          "\"succeeded\":false,\"result\":1053,"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"action\":\"start service\",\"target\":\"snmp\",\"detail\":\"\",\"preview\":false,"
                          "\"succeeded\":true,"),
              std::string::npos)
        << report;
    EXPECT_EQ(M().services.Find("snmp")->state, static_cast<DWORD>(SERVICE_RUNNING));
}

// A preview names the start and makes neither the stop nor the start.
TEST_F(StopServiceTest, PreviewPlansTheStartWithoutMakingIt)
{
    M().services.Add("snmp");
    // With -n the console names each planned action as an action and a target.
    EXPECT_EQ(Run({"-n", "-c"}), 0);
    EXPECT_NE(M().console.find("stop service snmp\n"), std::string::npos) << M().console;
    EXPECT_NE(M().console.find("start service snmp\n"), std::string::npos) << M().console;
    EXPECT_EQ(M().services.Find("snmp")->state, static_cast<DWORD>(SERVICE_RUNNING));
    // Neither a stop control nor a start reaches the service.
    EXPECT_EQ(M().services.Find("snmp")->stopControls, 0);
    EXPECT_EQ(M().services.Find("snmp")->starts, 0);
}

}  // namespace
