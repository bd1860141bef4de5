// The suite's MOF files leave the WMI service's autorecover list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "wmi/autorecover.h"
#include "registry/multi_string.h"
#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The same key as kCimomKeyPath, spelt with its root as the simulated registry takes it.
const char* const kCimomKey = "HKLM\\SOFTWARE\\Microsoft\\WBEM\\CIMOM";
const char* const kValue = "Autorecover MOFs";

class AutorecoverTest : public WmiSimTest {
protected:
    // The install path is found in two steps: the agent key's Version value names the subkey that
    // holds XQSPath. Here that is 4.2, so the path is read from ...\XQS\4.2.
    void Arrange(const char* installPath, const Lines& list)
    {
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.2");
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2", "XQSPath", installPath);
        M().registry.SetMultiString(kCimomKey, kValue, list);
    }
    // Runs the edit with the run log open, as the WMI run does.
    int Remove()
    {
        // true opens wmiclean.log, and setting the global makes WmiLog write to it. The global is
        // cleared before the log goes out of scope, so it never points at a destroyed log.
        WmiRunLog log(true);
        g_wmiRunLog = &log;
        int result = RemoveAutorecoverEntries();
        g_wmiRunLog = nullptr;
        return result;
    }
    Lines List() { return M().registry.GetMultiString(kCimomKey, kValue); }
};

// The entries are mixed-case on purpose: the list comes back lower-cased, and the suite's file
// names match in any case.
const Lines kList = {
    "C:\\Program Files\\XQ Services\\Mof\\Agent.mof",   // under the install path
    "C:\\PROGRA~1\\XQSERV~1\\Data\\XQSTCO.mof",          // under its short form
    "C:\\Program Files\\XQ Services2\\Sibling.mof",     // a sibling whose name begins the same
    "C:\\Program Files\\XQ Service\\Kept.mof",          // shorter than the install directory's name
    "C:\\WINDOWS\\system32\\WBEM\\CIMWin32.mof",
    "D:\\Elsewhere\\HWBIOS.MOF",
    "D:\\Elsewhere\\XqsEvent.mof",
    "C:\\Program Files\\XQ Services",                   // the install path itself
    "D:\\Elsewhere\\hwbios.mofx",
};

TEST_F(AutorecoverTest, TheSuitesEntriesGoAndTheRestIsWrittenBackLowerCased)
{
    // The directory has to exist for the short-form entry to match; the next test leaves it out.
    M().files.AddDirectory("C:\\Program Files\\XQ Services");
    Arrange("C:\\Program Files\\XQ Services", kList);
    // 1 means the list was read and written back. Of the nine entries, six go: the two under the
    // install path in either spelling, the install path itself, and the three suite file names,
    // hwbios.mofx among them. Sibling and Kept stay because their directories only share a prefix
    // with the install directory.
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List(), (Lines{"c:\\program files\\xq services2\\sibling.mof", "c:\\program files\\xq service\\kept.mof",
                             "c:\\windows\\system32\\wbem\\cimwin32.mof"}));
    EXPECT_EQ(RunLog(), (Lines{
                            "Remove MOF entry:  c:\\program files\\xq services\\mof\\agent.mof",
                            "Remove MOF entry:  c:\\progra~1\\xqserv~1\\data\\xqstco.mof",
                            "Remove MOF entry:  d:\\elsewhere\\hwbios.mof",
                            "Remove MOF entry:  d:\\elsewhere\\xqsevent.mof",
                            "Remove MOF entry:  c:\\program files\\xq services",
                            "Remove MOF entry:  d:\\elsewhere\\hwbios.mofx",
                        }));
}

TEST_F(AutorecoverTest, WithoutTheInstallDirectoryEntriesUnderItsShortFormStay)
{
    // No install directory is added, so the short form PROGRA~1\XQSERV~1 matches nothing and its
    // entry stays in the list.
    Arrange("C:\\Program Files\\XQ Services", kList);
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List(), (Lines{"c:\\progra~1\\xqserv~1\\data\\xqstco.mof", "c:\\program files\\xq services2\\sibling.mof",
                             "c:\\program files\\xq service\\kept.mof", "c:\\windows\\system32\\wbem\\cimwin32.mof"}));
}

// An install path the directory step would refuse matches no entry: the list keeps
// Windows' and other products' MOF files, and the run log says why in one line.
TEST_F(AutorecoverTest, ARefusedInstallPathMatchesNothingButTheSuitesFileNamesStillGo)
{
    // These are the two reasons the run log can give for refusing an install path.
    const char* const notADirectory = "it does not name a directory on a drive";
    const char* const systemFolder = "it is a system folder or holds one";
    struct Row {
        const char* shown;  // as read, lower-cased
        std::vector<BYTE> data;
        DWORD type;
        const char* reason;
    } rows[] = {
        {"", {}, REG_SZ, notADirectory},
        {"c:\\", {}, REG_SZ, notADirectory},
        {"c:", {}, REG_SZ, notADirectory},
        {"c", {'c', 0, 0, 0}, REG_DWORD, notADirectory},
        {"c:\\program files\\..", {}, REG_SZ, notADirectory},
        {"c:\\windows", {}, REG_SZ, systemFolder},
        {"c:\\windows\\system32\\wbem", {}, REG_SZ, systemFolder},
        {"c:\\program files", {}, REG_SZ, systemFolder},
        {"c:\\progra~1", {}, REG_SZ, systemFolder},
        {"c:\\documents and settings", {}, REG_SZ, systemFolder},
        {"\\\\server\\share\\xq services", {}, REG_SZ, notADirectory},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.shown);
        // Each row starts on a fresh machine. Arrange("") is then overwritten both by the row's
        // own XQSPath value and by a shorter list.
        winsim::Reset();
        Arrange("", kList);
        // A row without bytes stores its shown text with its terminator. The REG_DWORD row is
        // given bytes whose text reads as "c".
        if (row.data.empty()) {
            row.data.assign(row.shown, row.shown + strlen(row.shown) + 1);
        }
        M().registry.SetValue("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2", "XQSPath", row.type, row.data);
        M().registry.SetMultiString(kCimomKey, kValue,
                                    {"C:\\WINDOWS\\system32\\WBEM\\CIMWin32.mof", "C:\\Program Files\\Other\\Other.mof",
                                     "C:\\Program Files\\XQ Services\\hwbios.mof", "D:\\A.mof",
                                     "\\\\server\\share\\XQ Services\\Agent.mof"});
        EXPECT_EQ(Remove(), 1);
        EXPECT_EQ(List(), (Lines{"c:\\windows\\system32\\wbem\\cimwin32.mof", "c:\\program files\\other\\other.mof",
                                 "d:\\a.mof", "\\\\server\\share\\xq services\\agent.mof"}));
        // Every refused path gives one line saying why. After it, only the suite's hwbios.mof
        // goes, even though it sits under the path that looks like the install directory.
        EXPECT_EQ(RunLog(), (Lines{std::string("Ignoring the install path ") + row.shown + ": " + row.reason,
                                   "Remove MOF entry:  c:\\program files\\xq services\\hwbios.mof"}));
    }
}

// Names that only begin like a system folder are ordinary directories.
TEST_F(AutorecoverTest, NamesThatOnlyBeginLikeASystemFolderAreInstallPaths)
{
    // The last path ends in a backslash. base drops it so that the entries are built from the
    // directory's name alone.
    for (const char* path : {"C:\\WINDOWS2\\XQS", "C:\\Program", "C:\\Documents", "C:\\Program Files\\XQ Services\\"}) {
        SCOPED_TRACE(path);
        winsim::Reset();
        std::string base = path;
        if (base.back() == '\\')
            base.pop_back();
        // Four entries: one under the path, one in a sibling directory named base plus "2", the
        // path itself, and the path with a trailing backslash. Only the sibling stays, and the
        // other three each log a line.
        Arrange(path, {base + "\\Mof\\A.mof", base + "2\\B.mof", base, base + "\\"});
        EXPECT_EQ(Remove(), 1);
        std::string lower = base;
        LowerCaseText(lower);
        EXPECT_EQ(List(), Lines{lower + "2\\b.mof"});
        EXPECT_EQ(RunLog().size(), 3u);
    }
}

TEST_F(AutorecoverTest, NothingToRemoveStillWritesTheListLowerCased)
{
    // Here an install path is known, and the list is written back lower-cased even though no entry
    // went.
    Arrange("C:\\Program Files\\XQ Services", {"C:\\WINDOWS\\A.mof"});
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List(), Lines{"c:\\windows\\a.mof"});
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(AutorecoverTest, AFailedReadOrWriteLeavesTheListAsItWas)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"no list", [&] { M().registry.Find(kCimomKey)->DeleteValue(kValue); }},
        {"write refused", [&] { M().FailCall("RegSetValueExW", ERROR_ACCESS_DENIED, kValue); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        winsim::Reset();
        Arrange("C:\\Program Files\\XQ Services", kList);
        row.arrange();
        bool listThere = M().registry.HasValue(kCimomKey, kValue);
        // 0 reports that the list could not be read or written.
        EXPECT_EQ(Remove(), 0);
        if (listThere)
            EXPECT_EQ(List(), kList);
    }
}

// The agent layer's keys gone (a second run, or its uninstaller removed them): no
// install path is known, which matches nothing, and the suite's MOF files still go.
// A list without them is left as it is, so that a clean server's preview plans nothing.
TEST_F(AutorecoverTest, WithoutTheAgentLayersKeysTheSuitesFileNamesStillGo)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
    } rows[] = {
        {"no agent layer key", [&] { M().registry.Delete("HKLM\\SOFTWARE\\Qarvex\\XQS"); }},
        {"no version", [&] { M().registry.Find("HKLM\\SOFTWARE\\Qarvex\\XQS")->DeleteValue("Version"); }},
        {"no install path", [&] { M().registry.Find("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2")->DeleteValue("XQSPath"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        winsim::Reset();
        M().files.AddDirectory("C:\\Program Files\\XQ Services");
        // Each row then removes one link in the chain from Version to XQSPath.
        Arrange("C:\\Program Files\\XQ Services", kList);
        row.arrange();
        EXPECT_EQ(Remove(), 1);
        // The install path is unknown, so every entry under it stays, and only the three suite
        // file names go.
        EXPECT_EQ(List(), (Lines{"c:\\program files\\xq services\\mof\\agent.mof",
                                 "c:\\progra~1\\xqserv~1\\data\\xqstco.mof",
                                 "c:\\program files\\xq services2\\sibling.mof",
                                 "c:\\program files\\xq service\\kept.mof",
                                 "c:\\windows\\system32\\wbem\\cimwin32.mof", "c:\\program files\\xq services"}));
        EXPECT_EQ(RunLog(), (Lines{"Remove MOF entry:  d:\\elsewhere\\hwbios.mof",
                                   "Remove MOF entry:  d:\\elsewhere\\xqsevent.mof",
                                   "Remove MOF entry:  d:\\elsewhere\\hwbios.mofx"}));

        // Run again: nothing of the suite is left, and the list is not written.
        M().registry.SetMultiString(kCimomKey, kValue, {"C:\\WINDOWS\\A.mof"});
        EXPECT_EQ(Remove(), 1);
        EXPECT_EQ(List(), Lines{"C:\\WINDOWS\\A.mof"});
    }
}

TEST_F(AutorecoverTest, WithoutARunLogEntriesGoSilently)
{
    Arrange("C:\\Program Files\\XQ Services", kList);
    // g_wmiRunLog is null here, so nothing is logged and no run log file is made. Four entries
    // remain: without the directory, the short-form entry stays alongside sibling, kept and
    // cimwin32.
    EXPECT_EQ(RemoveAutorecoverEntries(), 1);
    EXPECT_EQ(List().size(), 4u);
    EXPECT_FALSE(M().files.Exists(kRunLogPath));
}

}  // namespace
