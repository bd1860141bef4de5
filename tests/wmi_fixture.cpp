/*
 * Fixture for WMI tests: Begin creates a run log, publishes it through g_wmiRunLog and initialises
 * a COM scope; Connected then opens a namespace through g_wbemLocator. End releases these in
 * reverse order, and TearDown checks the simulated COM counters afterwards.
 */
#include "wmi_fixture.h"

const char* const kRunLogPath = "C:\\wmiclean.log";

void WmiSimTest::TearDown()
{
    // Running End again is harmless, since resetting an empty pointer does nothing.
    End();
    // Whatever the test did, every COM object, string and initialisation is given back.
    EXPECT_EQ(Com().liveObjects, 0);
    EXPECT_EQ(Com().liveStrings, 0);
    EXPECT_EQ(Com().initializeCount, 0);
    EXPECT_EQ(Com().unbalancedUninitialize, 0);
    EXPECT_EQ(Com().objectsAliveAtUninitialize, 0);
    EXPECT_EQ(g_wbemLocator, nullptr);
    EXPECT_EQ(g_wmiRunLog, nullptr);
}

void WmiSimTest::Begin()
{
    runLog_ = std::make_unique<WmiRunLog>(true);
    g_wmiRunLog = runLog_.get();
    scope_ = std::make_unique<WmiComScope>();
    ASSERT_EQ(scope_->Initialize(), 0);
}

WmiNamespace& WmiSimTest::Connected(const std::string& path)
{
    namespace_ = std::make_unique<WmiNamespace>(path);
    EXPECT_EQ(namespace_->Connect(g_wbemLocator), 0) << path;
    return *namespace_;
}

void WmiSimTest::End()
{
    namespace_.reset();
    scope_.reset();
    // The global is cleared before the log it points to is destroyed, so it never dangles.
    g_wmiRunLog = nullptr;
    runLog_.reset();
}

// Splits on CR LF, so "a\r\nb\r\n" gives {"a","b"}; text ending without CR LF adds a failure and
// drops that tail.
std::vector<std::string> CrLfLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text ends without CR LF: " << bytes.substr(start);
            break;
        }
        std::string line = bytes.substr(start, end - start);
        // A bare line feed is reported but the line is still kept.
        if (line.find('\n') != std::string::npos)
            ADD_FAILURE() << "line feed without carriage return in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> WmiSimTest::RunLog()
{
    return CrLfLines(M().files.Content(kRunLogPath));
}
