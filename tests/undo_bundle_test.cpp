// The undo bundle's promise: nothing is deleted or scheduled for deletion without
// its backup in the bundle, and the restore puts every name and length back
// exactly, where it was, over nothing that was written after the run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "restore_script.h"
#include "sim_fixture.h"

namespace {

const std::string kOmega = "\xCE\xA9";                  // best fit O
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // no fit: ??
const std::string kLogs = "C:\\LOGS";

class UndoBundleTest : public SimTest {
protected:
    bool ConsoleHas(const std::string& line) { return M().console.find("\n" + line) != std::string::npos; }

    // Every entry below root, by path, with its attributes and a file's content.
    std::map<std::string, std::string> Tree(const std::string& root)
    {
        std::map<std::string, std::string> tree;
        std::stringstream in(M().files.Listing(root));
        std::string line;
        while (std::getline(in, line)) {
            size_t space = line.find(' ', 5);
            std::string path = line.substr(space + 1);
            path = path.substr(0, path.find(" => "));
            tree[path] = line.substr(0, space) + (line.rfind("file ", 0) == 0 ? " = " + M().files.Content(path) : "");
        }
        return tree;
    }
};

// Names no code page holds, a name and its best-fit look-alike, and a chain of
// folders longer than MAX_PATH: each is saved, removed, and put back under its own
// name, in its own place. Nothing goes back through a link: the link is removed as
// itself, and the file saved from the directory beside it goes back beside it.
TEST_F(UndoBundleTest, NamesOfAnyScriptAndLengthComeBackExactly)
{
    std::string deep = kLogs;
    for (int level = 0; level < 6; level++)
        deep += "\\" + std::string(50, static_cast<char>('a' + level));
    M().files.AddFile(kLogs + "\\" + kNihon + ".txt", "nihon");
    M().files.AddFile(kLogs + "\\" + kOmega + "mega.txt", "greek");
    M().files.AddFile(kLogs + "\\Omega.txt", "latin");
    M().files.AddFile(kLogs + "\\" + kOmega + "dir\\x.txt", "in the greek folder");
    M().files.AddFile(deep + "\\bottom.txt", "deep", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    M().files.AddFile(kLogs + "\\" + kOmega + "shared\\x.txt", "beside the link");
    M().files.AddFile("C:\\Other\\Product\\data.db", "another product's");
    M().files.AddLink(kLogs + "\\Oshared", "C:\\Other\\Product");
    M().files.AddDirectory("C:\\Work");
    ASSERT_GT(deep.size() + 11, 300u);
    std::map<std::string, std::string> before = Tree(kLogs);
    std::map<std::string, std::string> other = Tree("C:\\Other");

    EXPECT_EQ(Run({"-e", "-b", "C:\\Work\\undo", "-c"}), 0) << M().console;
    EXPECT_TRUE(Tree(kLogs).empty());
    EXPECT_EQ(Tree("C:\\Other"), other);
    EXPECT_TRUE(M().PendingFileRenames().empty());

    EXPECT_EQ(RunRestoreScript(M(), "C:\\Work\\undo"), 0) << M().console;
    std::map<std::string, std::string> expected = before;
    expected.erase(kLogs + "\\Oshared");  // a link is not made again: the manifest says so
    EXPECT_EQ(Tree(kLogs), expected);
    EXPECT_EQ(Tree("C:\\Other"), other);
    EXPECT_NE(M().files.Content("C:\\Work\\undo\\manifest.txt").find("removed link C:\\LOGS\\Oshared"),
              std::string::npos);
    // Again: everything is in its place already, and nothing is said to be newer.
    M().console.clear();
    EXPECT_EQ(RunRestoreScript(M(), "C:\\Work\\undo"), 0) << M().console;
    EXPECT_EQ(Tree(kLogs), expected);
    EXPECT_EQ(M().console.find("Not restored"), std::string::npos) << M().console;
}

// A bundle on a volume that fills up: each file either goes into the bundle or stays
// where it is, never deleted at the restart without a copy. The restore brings back
// every file the bundle took.
TEST_F(UndoBundleTest, AFullVolumeLeavesEveryFileInItsPlaceOrInTheBundle)
{
    // What a bundle takes on a machine without these files: its own files (the
    // program's copy among them) and the backups of every other change.
    M().files.AddDirectory("D:\\");
    ASSERT_EQ(Run({"-e", "-b", "D:\\probe", "-c"}), 0);
    uint64_t empty = M().files.UsedBytes('D');
    ASSERT_GT(empty, 0u);

    winsim::Reset();
    g_logSettings = LogSettings();
    M().files.AddDirectory("D:\\");
    M().files.SetCapacity('D', empty + 800);
    for (int i = 0; i < 20; i++)
        M().files.AddFile(kLogs + "\\file" + std::to_string(i) + ".log", std::string(100, static_cast<char>('a' + i)));
    // In use, and larger than the room left: its copy, which its deletion at the restart
    // waits for, does not fit.
    M().files.AddFile(kLogs + "\\busy.log", std::string(2000, 'b'));
    M().FailCall("MoveFileExW", ERROR_SHARING_VIOLATION, "busy.log", 1);
    M().FailCall("DeleteFileW", ERROR_SHARING_VIOLATION, "busy.log");
    std::map<std::string, std::string> before = Tree(kLogs);

    EXPECT_EQ(Run({"-e", "-b", "D:\\undo", "-c"}), 1);
    int left = 0;
    for (const auto& entry : before) {
        if (M().files.Exists(entry.first)) {
            left++;
            EXPECT_TRUE(ConsoleHas("Left in place " + entry.first +
                                   ": its backup could not be written (There is not enough space on the disk.)"))
                << entry.first << "\n"
                << M().console;
        }
    }
    EXPECT_GT(left, 1);
    EXPECT_LT(left, 21);
    EXPECT_TRUE(M().files.Exists(kLogs + "\\busy.log"));
    EXPECT_TRUE(M().PendingFileRenames().empty());

    M().faults.clear();
    EXPECT_EQ(RunRestoreScript(M(), "D:\\undo"), 0) << M().console;
    EXPECT_EQ(Tree(kLogs), before);
}

// A file in use is copied into the bundle, then deleted at the restart; one that
// cannot be read goes without a copy, as the manifest says. The restore takes both
// off the restart's list, and puts back the copy once the restart has come.
TEST_F(UndoBundleTest, AFileInUseIsCopiedBeforeItsDeletionAtTheRestart)
{
    for (bool restartFirst : {false, true}) {
        SCOPED_TRACE(restartFirst ? "restored after the restart" : "restored before the restart");
        winsim::Reset();
        g_logSettings = LogSettings();
        M().files.AddFile(kLogs + "\\busy.log", "read while in use");
        M().files.AddFile(kLogs + "\\held.log", "held without sharing");
        M().files.Lock(kLogs + "\\held.log");
        // The bundle's move and the deletion are refused as for a file open without delete sharing.
        M().FailCall("MoveFileExW", ERROR_SHARING_VIOLATION, "busy.log", 1);
        M().FailCall("DeleteFileW", ERROR_SHARING_VIOLATION, "busy.log");

        EXPECT_EQ(Run({"-e", "-b", "C:\\undo", "-c"}), ERROR_SUCCESS_REBOOT_REQUIRED) << M().console;
        std::vector<std::string> pending = M().PendingFileRenames();
        EXPECT_EQ(pending, (std::vector<std::string>{"\\??\\C:\\LOGS\\busy.log", "", "\\??\\C:\\LOGS\\held.log", ""}));
        std::string manifest = M().files.Content("C:\\undo\\manifest.txt");
        EXPECT_NE(manifest.find("not saved (held open by another program, deleted at restart): C:\\LOGS\\held.log"),
                  std::string::npos)
            << manifest;
        EXPECT_EQ(manifest.find("busy.log"), std::string::npos) << manifest;

        M().faults.clear();
        if (restartFirst)
            M().Restart();
        EXPECT_EQ(RunRestoreScript(M(), "C:\\undo"), restartFirst ? 1 : 0) << M().console;
        EXPECT_TRUE(M().PendingFileRenames().empty());
        M().Restart();
        EXPECT_EQ(M().files.Content(kLogs + "\\busy.log"), "read while in use");
        EXPECT_EQ(M().files.Exists(kLogs + "\\held.log"), !restartFirst);
        if (restartFirst)
            EXPECT_TRUE(ConsoleHas("Unable to restore C:\\LOGS\\held.log: its copy is not in the bundle")) << M().console;
    }
}

// -b names a directory by its full path: "C:" is the current directory of drive C,
// and the bundle is checked and written there, not at the drive's root.
TEST_F(UndoBundleTest, TheBundleGoesWhereItsFullPathLeads)
{
    M().files.AddFile("C:\\restore.cmd", "another product's");
    M().files.AddFile("C:\\manifest.txt", "another product's");
    M().files.AddDirectory("C:\\run");
    M().files.AddFile(kLogs + "\\agent.log", "agent");
    M().files.currentDirectory = "C:\\run";

    EXPECT_EQ(Run({"-e", "-b", "C:", "-c"}), 0) << M().console;
    EXPECT_TRUE(M().files.Exists("C:\\run\\restore.cmd"));
    EXPECT_TRUE(M().files.Exists("C:\\run\\journal.txt"));
    EXPECT_EQ(M().files.Content("C:\\restore.cmd"), "another product's");
    EXPECT_EQ(M().files.Content("C:\\manifest.txt"), "another product's");
    for (const char* made : {"C:\\journal.txt", "C:\\steps", "C:\\files"})
        EXPECT_FALSE(M().files.Exists(made)) << made;
    EXPECT_EQ(RunRestoreScript(M(), "C:\\run"), 0) << M().console;
    EXPECT_EQ(M().files.Content(kLogs + "\\agent.log"), "agent");

    // From the root, "C:" is the root: refused, as "C:\" is.
    winsim::Reset();
    g_logSettings = LogSettings();
    M().files.AddFile(kLogs + "\\agent.log", "agent");
    EXPECT_EQ(Run({"-e", "-b", "C:", "-c"}), 1);
    EXPECT_TRUE(ConsoleHas("Unable to use C: as the undo bundle: it is a drive root or the Windows, system or "
                           "profiles directory; the run stops here"))
        << M().console;
    EXPECT_TRUE(M().files.Exists(kLogs + "\\agent.log"));
}

// A log or run report that would write over a file of the bundle is refused before
// anything is done; a file of its own in the bundle's folder is not.
TEST_F(UndoBundleTest, ALogOrReportOverAFileOfTheBundleIsRefused)
{
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo\\journal.txt", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-j", "c:\\RUN\\undo\\JOURNAL.TXT", "-b", "C:\\run\\undo\\", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo\\restore.cmd", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-l", "C:\\run\\undo\\restore.cmd", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-l", "C:\\run\\x\\..\\undo\\manifest.txt", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-l", "C:\\run\\undo\\Pellsweep64.exe", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo\\files\\00000\\00000001.dat", "-c"},
         ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo\\steps", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo", "-c"}, ERROR_INVALID_PARAMETER},
        {{"-b", "C:\\run\\undo", "-l", "C:\\run\\undo\\restore.cmd", "-c"}, 0},
        // Beside the bundle's own files, a report of its own stays apart from them.
        {{"-e", "-b", "C:\\run\\undo", "-j", "C:\\run\\undo\\report.jsonl", "-c"}, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        winsim::Reset();
        g_logSettings = LogSettings();
        M().files.AddFile(kLogs + "\\agent.log", "agent");
        M().files.AddDirectory("C:\\run");
        std::string before = M().files.Listing();
        EXPECT_EQ(Run(c.args), c.status) << M().console;
        bool refused = line.find("report.jsonl") == std::string::npos;
        if (refused) {
            EXPECT_EQ(M().files.Listing(), before);
            EXPECT_TRUE(ConsoleHas("Nothing was done")) << M().console;
        } else {
            EXPECT_FALSE(M().files.Exists(kLogs + "\\agent.log"));
            EXPECT_TRUE(M().files.Exists("C:\\run\\undo\\report.jsonl"));
            EXPECT_EQ(RunRestoreScript(M(), "C:\\run\\undo"), 0) << M().console;
            EXPECT_EQ(M().files.Content(kLogs + "\\agent.log"), "agent");
        }
    }
}

// What was written after the run stays: the newer file and the newer value are not
// replaced, the bundle keeps its copies, and the restore's status says so.
TEST_F(UndoBundleTest, TheRestoreWritesOverNothingNewer)
{
    // On the files' own volume the bundle takes them by a move; on another, by a copy.
    for (const std::string bundle : {"C:\\undo", "D:\\undo"}) {
        SCOPED_TRACE(bundle);
        winsim::Reset();
        g_logSettings = LogSettings();
        M().files.AddDirectory("D:\\");
        const std::string key = "HKLM\\SOFTWARE\\Qarvex\\XQS";
        M().files.AddFile("C:\\LOGS\\OtherProduct.log", "old");
        M().files.AddFile("C:\\LOGS\\agent.log", "agent");
        M().registry.SetString(key, "Version", "5.1");
        M().registry.SetString(key, "Kept", "old");
        // A list the run rewrites (without the suite's entry), which another product then changes.
        const std::string winmgmt = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\winmgmt";
        M().registry.SetMultiString(winmgmt, "DependOnService", {"RPCSS", "bh"});
        EXPECT_EQ(Run({"-e", "-b", bundle, "-c"}), 0) << M().console;
        ASSERT_FALSE(M().files.Exists("C:\\LOGS\\OtherProduct.log"));
        ASSERT_FALSE(M().registry.Exists(key));
        ASSERT_EQ(M().registry.GetMultiString(winmgmt, "DependOnService"), (std::vector<std::string>{"rpcss"}));
        M().files.AddFile("C:\\LOGS\\OtherProduct.log", "newer");
        M().registry.SetString(key, "Kept", "newer");
        M().registry.SetMultiString(winmgmt, "DependOnService", {"RPCSS", "NewDep"});

        EXPECT_EQ(RunRestoreScript(M(), bundle), 1);
        EXPECT_EQ(M().files.Content("C:\\LOGS\\OtherProduct.log"), "newer");
        EXPECT_EQ(M().registry.GetString(key, "Kept"), "newer");
        EXPECT_TRUE(ConsoleHas("Not restored C:\\LOGS\\OtherProduct.log: something newer stands there")) << M().console;
        EXPECT_TRUE(ConsoleHas("Not restored " + key + "\\Kept: something newer stands there")) << M().console;
        EXPECT_EQ(M().registry.GetMultiString(winmgmt, "DependOnService"), (std::vector<std::string>{"RPCSS", "NewDep"}));
        EXPECT_TRUE(ConsoleHas("Not restored " + winmgmt + "\\DependOnService: something newer stands there"))
            << M().console;
        // What nothing newer stands in the way of comes back; the old file waits in the bundle.
        EXPECT_EQ(M().files.Content("C:\\LOGS\\agent.log"), "agent");
        EXPECT_EQ(M().registry.GetString(key, "Version"), "5.1");
        int kept = 0;
        std::stringstream in(M().files.Listing(bundle + "\\files"));
        std::string line;
        while (std::getline(in, line))
            kept += line.rfind("file ", 0) == 0 && M().files.Content(line.substr(line.find(' ', 5) + 1)) == "old";
        EXPECT_EQ(kept, 1);
    }
}

// The bundle names a key and a value as the machine spells them: they come back so,
// not in the spelling of the program's tables.
TEST_F(UndoBundleTest, KeysAndValuesComeBackAsTheMachineSpellsThem)
{
    const std::string root = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\";
    M().registry.SetString(root + "LEGACY_KZDGRAB\\0000", "Service", "KzdGrab");
    const std::string run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    M().registry.SetString(run, "SBUSMON", "sbusmon.exe");
    EXPECT_EQ(Run({"-e", "-b", "C:\\undo", "-c"}), 0) << M().console;
    ASSERT_FALSE(M().registry.Exists(root + "LEGACY_KZDGRAB"));

    EXPECT_EQ(RunRestoreScript(M(), "C:\\undo"), 0) << M().console;
    winsim::RegKeyNode* key = M().registry.Find(root + "LEGACY_KZDGRAB");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "LEGACY_KZDGRAB");
    EXPECT_EQ(M().registry.GetString(root + "LEGACY_KZDGRAB\\0000", "Service"), "KzdGrab");
    winsim::RegKeyNode* runKey = M().registry.Find(run);
    ASSERT_NE(runKey, nullptr);
    ASSERT_EQ(runKey->values.size(), 1u);
    EXPECT_EQ(runKey->values[0].name, "SBUSMON");
}

}  // namespace
