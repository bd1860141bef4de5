// Paths as Windows stores them: names outside the code page, links beside their
// best-fit look-alikes, paths longer than MAX_PATH and the run's own files spelt
// every way Windows allows. The code page's spelling of a name never decides what
// is deleted.
#include <gtest/gtest.h>

#include "files/install_locations.h"
#include "files/recursive_delete.h"
#include "record/change_record.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kOmega = "\xCE\xA9";                  // best fit O
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // no fit: ??
const std::string kFull = "\xEF\xBD\x86\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C";  // fullwidth "full": best fit full

class PathsAsStoredTest : public SimTest {};

bool ConsoleHas(const std::string& line)
{
    return winsim::Current().console.find("\n" + line) != std::string::npos;
}

// The suite's install path names a folder the code page cannot spell; its best-fit
// spelling is another product's folder, which must keep every file.
TEST_F(PathsAsStoredTest, AnInstallPathOutsideTheCodePageRemovesOnlyItsOwnFolder)
{
    const std::string suite = "C:\\Apps\\" + kOmega + "suite";
    M().files.AddFile(suite + "\\agent.exe");
    M().files.AddFile(suite + "\\bin\\agent.dll");
    M().files.AddFile("C:\\Apps\\Osuite\\other.exe");
    M().files.AddFile("C:\\Apps\\Osuite\\bin\\other.dll");
    M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "5.1");
    M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\5.1", "XQSPath", suite);
    EnableLogs(true, true);

    RemoveInstallDirectories();

    EXPECT_FALSE(M().files.Exists(suite));
    EXPECT_TRUE(M().files.Exists("C:\\Apps\\Osuite\\other.exe"));
    EXPECT_TRUE(M().files.Exists("C:\\Apps\\Osuite\\bin\\other.dll"));
    Lines log = LogMessages();
    EXPECT_TRUE(HasLine(log, "Deleted file C:\\Apps\\?suite\\agent.exe"));
    EXPECT_TRUE(HasLine(log, "Removing directory C:\\Apps\\?suite"));
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Osuite"), std::string::npos) << line;
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// A plain directory listed beside a link that its best-fit spelling names: the walk
// enters the directory it listed, and only removes the link.
TEST_F(PathsAsStoredTest, ADirectoryBesideALinkOfItsBestFitNameLeadsNowhereElse)
{
    M().files.AddFile("C:\\Other\\Product\\data.db");
    M().files.AddFile("C:\\Other\\Product\\Deep\\more.db");
    M().files.AddFile("C:\\T\\" + kOmega + "shared\\suite.dat");
    M().files.AddLink("C:\\T\\Oshared", "C:\\Other\\Product");
    EnableLogs(true, true);

    EXPECT_EQ(RemoveDirectoryTree(WidenName("C:\\T")), 0);

    EXPECT_FALSE(M().files.Exists("C:\\T"));
    EXPECT_TRUE(M().files.Exists("C:\\Other\\Product\\data.db"));
    EXPECT_TRUE(M().files.Exists("C:\\Other\\Product\\Deep\\more.db"));
    Lines log = LogMessages();
    EXPECT_TRUE(HasLine(log, "Deleted file C:\\T\\?shared\\suite.dat"));
    EXPECT_TRUE(HasLine(log, "Not entering the link C:\\T\\Oshared: only the link itself is removed"));
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Product"), std::string::npos) << line;
}

// Every name the listing gives is acted on as it is stored: nothing is passed over,
// nothing found under another name, and the console shows '?' for what the code
// page lacks, never a look-alike. The report names each exactly, in UTF-8.
TEST_F(PathsAsStoredTest, NamesOutsideTheCodePageAreDeletedExactly)
{
    const Lines suiteFiles = {
        "C:\\LOGS\\" + kNihon + ".txt",
        "C:\\LOGS\\" + kOmega + "mega.txt",
        "C:\\LOGS\\Omega.txt",
        "C:\\LOGS\\" + kFull + ".txt",
        "C:\\LOGS\\" + kOmega + "dir\\x.txt",
        // Fullwidth dots and backslash: read through the code page, "..\canary.txt".
        "C:\\LOGS\\\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC" "canary.txt",
        "C:\\LOGS\\\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\xBC" "Important\\inner.txt",
        "C:\\LOGS\\\xEF\xBC\x8E\xEF\xBC\x8E",  // a second ".."
    };
    for (const std::string& file : suiteFiles)
        M().files.AddFile(file);
    M().files.AddFile("C:\\canary.txt");
    M().files.AddFile("C:\\full.txt");
    M().files.AddFile("C:\\Important\\keep.txt");
    StartRunReport("C:\\report.jsonl");

    EXPECT_EQ(RemoveDirectoryTree(WidenName("C:\\LOGS")), 0);
    FinishChangeRecord();

    EXPECT_FALSE(M().files.Exists("C:\\LOGS"));
    EXPECT_TRUE(M().files.Exists("C:\\canary.txt"));
    EXPECT_TRUE(M().files.Exists("C:\\full.txt"));
    EXPECT_TRUE(M().files.Exists("C:\\Important\\keep.txt"));
    EXPECT_TRUE(M().PendingFileRenames().empty());
    for (const char* line : {"Deleted file C:\\LOGS\\??.txt", "Deleted file C:\\LOGS\\?mega.txt",
                             "Deleted file C:\\LOGS\\Omega.txt", "Deleted file C:\\LOGS\\????.txt",
                             "Deleted file C:\\LOGS\\?dir\\x.txt", "Removing directory C:\\LOGS\\?dir",
                             "Deleted file C:\\LOGS\\???canary.txt"})
        EXPECT_TRUE(ConsoleHas(line)) << line << "\n" << M().console;
    EXPECT_EQ(M().console.find("Odir"), std::string::npos) << M().console;
    EXPECT_EQ(M().console.find("full.txt"), std::string::npos) << M().console;
    std::string report = M().files.Content("C:\\report.jsonl");
    for (const std::string& file : suiteFiles) {
        std::string json = "\"target\":\"";
        for (char c : file)
            json += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_NE(report.find(json + "\""), std::string::npos) << file;
    }
    EXPECT_NE(report.find("\"failed\":0,\"absent\":0"), std::string::npos) << report;
}

// A tree deeper than MAX_PATH is listed and removed like any other, and a removal
// that fails is said to have failed.
TEST_F(PathsAsStoredTest, PathsLongerThanMaxPathAreRemoved)
{
    std::string deep = "C:\\T";
    for (int i = 0; i < 6; i++)
        deep += "\\" + std::string(60, static_cast<char>('a' + i));
    M().files.AddFile(deep + "\\bottom.txt", "", FILE_ATTRIBUTE_READONLY);
    M().files.AddFile(deep.substr(0, 200) + "\\middle.txt");
    EnableLogs(true, true);

    EXPECT_EQ(RemoveDirectoryTree(WidenName("C:\\T")), 0);

    EXPECT_FALSE(M().files.Exists("C:\\T"));
    EXPECT_TRUE(HasLine(LogMessages(), "Deleted file " + deep + "\\bottom.txt"));

    // The same tree with one directory the system refuses to remove.
    winsim::Reset();
    M().files.AddFile(deep + "\\bottom.txt");
    M().FailCall("RemoveDirectoryW", ERROR_ACCESS_DENIED, "\\\\?\\" + deep);
    EnableLogs(true, true);
    EXPECT_EQ(RemoveDirectoryTree(WidenName("C:\\T")), -1);
    EXPECT_TRUE(M().files.Exists(deep));
    Lines log = LogMessages();
    auto announced = std::find(log.begin(), log.end(), "Removing directory " + deep);
    ASSERT_NE(announced, log.end());
    ASSERT_NE(announced + 1, log.end());
    EXPECT_EQ(announced[1], "Failed to remove the directory " + deep);
    EXPECT_TRUE(ConsoleHas("Failed to remove the directory " + deep));
}

// The run's own log, report and undo bundle inside a removed folder stay, however they were spelt.
TEST_F(PathsAsStoredTest, TheRunsOwnFilesStayWhateverTheSpelling)
{
    const char* const xqs = "C:\\Program Files\\XQS";
    const char* const logs = "C:\\LOGS";
    struct Case {
        const char* option;
        const char* path;
        const char* kept;  // the removed folder that holds it
    } cases[] = {
        {"-l", "\\\\?\\C:\\Program Files\\XQS\\run.log", xqs},
        {"-l", "\\\\.\\C:\\LOGS\\p.log", logs},
        {"-l", "C:/LOGS/sub/../p.log", logs},
        {"-l", "c:\\logs\\P.LOG. ..", logs},
        {"-j", "\\\\?\\C:\\LOGS\\r.jsonl", logs},
        {"-j", "\\\\.\\C:\\Program Files\\XQS\\r.jsonl", xqs},
        {"-b", "\\\\?\\C:\\LOGS\\undo", logs},
        {"-b", "\\\\.\\c:\\program files\\xqs\\Undo", xqs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        winsim::Reset();
        g_logSettings = LogSettings();
        M().files.AddFile("C:\\Program Files\\XQS\\agent.exe");
        M().files.AddFile("C:\\LOGS\\agent.log");
        M().files.AddDirectory("C:\\LOGS\\sub");
        EXPECT_EQ(Run({"-e", c.option, c.path, "-c"}), 0);
        EXPECT_TRUE(M().PendingFileRenames().empty());
        EXPECT_FALSE(M().files.Exists("C:\\Program Files\\XQS\\agent.exe"));
        EXPECT_FALSE(M().files.Exists("C:\\LOGS\\agent.log"));
        EXPECT_TRUE(ConsoleHas(std::string("Keeping directory ") + c.kept +
                               ": it holds this run's log, run report or undo bundle"))
            << M().console;
    }
}

}  // namespace
