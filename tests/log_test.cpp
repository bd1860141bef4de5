/*
 * Checks the log writer against a simulated Windows machine. Each test either calls the logging
 * functions directly (`LogMessage`, `LogDebug`, `CloseLog`, the format helpers) or runs the whole
 * program with `Run` and reads the log, report file, message boxes and console back from `M()`.
 * The tests cover the timestamp layout of each line and which settings let each writer write. They
 * also check that every line is written before the next change is made, that the file is held open
 * only for the run and appended to, and that a log that cannot be opened gives exactly one error
 * box. The last test covers how over-long formatted text is cut.
 */
#include <gtest/gtest.h>

#include "output/log.h"
#include "output/text.h"
#include "sim_fixture.h"

namespace {

class LogTest : public SimTest {};

TEST_F(LogTest, LineFormatPadsOnlyTheSecondToTwoColumns)
{
    // `SYSTEMTIME` fields run year, month, day of week, day, hour, minute, second, millisecond.
    // Only the day of week and milliseconds are left out of the line, so {2003,11,2,4,14,7,9,0}
    // gives "2003/11/4 14:7:9  - ", where the second 9 is padded to "9 " before " - ".
    struct Case {
        SYSTEMTIME time;
        const char* text;
        const char* expected;
    } cases[] = {
        {{2003, 11, 2, 4, 14, 7, 9, 0}, "Deleted file C:\\x", "2003/11/4 14:7:9  - Deleted file C:\\x\r\n"},
        {{2003, 11, 2, 4, 14, 7, 10, 0}, "ten", "2003/11/4 14:7:10 - ten\r\n"},
        {{2026, 1, 4, 1, 0, 0, 0, 0}, "midnight", "2026/1/1 0:0:0  - midnight\r\n"},
        {{2026, 12, 4, 31, 23, 59, 59, 999}, "", "2026/12/31 23:59:59 - \r\n"},
        // A message ending in a line feed leaves an empty line after its own.
        {{2003, 11, 2, 4, 14, 7, 9, 0}, "with break\n", "2003/11/4 14:7:9  - with break\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A fresh machine per case, so the log holds only this case's line.
        winsim::Reset();
        M().localTime = c.time;
        EnableLogs(true, false);
        LogMessage(c.text);
        EXPECT_EQ(M().files.Content(kTestLog), c.expected);
    }
}

TEST_F(LogTest, SwitchesDecideWhichWriterWrites)
{
    // A debug setting also lets application lines through, so {0,1} and {1,1} expect the same
    // text.
    struct Case {
        int logging, debug;
        const char* expected;
    } cases[] = {
        {0, 0, ""},
        {1, 0, "app|"},
        {0, 1, "app|debug|"},
        {1, 1, "app|debug|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logging) + "/" + std::to_string(c.debug));
        // Closes the previous case's log before the machine is wiped, so each case opens
        // `kTestLog` anew.
        CloseLog();
        winsim::Reset();
        g_logSettings.logging = c.logging;
        g_logSettings.debug = c.debug;
        g_logSettings.path = kTestLog;
        LogMessage("app");
        LogDebug("debug");
        std::string joined;
        for (const std::string& line : LogMessages())
            joined += line + "|";
        EXPECT_EQ(joined, c.expected);
        // The log file is created only when at least one setting is on.
        EXPECT_EQ(M().files.Exists(kTestLog), c.logging || c.debug);
        EXPECT_TRUE(M().messageBoxes.empty());
        EXPECT_EQ(M().console, "");
    }
}

TEST_F(LogTest, EachLineIsInTheFileBeforeTheNextChangeAndRunsAppend)
{
    const std::string first = "C:\\Program Files\\XQS\\a.dll";
    const std::string second = "C:\\Program Files\\XQS\\b.dll";
    M().files.AddFile(kTestLog, "earlier run\r\n");
    M().files.AddFile(first);
    M().files.AddFile(second);
    // The program is stopped at the second deletion and the file read from outside;
    // the run report's records are in their file as soon, the one of the first deletion last.
    const char* const report = "C:\\run.jsonl";
    std::string seen;
    std::string reportSeen;
    int openWhileRunning = -1;
    // The hook sees each counted call with its name and argument. Deletions reach it in the "\\?\"
    // path form, which is why the match adds that prefix to `second`.
    M().countedFault = [&](uint64_t, const std::string& call, const std::string& argument) -> DWORD {
        if (call == "DeleteFileW" && argument == "\\\\?\\" + second) {
            seen = M().files.Content(kTestLog);
            reportSeen = M().files.Content(report);
            openWhileRunning = M().files.Find(kTestLog)->openByProgram;
        }
        return 0;
    };
    Run({"-l", kTestLog, "-d", "-j", report, "-c"});
    ASSERT_EQ(seen.rfind("earlier run\r\n", 0), 0u);
    // 13 is the length of "earlier run\r\n", so the slice holds only this run's lines.
    std::vector<std::string> before = SplitLogLines(seen.substr(13));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), "Deleted file " + first);
    EXPECT_FALSE(HasLine(before, "Deleted file " + second));
    // Its last line, whole: the first deletion's record.
    std::string jsonFirst;
    // Backslashes are doubled here because the report writes its targets as JSON strings.
    for (char c : first)
        jsonFirst += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ASSERT_GE(reportSeen.size(), 2u);
    EXPECT_EQ(reportSeen.substr(reportSeen.size() - 2), "\r\n");
    // Drops the final CRLF, then keeps what follows the last line feed. If there is only one
    // record, `rfind` gives npos and npos + 1 wraps to 0, which keeps the whole text.
    std::string lastRecord = reportSeen.substr(0, reportSeen.size() - 2);
    lastRecord = lastRecord.substr(lastRecord.rfind('\n') + 1);
    EXPECT_EQ(lastRecord.rfind("{\"record\":\"change\",", 0), 0u) << lastRecord;
    EXPECT_NE(lastRecord.find("\"action\":\"delete file\",\"target\":\"" + jsonFirst + "\""), std::string::npos)
        << lastRecord;
    EXPECT_NE(lastRecord.find("\"succeeded\":true"), std::string::npos) << lastRecord;
    // Held open for the run, closed at its end.
    EXPECT_EQ(openWhileRunning, 1);
    EXPECT_EQ(M().files.Find(kTestLog)->openByProgram, 0);

    // A second run with no hook must leave the first run's text untouched in front of its own
    // lines.
    std::string afterFirstRun = M().files.Content(kTestLog);
    M().countedFault = nullptr;
    Run({"-l", kTestLog, "-c"});
    std::string content = M().files.Content(kTestLog);
    ASSERT_EQ(content.rfind(afterFirstRun, 0), 0u);
    std::vector<std::string> secondRun = SplitLogLines(content.substr(afterFirstRun.size()));
    ASSERT_FALSE(secondRun.empty());
    EXPECT_EQ(secondRun.front(), "Logging enabled");
    EXPECT_EQ(M().files.Find(kTestLog)->openByProgram, 0);
}

TEST_F(LogTest, ANewLogPathClosesTheOldFile)
{
    // The debug notice is written before the second `-l`, so it lands only in one.log. Both files
    // must be closed once the run ends.
    Run({"-l", "C:\\one.log", "-d", "-l", "C:\\two.log"});
    EXPECT_EQ(LogMessages("C:\\one.log"), (std::vector<std::string>{"Logging enabled", "Debug logging enabled"}));
    EXPECT_EQ(LogMessages("C:\\two.log"), (std::vector<std::string>{"Logging enabled"}));
    EXPECT_EQ(M().files.Find("C:\\one.log")->openByProgram, 0);
    EXPECT_EQ(M().files.Find("C:\\two.log")->openByProgram, 0);
}

TEST_F(LogTest, UnopenableLogShowsTheErrorBoxOnceAndDropsEveryLine)
{
    const char* expectedText =
        "The Pellsweep application has encountered a problem opening the log file Pellsweep.log. Please contact your "
        "local Administrator or Qarvex technical support for further assistance with this error.";
    struct Case {
        const char* label;
        std::string path;
        std::function<void(winsim::Machine&)> arrange;
    } cases[] = {
        {"empty path", "", [](winsim::Machine&) {}},
        {"missing directory", "C:\\nowhere\\x.log", [](winsim::Machine&) {}},
        {"a directory", "C:\\WINDOWS", [](winsim::Machine&) {}},
        {"read-only file", "C:\\ro.log",
         [](winsim::Machine& m) { m.files.AddFile("C:\\ro.log", "", FILE_ATTRIBUTE_READONLY); }},
        {"locked file", "C:\\held.log",
         [](winsim::Machine& m) {
             m.files.AddFile("C:\\held.log");
             m.files.Lock("C:\\held.log");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        // Default settings before each case, so nothing from the previous case is reused.
        g_logSettings = LogSettings();
        c.arrange(M());
        g_logSettings.logging = 1;
        g_logSettings.debug = 1;
        g_logSettings.path = c.path;
        LogMessage("first");
        LogDebug("second");
        LogMessage("third");
        // Once per run: nobody may be there to close a box, and each one holds the run.
        ASSERT_EQ(M().messageBoxes.size(), 1u);
        for (const winsim::MessageBoxRecord& box : M().messageBoxes) {
            EXPECT_EQ(box.text, expectedText);
            EXPECT_EQ(box.caption, "Application Execution Error");
            EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
            EXPECT_EQ(box.owner, nullptr);
        }
        // The content check applies only where a regular file exists, namely the read-only and
        // locked cases, neither of which may have gained "first".
        if (!c.path.empty() && M().files.Exists(c.path) && !M().files.IsDirectory(c.path))
            EXPECT_EQ(M().files.Content(c.path).find("first"), std::string::npos);
    }
}

TEST_F(LogTest, DebugWithoutLogShowsOneBoxForTheWholeCleanup)
{
    M().files.AddFile("C:\\Program Files\\XQS\\agent.exe");
    Run({"-d", "-c"});
    // Debug lines come throughout the cleanup, yet only one box appears, and the cleanup still
    // removes the directory.
    EXPECT_EQ(M().messageBoxes.size(), 1u);
    EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS"));
}

TEST_F(LogTest, BoxBeforeTheLogIsNamedDoesNotSilenceTheLog)
{
    // "-d -l run.log": the first line has no path yet; every later one reaches the file.
    Run({"-d", "-l", "C:\\run.log"});
    // The failed first line still shows its box. Afterwards the file holds only the line written
    // once the path was set.
    EXPECT_EQ(M().messageBoxes.size(), 1u);
    EXPECT_EQ(LogMessages("C:\\run.log"), (std::vector<std::string>{"Logging enabled"}));
}

TEST(MessageText, ALineThatDoesNotFitEndsWithDotsAndTheCallerOfFormatTextIsTold)
{
    // 14 bytes are 13 characters plus NUL. "Deleted C:\Pelliton" has 19 characters, so it keeps 10
    // and "..." fills the last three.
    char line[14];
    FormatLine(line, sizeof line, "Deleted %s", "C:\\a");
    EXPECT_STREQ(line, "Deleted C:\\a");
    FormatLine(line, sizeof line, "Deleted %s", "C:\\Pelliton");
    EXPECT_STREQ(line, "Deleted C:...");

    // 12 bytes hold 11 characters. An 11-character result fits and gives true. A 12-character one
    // loses its last character and gives false.
    char text[12];
    EXPECT_TRUE(FormatText(text, sizeof text, "%s", "exactly 11c"));
    EXPECT_FALSE(FormatText(text, sizeof text, "%s", "twelve chars"));
    EXPECT_STREQ(text, "twelve char");
}

}  // namespace
