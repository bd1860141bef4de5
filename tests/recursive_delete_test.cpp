/*
 * Tests DeleteFileOrSchedule, RemoveDirectoryTree and RecursiveDelete on a simulated machine. Each
 * test checks the result code, the files and attributes left behind, the pending file renames and
 * every log line. RunLogged captures three streams: the app log, the full log (which adds
 * debug-only lines), and the console, where each "Removing the contents" line follows a blank
 * line. A file that cannot be deleted is scheduled as a pending rename to an empty target and
 * keeps its directories, which makes the tree's removal fail with -1. Links are removed but never
 * entered, and the run's own log and report are never deleted or scheduled, however their paths
 * are spelt.
 */
#include <gtest/gtest.h>

#include "files/recursive_delete.h"
#include "record/change_record.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class RecursiveDeleteTest : public SimTest {};

// Result codes are 0 when the file is deleted or was never there, 1 when it is left for the next
// restart, and -1 when neither works. An access-denied delete is treated like a file in use, and a
// failure to schedule is written to the debug log only.
TEST_F(RecursiveDeleteTest, DeleteFileOrScheduleOutcomes)
{
    const std::string file = "C:\\T\\f.dat";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        int result;
        Lines app;
        // Lines that reach the full log but neither the app log nor the console.
        Lines debugOnly;
        Lines pending;
        bool remains;
    } cases[] = {
        {"missing file", [](winsim::Machine& m) { m.files.AddDirectory("C:\\T"); }, 0, {}, {}, {}, false},
        {"missing directory", [](winsim::Machine&) {}, 0, {}, {}, {}, false},
        {"plain file", [&](winsim::Machine& m) { m.files.AddFile(file); }, 0, {"Deleted file " + file}, {}, {},
         false},
        {"read-only hidden system file",
         [&](winsim::Machine& m) {
             m.files.AddFile(file, "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         },
         0, {"Deleted file " + file}, {}, {}, false},
        {"file in use",
         [&](winsim::Machine& m) {
             m.files.AddFile(file);
             m.files.Lock(file);
         },
         1, {"Marked locked file " + file + " for deletion"}, {}, {"\\??\\" + file, ""}, true},
        {"access denied",
         [&](winsim::Machine& m) {
             m.files.AddFile(file);
             m.FailCall("DeleteFileW", ERROR_ACCESS_DENIED);
         },
         1, {"Marked locked file " + file + " for deletion"}, {}, {"\\??\\" + file, ""}, true},
        {"in use and not schedulable",
         [&](winsim::Machine& m) {
             m.files.AddFile(file);
             m.files.Lock(file);
             m.FailCall("MoveFileExW", ERROR_ACCESS_DENIED);
         },
         -1, {}, {"Unable to register locked file " + file + " for deletion"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // 99 matches no expected result, so a call that never assigned would show.
        int result = 99;
        size_t handlesBefore = 0;
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            // Counted after arrange, so handles the setup holds are not charged to the call, which
            // must close every handle it opens.
            handlesBefore = winsim::Current().OpenHandleCount();
            result = DeleteFileOrSchedule(WidenName(file.c_str()));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(run.app, c.app);
        // The full log is expected to be the app lines followed by the debug-only ones.
        Lines all = c.app;
        all.insert(all.end(), c.debugOnly.begin(), c.debugOnly.end());
        EXPECT_EQ(run.all, all);
        std::string console;
        for (const std::string& line : c.app)
            console += "\n" + line;
        EXPECT_EQ(run.console, console);
        EXPECT_EQ(M().PendingFileRenames(), c.pending);
        EXPECT_EQ(M().files.Exists(file), c.remains);
        EXPECT_EQ(M().OpenHandleCount(), handlesBefore);
    }
}

// Restart applies the pending renames, so the scheduled file is gone afterwards.
TEST_F(RecursiveDeleteTest, ScheduledFileIsGoneAfterRestart)
{
    M().files.AddFile("C:\\T\\in-use.dll");
    M().files.Lock("C:\\T\\in-use.dll");
    ASSERT_EQ(DeleteFileOrSchedule(WidenName("C:\\T\\in-use.dll")), 1);
    M().Restart();
    EXPECT_FALSE(M().files.Exists("C:\\T\\in-use.dll"));
}

// A missing directory still goes through both steps: emptying its contents fails, then the removal
// is announced and fails, giving -1. The first line is debug-only, and in this case no line
// reaches the console.
TEST_F(RecursiveDeleteTest, MissingDirectoryReportsAroundTheAttempt)
{
    int result = 0;
    LoggedRun run = RunLogged([&] { result = RemoveDirectoryTree(WidenName("C:\\Gone")); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(run.app, (Lines{"Failed to remove the contents of directory C:\\Gone", "Removing directory C:\\Gone",
                              "Failed to remove the directory C:\\Gone"}));
    EXPECT_EQ(run.all, (Lines{"RecursiveDelete is unable to find the directory C:\\Gone",
                              "Failed to remove the contents of directory C:\\Gone", "Removing directory C:\\Gone",
                              "Failed to remove the directory C:\\Gone"}));
    EXPECT_EQ(run.console, "");
}

// The read-only hidden case must be removed too. Only the contents line reaches the console; the
// top directory's "Removing directory" line goes to the logs alone.
TEST_F(RecursiveDeleteTest, EmptyAndReadOnlyTopDirectoriesAreRemoved)
{
    for (DWORD attributes : {FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                                           FILE_ATTRIBUTE_HIDDEN}) {
        SCOPED_TRACE(attributes);
        int result = 99;
        LoggedRun run = RunLogged([&] {
            winsim::Current().files.AddDirectory("C:\\Empty", attributes);
            result = RemoveDirectoryTree(WidenName("C:\\Empty"));
        });
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(M().files.Exists("C:\\Empty"));
        EXPECT_EQ(run.console, "\n\nRemoving the contents of directory C:\\Empty");
        EXPECT_EQ(run.app, (Lines{"Removing the contents of directory C:\\Empty", "Removing directory C:\\Empty"}));
        EXPECT_EQ(run.all, run.app);
    }
}

// Entries are handled in listing order, each subdirectory emptied before the next file of its
// parent. The locked file is scheduled, so deep and sub are announced but stay, with no failure
// line of their own. Only the top's failed removal is logged, and the result is -1.
TEST_F(RecursiveDeleteTest, TreeIsEmptiedDepthFirstAndALockedFileKeepsItsDirectories)
{
    int result = 99;
    LoggedRun run = RunLogged([&] {
        winsim::Machine& m = winsim::Current();
        m.files.AddFile("C:\\T\\a.txt");
        m.files.AddFile("C:\\T\\sub\\b.txt", "", FILE_ATTRIBUTE_READONLY);
        m.files.AddFile("C:\\T\\sub\\deep\\c.txt", "", FILE_ATTRIBUTE_HIDDEN);
        m.files.AddFile("C:\\T\\sub\\deep\\locked.dat");
        m.files.Lock("C:\\T\\sub\\deep\\locked.dat");
        m.files.AddFile("C:\\T\\z.txt");
        result = RemoveDirectoryTree(WidenName("C:\\T"));
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(run.console,
              "\n\nRemoving the contents of directory C:\\T"
              "\nDeleted file C:\\T\\a.txt"
              "\n\nRemoving the contents of directory C:\\T\\sub"
              "\nDeleted file C:\\T\\sub\\b.txt"
              "\n\nRemoving the contents of directory C:\\T\\sub\\deep"
              "\nDeleted file C:\\T\\sub\\deep\\c.txt"
              "\nMarked locked file C:\\T\\sub\\deep\\locked.dat for deletion"
              "\nRemoving directory C:\\T\\sub\\deep"
              "\nRemoving directory C:\\T\\sub"
              "\nDeleted file C:\\T\\z.txt");
    Lines expected = {
        "Removing the contents of directory C:\\T",
        "Deleted file C:\\T\\a.txt",
        "Removing the contents of directory C:\\T\\sub",
        "Deleted file C:\\T\\sub\\b.txt",
        "Removing the contents of directory C:\\T\\sub\\deep",
        "Deleted file C:\\T\\sub\\deep\\c.txt",
        "Marked locked file C:\\T\\sub\\deep\\locked.dat for deletion",
        "Removing directory C:\\T\\sub\\deep",
        "Removing directory C:\\T\\sub",
        "Deleted file C:\\T\\z.txt",
        "Removing directory C:\\T",
        "Failed to remove the directory C:\\T",
    };
    EXPECT_EQ(run.app, expected);
    EXPECT_EQ(run.all, expected);
    // What remains is both directories and the locked file, nothing else.
    EXPECT_EQ(M().files.Listing("C:\\T"), "dir - C:\\T\\sub\n"
                                          "dir - C:\\T\\sub\\deep\n"
                                          "locked A C:\\T\\sub\\deep\\locked.dat\n");
    EXPECT_EQ(M().PendingFileRenames(), (Lines{"\\??\\C:\\T\\sub\\deep\\locked.dat", ""}));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// Every value here has the directory bit and none has the reparse-point bit, so each counts as a
// plain directory and is walked.
TEST_F(RecursiveDeleteTest, EveryDirectoryButALinkIsWalked)
{
    // Archive, system, not content indexed, compressed: common after a copy or an
    // unzip, and no reason to leave a directory's contents behind.
    for (DWORD attributes : {0x10u, 0x11u, 0x12u, 0x13u, 0x30u, 0x14u, 0x2010u, 0x810u, 0x37u}) {
        SCOPED_TRACE(attributes);
        int result = 99;
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            m.files.AddFile("C:\\T\\Sub\\inner.txt");
            m.files.Find("C:\\T\\Sub")->attributes = attributes;
            // RecursiveDelete is given C:\T; the test checks only that Sub and its file are gone.
            result = RecursiveDelete(WidenName("C:\\T"));
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(run.console, "\n\nRemoving the contents of directory C:\\T"
                               "\n\nRemoving the contents of directory C:\\T\\Sub"
                               "\nDeleted file C:\\T\\Sub\\inner.txt"
                               "\nRemoving directory C:\\T\\Sub");
        EXPECT_FALSE(M().files.Exists("C:\\T\\Sub"));
        EXPECT_TRUE(M().PendingFileRenames().empty());
    }
}

// Links whose targets lie outside the tree: inside it, at its top, read-only.
TEST_F(RecursiveDeleteTest, LinksAreRemovedAndTheirTargetsKeepEveryFile)
{
    const Lines targetFiles = {"C:\\Important\\a.txt", "C:\\Important\\Deep\\b.txt"};
    struct Case {
        const char* label;
        const char* link;
        DWORD attributes;
        const char* top;
        std::string console;
        Lines app;
    } cases[] = {
        {"junction inside the tree", "C:\\T\\Data", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, "C:\\T",
         "\n\nRemoving the contents of directory C:\\T\nRemoving directory C:\\T\\Data",
         {"Removing the contents of directory C:\\T", "Removing directory C:\\T\\Data", "Removing directory C:\\T"}},
        {"read-only hidden link inside the tree", "C:\\T\\Data", 0x413, "C:\\T",
         "\n\nRemoving the contents of directory C:\\T\nRemoving directory C:\\T\\Data",
         {"Removing the contents of directory C:\\T", "Removing directory C:\\T\\Data", "Removing directory C:\\T"}},
        {"the removed directory itself", "C:\\T", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, "C:\\T", "",
         {"Removing directory C:\\T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int result = 99;
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            for (const std::string& file : targetFiles)
                m.files.AddFile(file, "", FILE_ATTRIBUTE_READONLY);
            m.files.AddLink(c.link, "C:\\Important", c.attributes);
            result = RemoveDirectoryTree(WidenName(c.top));
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.app, c.app);
        // The not-entering line is debug-only: it is in the full log but absent from the app lines
        // above.
        EXPECT_TRUE(HasLine(run.all, std::string("Not entering the link ") + c.link +
                                         ": only the link itself is removed"));
        EXPECT_FALSE(M().files.Exists(c.link));
        EXPECT_FALSE(M().files.Exists("C:\\T"));
        for (const std::string& file : targetFiles) {
            EXPECT_TRUE(M().files.Exists(file)) << file;
            EXPECT_EQ(M().files.Attributes(file), DWORD(FILE_ATTRIBUTE_READONLY)) << file;
        }
        EXPECT_TRUE(M().PendingFileRenames().empty());
    }
}

// Named directly, the link is not walked: the result is -1, the target's file stays, and the only
// line is the not-entering one.
TEST_F(RecursiveDeleteTest, RecursiveDeleteNeverEntersALinkNamedDirectly)
{
    M().files.AddFile("C:\\Important\\a.txt");
    M().files.AddLink("C:\\T", "C:\\Important");
    EnableLogs(true, true);
    EXPECT_EQ(RecursiveDelete(WidenName("C:\\T")), -1);
    EXPECT_TRUE(M().files.Exists("C:\\Important\\a.txt"));
    EXPECT_EQ(LogMessages(), (Lines{"Not entering the link C:\\T: only the link itself is removed"}));
}

// Only read-only, hidden and system stand in the way of a deletion; nothing else is
// cleared. Locked entries stay behind and show which were changed.
TEST_F(RecursiveDeleteTest, AttributesAreClearedOnlyWhereTheyStopADeletion)
{
    struct Entry {
        const char* file;
        DWORD attributes;
        DWORD after;
    } entries[] = {
        {"C:\\T\\archive.dat", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\T\\indexed.dat", 0x2000, 0x2000},
        {"C:\\T\\ro.dat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL},
        {"C:\\T\\hidden.dat", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL},
        {"C:\\T\\ArchiveDir\\held.dat", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\T\\SystemDir\\held.dat", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
    };
    // Each file is locked so it stays behind and its attributes can be read after the walk.
    for (const Entry& e : entries) {
        M().files.AddFile(e.file, "", e.attributes);
        M().files.Lock(e.file);
    }
    // The directories were created by AddFile, so their attributes are set afterwards.
    M().files.Find("C:\\T\\ArchiveDir")->attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
    M().files.Find("C:\\T\\SystemDir")->attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(RemoveDirectoryTree(WidenName("C:\\T")), -1);
    for (const Entry& e : entries)
        EXPECT_EQ(M().files.Attributes(e.file), e.after) << e.file;
    EXPECT_EQ(M().files.Attributes("C:\\T\\ArchiveDir"), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
    // The system bit is cleared from SystemDir, since it stands in the way of a removal, while
    // ArchiveDir keeps its archive bit.
    EXPECT_EQ(M().files.Attributes("C:\\T\\SystemDir"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    // Each of the six locked files adds a source and an empty target, for 12 entries.
    EXPECT_EQ(M().PendingFileRenames().size(), 2 * (sizeof entries / sizeof entries[0]));
}

// The log may live in a directory the cleanup removes; it is never deleted,
// however -l spelled its path.
TEST_F(RecursiveDeleteTest, TheLogFileIsNeverDeleted)
{
    // The same file spelt exactly, in another case with a trailing dot, and relative to the
    // current directory.
    for (const char* logPath : {"C:\\LOGS\\clean.log", "c:\\logs\\CLEAN.LOG.", "clean.log"}) {
        SCOPED_TRACE(logPath);
        winsim::Reset();
        g_logSettings = LogSettings();
        // The relative spelling "clean.log" resolves against this directory.
        M().files.currentDirectory = "C:\\LOGS";
        M().files.AddFile("C:\\LOGS\\clean.log", "earlier run\r\n");
        M().files.AddFile("C:\\LOGS\\agent.log");
        // The directory kept for the log is no failure.
        EXPECT_EQ(Run({"-e", "-l", logPath, "-d", "-c"}), 0);
        ASSERT_TRUE(M().files.Exists("C:\\LOGS\\clean.log"));
        EXPECT_FALSE(M().files.Exists("C:\\LOGS\\agent.log"));
        std::string content = M().files.Content("C:\\LOGS\\clean.log");
        // rfind at position 0 tests for a prefix: the earlier run's text still opens the file, so
        // the log was appended to rather than recreated.
        ASSERT_EQ(content.rfind("earlier run\r\n", 0), 0u);
        // 13 skips "earlier run\r\n": eleven characters plus the two of the line end.
        Lines log = SplitLogLines(content.substr(13));
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "Logging enabled");
        EXPECT_TRUE(HasLine(log, "Not deleting C:\\LOGS\\clean.log: it is the log file of this run"));
        const char* const kept = "Keeping directory C:\\LOGS: it holds this run's log, run report or undo bundle";
        EXPECT_TRUE(HasLine(log, kept));
        // Keeping the directory for the log is not reported as a failed removal.
        EXPECT_FALSE(HasLine(log, "Failed to remove the directory C:\\LOGS"));
        EXPECT_NE(M().console.find(std::string("\n") + kept), std::string::npos) << M().console;
        // No message box is shown.
        EXPECT_TRUE(M().messageBoxes.empty());
    }
}

// The walk looks for the log only in the directory that holds it; that directory
// may be spelled by its short name on either side, or the log lie deeper down.
// The run report, held open for the run, is neither deleted nor scheduled for deletion.
TEST_F(RecursiveDeleteTest, TheLogFileIsFoundWhicheverWayItsDirectoryIsSpelled)
{
    struct Case {
        const char* walked;
        const char* log;       // as -l, or -j for the report, names it
        // When true, the path goes to StartRunReport instead of the log settings.
        bool report = false;
    } cases[] = {
        {"C:\\Long Logs", "C:\\Long Logs\\clean run.log"},
        {"C:\\Long Logs", "C:\\LONGLO~1\\clean run.log"},
        {"C:\\LONGLO~1", "C:\\Long Logs\\clean run.log"},
        {"C:\\Long Logs", "C:\\Long Logs\\CLEANR~1.LOG"},
        {"c:\\long logs\\", "C:\\Long Logs\\clean run.log"},
        {"C:\\Long Logs\\.", "C:\\Long Logs\\clean run.log"},
        {"C:\\", "C:\\Long Logs\\clean run.log"},
        {"C:\\Long Logs", "C:\\Long Logs\\Deep\\clean run.log"},
        {"C:\\Long Logs", "C:\\LONGLO~1\\Deep\\..\\Deep\\clean run.log"},
        {"C:\\Long Logs", "C:\\Long Logs\\clean run.log", true},
        {"C:\\Long Logs", "C:\\LONGLO~1\\clean run.log", true},
        {"C:\\LONGLO~1", "c:\\long logs\\CLEAN RUN.LOG", true},
        {"C:\\Long Logs", "C:\\Long Logs\\CLEANR~1.LOG", true},
        {"C:\\", "C:\\Long Logs\\clean run.log", true},
        {"C:\\Long Logs", "C:\\LONGLO~1\\Deep\\..\\Deep\\clean run.log", true},
        {"C:\\Long Logs", "clean run.log", true},
        {"\\\\?\\C:\\Long Logs", "C:\\LONGLO~1\\clean run.log"},
        {"C:\\Long Logs", "\\\\?\\C:\\Long Logs\\clean run.log"},
        {"C:\\Long Logs", "\\\\.\\C:\\LONGLO~1\\clean run.log"},
        {"C:\\Long Logs", "C:/Long Logs/Sub/../clean run.log"},
        {"C:\\Long Logs", "C:\\Long Logs\\clean run.log. "},
        {"C:\\Long Logs", "\\\\?\\C:\\LONG LOGS\\CLEAN RUN.LOG", true},
        {"\\\\?\\C:\\Long Logs", "\\\\.\\c:\\long logs\\clean run.log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.walked) + (c.report ? " with the report " : " with the log ") + c.log);
        winsim::Reset();
        // Gives the directory the short name some cases use to spell it.
        M().files.AddDirectory("C:\\Long Logs")->shortName = "LONGLO~1";
        M().files.currentDirectory = "C:\\Long Logs";
        // A spelling that mentions Deep puts the files one level down:
        // "C:\LONGLO~1\Deep\..\Deep\clean run.log" makes logFile "C:\Long Logs\Deep\clean
        // run.log".
        const std::string deep = std::string(c.log).find("Deep") != std::string::npos ? "\\Deep" : "";
        const std::string logFile = "C:\\Long Logs" + deep + "\\clean run.log";
        M().files.AddFile(logFile, "earlier run\r\n")->shortName = "CLEANR~1.LOG";
        M().files.AddFile("C:\\Long Logs" + deep + "\\agent.log");
        // Always at the top, so every case must still delete something beside the protected file.
        M().files.AddFile("C:\\Long Logs\\other.log");
        g_logSettings = LogSettings();
        if (c.report) {
            StartRunReport(c.log);
        } else {
            g_logSettings.logging = 1;
            g_logSettings.path = c.log;
        }
        // The return value is not checked; cases such as a walk of "C:\" are judged only by what
        // is left.
        RecursiveDelete(WidenName(c.walked));
        // Held open, the report would be scheduled for deletion at the restart.
        EXPECT_TRUE(M().PendingFileRenames().empty());
        if (c.report) {
            FinishChangeRecord();
            // Finishing writes a summary record into the same file, so the report was neither
            // replaced nor lost.
            EXPECT_NE(M().files.Content(logFile).find("{\"record\":\"summary\""), std::string::npos);
        } else {
            // Deleted, the log would come back with the next line, without the earlier run.
            EXPECT_EQ(M().files.Content(logFile).rfind("earlier run\r\n", 0), 0u);
        }
        EXPECT_FALSE(M().files.Exists("C:\\Long Logs" + deep + "\\agent.log"));
        EXPECT_FALSE(M().files.Exists("C:\\Long Logs\\other.log"));
    }
}

// A listing that fails partway through a directory stops the walk: the result is -1, the unread
// file stays, and the find handle is closed.
TEST_F(RecursiveDeleteTest, ListingErrorEndsTheWalkWithFailure)
{
    M().files.AddFile("C:\\T\\a.txt");
    EnableLogs(true, true);
    // The second entry cannot be read: only "." was seen.
    M().FailCall("FindNextFileW", ERROR_ACCESS_DENIED, "", 1);
    EXPECT_EQ(RecursiveDelete(WidenName("C:\\T")), -1);
    EXPECT_EQ(LogMessages(), (Lines{"Removing the contents of directory C:\\T",
                                    "RecursiveDelete is unable to find the next file in directory C:\\T"}));
    EXPECT_TRUE(M().files.Exists("C:\\T\\a.txt"));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

}  // namespace
