// The suite's MOF files leave the WMI service's autorecover list.
#include <gtest/gtest.h>

#include <functional>

#include "registry/autorecover.h"
#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kCimomKey = "HKLM\\SOFTWARE\\Microsoft\\WBEM\\CIMOM";
const char* const kValue = "Autorecover MOFs";

class AutorecoverTest : public WmiSimTest {
protected:
    void Arrange(const char* installPath, const Lines& list)
    {
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.2");
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2", "XQSPath", installPath);
        M().registry.SetMultiString(kCimomKey, kValue, list);
    }
    // Runs the edit with the run log open, as the WMI run does.
    int Remove()
    {
        WmiRunLog log(true);
        g_wmiRunLog = &log;
        int result = RemoveAutorecoverEntries();
        g_wmiRunLog = nullptr;
        return result;
    }
    Lines List() { return M().registry.GetMultiString(kCimomKey, kValue); }
};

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
    M().files.AddDirectory("C:\\Program Files\\XQ Services");
    Arrange("C:\\Program Files\\XQ Services", kList);
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List(), (Lines{"c:\\program files\\xq service\\kept.mof", "c:\\windows\\system32\\wbem\\cimwin32.mof"}));
    EXPECT_EQ(RunLog(), (Lines{
                            "Remove MOF entry:  c:\\program files\\xq services\\mof\\agent.mof",
                            "Remove MOF entry:  c:\\progra~1\\xqserv~1\\data\\xqstco.mof",
                            "Remove MOF entry:  c:\\program files\\xq services2\\sibling.mof",
                            "Remove MOF entry:  d:\\elsewhere\\hwbios.mof",
                            "Remove MOF entry:  d:\\elsewhere\\xqsevent.mof",
                            "Remove MOF entry:  c:\\program files\\xq services",
                            "Remove MOF entry:  d:\\elsewhere\\hwbios.mofx",
                        }));
}

TEST_F(AutorecoverTest, WithoutTheInstallDirectoryEntriesUnderItsShortFormStay)
{
    Arrange("C:\\Program Files\\XQ Services", kList);
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List(), (Lines{"c:\\progra~1\\xqserv~1\\data\\xqstco.mof", "c:\\program files\\xq service\\kept.mof",
                             "c:\\windows\\system32\\wbem\\cimwin32.mof"}));
}

TEST_F(AutorecoverTest, AnEmptyInstallPathDoesNotEmptyTheList)
{
    Arrange("", kList);
    EXPECT_EQ(Remove(), 1);
    EXPECT_EQ(List().size(), 6u);
    EXPECT_EQ(List().front(), "c:\\program files\\xq services\\mof\\agent.mof");
}

TEST_F(AutorecoverTest, NothingToRemoveStillWritesTheListLowerCased)
{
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
        {"no version", [&] { M().registry.Find("HKLM\\SOFTWARE\\Qarvex\\XQS")->DeleteValue("Version"); }},
        {"no install path", [&] { M().registry.Find("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2")->DeleteValue("XQSPath"); }},
        {"no list", [&] { M().registry.Find(kCimomKey)->DeleteValue(kValue); }},
        {"write refused", [&] { M().FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, kValue); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        winsim::Reset();
        Arrange("C:\\Program Files\\XQ Services", kList);
        row.arrange();
        bool listThere = M().registry.HasValue(kCimomKey, kValue);
        EXPECT_EQ(Remove(), 0);
        if (listThere)
            EXPECT_EQ(List(), kList);
    }
}

TEST_F(AutorecoverTest, WithoutARunLogEntriesGoSilently)
{
    Arrange("C:\\Program Files\\XQ Services", kList);
    EXPECT_EQ(RemoveAutorecoverEntries(), 1);
    EXPECT_EQ(List().size(), 3u);
    EXPECT_FALSE(M().files.Exists(kRunLogPath));
}

}  // namespace
