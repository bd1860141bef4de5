// The WMI run log, the COM scope and the namespace connection.
#include <gtest/gtest.h>

#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Uses only what the shared fixture provides: Begin, End, RunLog and the COM state.
class WmiRunLogTest : public WmiSimTest {};

TEST_F(WmiRunLogTest, WithoutDebugLoggingNoFileIsWrittenAndAnEarlierOneStays)
{
    M().files.AddFile(kRunLogPath, "from an earlier run\r\n");
    {
        // With logging off, the constructor and the writes never touch the file, even for a
        // failing code.
        WmiRunLog log(false);
        log.Write("Starting Process", nullptr, 0);
        log.Write("ConnectServer failed.", nullptr, static_cast<HRESULT>(0x8004100E));
    }
    EXPECT_EQ(M().files.Content(kRunLogPath), "from an earlier run\r\n");

    // Reset clears the simulated machine, so the file is absent. The next part checks that no file
    // is created.
    winsim::Reset();
    {
        WmiRunLog log(false);
        log.Write("Starting Process", nullptr, 0);
    }
    EXPECT_FALSE(M().files.Exists(kRunLogPath));
}

TEST_F(WmiRunLogTest, WithDebugLoggingTheFileIsReplacedAndEachLineIsOnDiskAtOnce)
{
    M().files.AddFile(kRunLogPath, "from an earlier run\r\n");
    // With logging on, the constructor truncates the earlier file at once, before any line is
    // written.
    WmiRunLog log(true);
    EXPECT_EQ(M().files.Content(kRunLogPath), "");
    log.Write("Starting Process", nullptr, 0);
    // Flushed before the log is closed.
    EXPECT_EQ(M().files.Content(kRunLogPath), "Starting Process\r\n");
    log.Write("Connected to namespace ", "root\\cimv2", 0);
    // An empty argument still gives a full line ending in CR LF, with the label's trailing space
    // kept.
    log.Write("Deleted class ", "", 0);
    EXPECT_EQ(M().files.Content(kRunLogPath),
              "Starting Process\r\nConnected to namespace root\\cimv2\r\nDeleted class \r\n");
}

TEST_F(WmiRunLogTest, AFailingCodeAddsItsErrorLine)
{
    // A system text longer than the 255 characters of the error line.
    std::string longText(300, 'x');
    struct Row {
        const char* name;
        HRESULT code;
        Lines lines;
    } rows[] = {
        {"success", 0, {"Deleted class X"}},
        {"positive status", 1, {"Deleted class X"}},
        {"no system text",
         static_cast<HRESULT>(0x80041002),
         {"Deleted class X", "Error (80041002): (null)"}},
        // The system's text keeps its own line break; the line's newline follows it.
        {"system text", static_cast<HRESULT>(0x80070098),
         {"Deleted class X", "Error (80070098): Access is denied.\r", ""}},
        {"cut to 255 characters", static_cast<HRESULT>(0x80070099),
         {"Deleted class X", ("Error (80070099): " + longText).substr(0, 255)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        winsim::Reset();
        // The texts are set after each Reset, which clears them. Only these two codes have a
        // system text. The other failing code gets "(null)".
        M().messageTexts[0x80070099] = longText + "\r\n";
        M().messageTexts[0x80070098] = "Access is denied.\r\n";
        // Counts the local memory blocks before the write. The same count afterwards shows that
        // the system text was released.
        size_t blocks = M().localMemory.size();
        {
            WmiRunLog log(true);
            // Codes 0 and 1 add no error line, so only failing codes do. In the cut row, the
            // 18-character prefix leaves 237 of the 300 characters in the 255-character line.
            log.Write("Deleted class ", "X", row.code);
        }
        EXPECT_EQ(CrLfLines(M().files.Content(kRunLogPath)), row.lines);
        EXPECT_EQ(M().localMemory.size(), blocks) << "the system's text is freed";
    }
}

// ---------------------------------------------------------------- COM scope

TEST_F(WmiRunLogTest, InitializeSetsUpComSecurityAndTheLocatorAndTheScopeUndoesThem)
{
    WmiRunLog log(true);
    // Initialize writes its failures through the global log, so the global is set before the scope
    // is used.
    g_wmiRunLog = &log;
    {
        WmiComScope scope;
        // Success gives exactly one CoInitializeEx with a multithreaded apartment, one
        // CoInitializeSecurity with the values below, and a live locator.
        EXPECT_EQ(scope.Initialize(), 0);
        ASSERT_NE(g_wbemLocator, nullptr);
        EXPECT_EQ(Com().initializeCount, 1);
        EXPECT_EQ(Com().apartment, static_cast<DWORD>(COINIT_MULTITHREADED));
        ASSERT_EQ(Com().securityCalls.size(), 1u);
        const auto& security = Com().securityCalls[0];
        EXPECT_FALSE(security.descriptor);
        EXPECT_EQ(security.authServiceCount, -1);
        EXPECT_EQ(security.authnLevel, 2u);
        EXPECT_EQ(security.impLevel, 2u);
        EXPECT_EQ(security.capabilities, 0u);
        EXPECT_FALSE(security.authList);

        // A second initialisation while the locator exists makes no COM call.
        EXPECT_EQ(scope.Initialize(), 0);
        EXPECT_EQ(Com().initializeCount, 1);
        EXPECT_EQ(Com().securityCalls.size(), 1u);
    }
    // Leaving the scope releases the locator, clears the global, and balances the initialisation
    // with an uninitialise.
    EXPECT_EQ(g_wbemLocator, nullptr);
    EXPECT_EQ(Com().liveObjects, 0);
    EXPECT_EQ(Com().initializeCount, 0);
    g_wmiRunLog = nullptr;
    // A successful initialisation writes nothing to the log.
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(WmiRunLogTest, AFailedInitializationIsLoggedAndLeavesComAsItWas)
{
    struct Row {
        const char* call;
        DWORD code;
        const char* line;
    } rows[] = {
        {"CoInitializeEx", 0x8007000E, "Failed to initialize COM library."},
        {"CoInitializeSecurity", 0x80010119, "Failed to initialize security."},
        {"CoCreateInstance", 0x80040154, "Failed to create IWbemLocator object."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        winsim::Reset();
        // Each row fails one of the three calls in turn. Initialize passes that code back
        // unchanged.
        M().FailCall(row.call, row.code);
        {
            WmiRunLog log(true);
            g_wmiRunLog = &log;
            WmiComScope scope;
            EXPECT_EQ(scope.Initialize(), static_cast<HRESULT>(row.code));
            EXPECT_EQ(g_wbemLocator, nullptr);
        }
        g_wmiRunLog = nullptr;
        char error[64];
        // The code is formatted in lower-case hex, as the log writes it, for example "Error
        // (8007000e): (null)".
        snprintf(error, sizeof error, "Error (%x): (null)", row.code);
        EXPECT_EQ(RunLog(), (Lines{row.line, error}));
        // Whichever call failed, COM is left uninitialised, and no uninitialise is made without a
        // matching initialise.
        EXPECT_EQ(Com().initializeCount, 0);
        EXPECT_EQ(Com().unbalancedUninitialize, 0);
    }
}

// ---------------------------------------------------------------- connection

TEST_F(WmiRunLogTest, AnEmptyPathConnectsToCimv2WithTheProxyBlanket)
{
    Begin();
    // An empty path is replaced with root\cimv2 at construction, before any connect.
    WmiNamespace space("");
    EXPECT_EQ(space.path, "root\\cimv2");
    EXPECT_EQ(space.Connect(g_wbemLocator), 0);
    EXPECT_NE(space.services.Get(), nullptr);
    // Exactly one COM call is recorded. The proxy blanket, checked below, is set once on the
    // services the connect returns.
    EXPECT_EQ(Com().calls, Lines{"ConnectServer root\\cimv2"});
    ASSERT_EQ(Com().blankets.size(), 1u);
    const auto& blanket = Com().blankets[0];
    EXPECT_EQ(blanket.authnSvc, 10u);
    EXPECT_EQ(blanket.authzSvc, 0u);
    EXPECT_FALSE(blanket.principal);
    EXPECT_EQ(blanket.authnLevel, 3u);
    EXPECT_EQ(blanket.impLevel, 3u);
    EXPECT_FALSE(blanket.authInfo);
    EXPECT_EQ(blanket.capabilities, 0u);
    // A successful connect writes nothing to the log.
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(WmiRunLogTest, AMissingNamespaceFailsTheConnectAndLeavesNoServices)
{
    Begin();
    {
        WmiNamespace space("root\\QVXHW");
        // The namespace does not exist on this machine, so ConnectServer fails with 8004100e and
        // the services stay empty.
        EXPECT_EQ(space.Connect(g_wbemLocator), static_cast<HRESULT>(0x8004100E));
        EXPECT_EQ(space.services.Get(), nullptr);
    }
    // No proxy blanket is set after a failed connect.
    EXPECT_TRUE(Com().blankets.empty());
    EXPECT_EQ(RunLog(), (Lines{"ConnectServer failed.", "Error (8004100e): (null)"}));
}

TEST_F(WmiRunLogTest, AFailedProxyBlanketKeepsTheServicesForTheDestructor)
{
    Begin();
    // The connect succeeds, and the blanket call on its services then fails with 80070005.
    M().FailCall("CoSetProxyBlanket", 0x80070005);
    {
        WmiNamespace space("root\\cimv2");
        EXPECT_EQ(space.Connect(g_wbemLocator), static_cast<HRESULT>(0x80070005));
        // The services stay held after the blanket failure, and the namespace's destructor
        // releases them.
        EXPECT_NE(space.services.Get(), nullptr);
    }
    // Begin's locator stays alive until End, so one live object is expected here.
    EXPECT_EQ(Com().liveObjects, 1) << "only the locator is left";
    EXPECT_EQ(RunLog(), (Lines{"Could not set proxy blanket.", "Error (80070005): (null)"}));
}

}  // namespace
