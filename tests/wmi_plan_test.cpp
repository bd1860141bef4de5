// The WMI run: the plan over the three namespaces, its failures, the run log
// and the autorecover edit that follows a successful plan.
#include <gtest/gtest.h>

#include <functional>

#include "wmi/wmi_cleanup.h"
#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The registry key that holds the autorecover list. Tests read it after each run to tell whether
// the autorecover edit took place.
const char* const kCimomKey = "HKLM\\SOFTWARE\\Microsoft\\WBEM\\CIMOM";
// Both entries start in their original letter case. After a successful run, only the cimwin32
// entry is left, in lower case. The entry under the XQSPath directory arranged below is dropped
// and logged as "Remove MOF entry:  c:\program files\xq services\hwbios.mof".
const Lines kAutorecover = {"C:\\Program Files\\XQ Services\\Hwbios.mof", "C:\\WINDOWS\\system32\\WBEM\\cimwin32.mof"};

// The console headings in the order the plan prints them, each after a line feed. A row's headings
// count says how many of them appear before its failing step.
const char* const kHeadings[] = {
    "\nRemoving Filter to Consumer bindings", "\nRemoving provider registration", "\nRemoving the Win32 Provider",
    "\nRemoving event filters", "\nRemoving classes",
};

// Joins the first count headings, so count must not exceed the five entries. For example,
// Headings(2) gives "\nRemoving Filter to Consumer bindings\nRemoving provider registration".
// Headings(0) gives an empty string, which fits the failures that come before any heading is
// printed.
std::string Headings(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; i++)
        text += kHeadings[i];
    return text;
}

class WmiPlanTest : public WmiSimTest {
protected:
    // Each test, and each row of the table test through its TearDown and SetUp pair, starts with
    // the suite arranged on top of what the base SetUp prepares.
    void SetUp() override
    {
        WmiSimTest::SetUp();
        ArrangeSuite();
    }
    // The agent layer's keys and an autorecover list, with the two suite namespaces.
    void ArrangeSuite()
    {
        // Version names the subkey read on the next line. Its XQSPath is the directory whose MOF
        // entry the successful runs drop from the autorecover list.
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS", "Version", "4.2");
        M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.2", "XQSPath", "C:\\Program Files\\XQ Services");
        M().registry.SetMultiString(kCimomKey, "Autorecover MOFs", kAutorecover);
        // Both suite namespaces exist, so the plan connects to them before it reaches root\cimv2.
        // FmComponentView is there for the mapper view step to delete.
        Com().AddNamespace("root\\QVXHW");
        Com().AddNamespace("root\\fmnodes\\fmmapped");
        Com().AddClass("root\\fmnodes\\fmmapped", "FmComponentView");
    }
};

// One row per step of the plan that can fail. Each row runs twice: once through CleanWmiRepository
// alone, and once as the whole run with its closing line and the skipped autorecover edit.
TEST_F(WmiPlanTest, EachFailingStepEndsThePlanWithItsLineAndSkipsTheAutorecoverEdit)
{
    // The arrange callback adds the object and the injected failure. The result is the HRESULT
    // that CleanWmiRepository must pass back. The headings field counts the console headings
    // printed before the failure.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        HRESULT result;
        Lines last;  // the lines before the closing line
        size_t headings;
    } rows[] = {
        {"COM library", [&] { M().FailCall("CoInitializeEx", 0x8007000E); }, static_cast<HRESULT>(0x8007000E),
         {"Starting Process", "Failed to initialize COM library.", "Error (8007000e): (null)"}, 0},
        {"security", [&] { M().FailCall("CoInitializeSecurity", 0x80010119); }, static_cast<HRESULT>(0x80010119),
         {"Failed to initialize security.", "Error (80010119): (null)"}, 0},
        {"locator", [&] { M().FailCall("CoCreateInstance", 0x80040154); }, static_cast<HRESULT>(0x80040154),
         {"Failed to create IWbemLocator object.", "Error (80040154): (null)"}, 0},
        {"suite classes",
         [&] {
             // The class matches the property rule, so its refused deletion ends the class sweep
             // in root\QVXHW. No heading has been printed at that point.
             Com().AddClass("root\\QVXHW", "QVXHW_Device");
             M().FailCall("IWbemServices::DeleteClass", 0x80041003, "QVXHW_Device");
         },
         static_cast<HRESULT>(0x80041003),
         {"Removing class (property match) QVXHW_Device", "Error (80041003): (null)",
          "Failed while removing classes."},
         0},
        {"mapper classes",
         [&] {
             // The failure is in the second namespace. The expected lines show its connect line
             // and the log lines of the deletion attempt, followed by the refusal.
             Com().AddClass("root\\fmnodes\\fmmapped", "QVXHW_Mapped");
             M().FailCall("IWbemServices::DeleteClass", 0x80041003, "QVXHW_Mapped");
         },
         static_cast<HRESULT>(0x80041003),
         {"Connected to namespace root\\fmnodes\\fmmapped", "Deleting class QVXHW_Mapped",
          "Deleted class QVXHW_Mapped", "Removing class (property match) QVXHW_Mapped", "Error (80041003): (null)",
          "Failed while removing classes."},
         0},
        {"mapper view", [&] { M().FailCall("IWbemServices::DeleteClass", 0x80041003, "FmComponentView"); },
         static_cast<HRESULT>(0x80041003),
         {"Deleting class FmComponentView", "Deleted class FmComponentView",
          "Failed while removing class FmComponentView"},
         0},
        {"cimv2 connect", [&] { M().FailCall("IWbemLocator::ConnectServer", 0x80041003, "root\\cimv2"); },
         static_cast<HRESULT>(0x80041003),
         {"ConnectServer failed.", "Error (80041003): (null)", "Failed while connecting to namespace root\\cimv2"}, 0},
        {"bindings", [&] { M().FailCall("IWbemServices::CreateInstanceEnum", 0x80041003, "__FilterToConsumerBinding"); },
         static_cast<HRESULT>(0x80041003),
         {"Could not enumerate instances.", "Error (80041003): (null)",
          "Failed while removing instances for __FilterToConsumerBinding"},
         1},
        {"registrations",
         [&] { M().FailCall("IWbemServices::CreateInstanceEnum", 0x80041003, "__MethodProviderRegistration"); },
         static_cast<HRESULT>(0x80041003),
         {"Could not enumerate instances.", "Error (80041003): (null)",
          "Failed while removing instances for __MethodProviderRegistration"},
         2},
        {"providers", [&] { M().FailCall("IWbemServices::CreateInstanceEnum", 0x80041003, "__Win32Provider"); },
         static_cast<HRESULT>(0x80041003),
         {"Could not enumerate instances.", "Error (80041003): (null)",
          "Failed while removing instances for __Win32Provider"},
         3},
        {"event filters", [&] { M().FailCall("IWbemServices::CreateInstanceEnum", 0x80041003, "__EventFilter"); },
         static_cast<HRESULT>(0x80041003),
         {"Could not enumerate instances.", "Error (80041003): (null)",
          "Failed while removing instances for __EventFilter"},
         4},
        {"cimv2 classes",
         [&] {
             // Without the suite namespaces their connects fail, and the CreateClassEnum failure,
             // which has no argument, is first hit in root\cimv2. Headings(5) confirms that all
             // four instance steps ran before it.
             Com().namespaces.erase("root\\QVXHW");
             Com().namespaces.erase("root\\fmnodes\\fmmapped");
             M().FailCall("IWbemServices::CreateClassEnum", 0x80041001);
         },
         static_cast<HRESULT>(0x80041001),
         {"Connected to namespace root\\cimv2", "Could not enumerate classes.", "Error (80041001): (null)",
          "Failed while removing classes."},
         5},
    };
    // Every object and failure comes from the row, so one loop covers all twelve steps.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // TearDown then SetUp gives each pass a fresh machine with the suite arranged again, so no
        // failure or deletion carries over.
        TearDown();
        SetUp();
        row.arrange();
        WmiRunLog log(true);
        // The plan writes through the global log pointer. It is cleared right after the call so
        // that no pointer outlives the local log.
        g_wmiRunLog = &log;
        EXPECT_EQ(CleanWmiRepository(), row.result);
        g_wmiRunLog = nullptr;
        EXPECT_EQ(M().console, Headings(row.headings));
        // Even after a failure, COM is left uninitialised and no object is still alive.
        EXPECT_EQ(Com().initializeCount, 0);
        EXPECT_EQ(Com().liveObjects, 0);

        // The whole run: the plan's lines, then the closing line; the list is untouched.
        TearDown();
        SetUp();
        row.arrange();
        // The argument 1 turns on the run log. The return value 1 marks the abnormal end.
        EXPECT_EQ(RunWmiCleanup(1), 1);
        Lines lines = RunLog();
        // This guard keeps the iterator arithmetic below inside the vector.
        ASSERT_GE(lines.size(), row.last.size() + 1);
        EXPECT_EQ(lines.back(), "Abnormal termination while updating WMI.");
        // Takes the row.last.size() lines just before the closing line. For example, with 8 lines
        // and 3 expected, it compares lines[4] to lines[6].
        EXPECT_EQ(Lines(lines.end() - 1 - static_cast<long>(row.last.size()), lines.end() - 1), row.last);
        EXPECT_EQ(M().console, Headings(row.headings));
        // A failed plan leaves the autorecover list exactly as arranged.
        EXPECT_EQ(M().registry.GetMultiString(kCimomKey, "Autorecover MOFs"), kAutorecover);
    }
}

TEST_F(WmiPlanTest, AMachineWithoutTheSuitesNamespacesRunsTheCimv2StepsAndSucceeds)
{
    // Both suite connects now fail with 8004100e. The run goes on to root\cimv2 and still returns
    // 0.
    Com().namespaces.erase("root\\QVXHW");
    Com().namespaces.erase("root\\fmnodes\\fmmapped");
    // The earlier content must be replaced, so the expected log starts at "Starting Process".
    M().files.AddFile(kRunLogPath, "from an earlier run\r\n");
    EXPECT_EQ(RunWmiCleanup(1), 0);
    EXPECT_EQ(RunLog(), (Lines{"Starting Process", "ConnectServer failed.", "Error (8004100e): (null)",
                               "Failed while connecting to namespace root\\QVXHW", "ConnectServer failed.",
                               "Error (8004100e): (null)",
                               "Failed while connecting to namespace root\\fmnodes\\fmmapped",
                               "Connected to namespace root\\cimv2",
                               "Remove MOF entry:  c:\\program files\\xq services\\hwbios.mof",
                               "Successful completion."}));
    // All five headings are printed, as in any run that reaches the class step.
    EXPECT_EQ(M().console, Headings(5));
    EXPECT_EQ(M().registry.GetMultiString(kCimomKey, "Autorecover MOFs"),
              Lines{"c:\\windows\\system32\\wbem\\cimwin32.mof"});
}

TEST_F(WmiPlanTest, AMissingViewIsNoFailureAndAFailedAutorecoverEditHasItsOwnClosingLine)
{
    // FmComponentView was the last class added, so pop_back removes it. "Deleted class
    // FmComponentView" is still logged, and the run does not count it as a failure.
    Com().namespaces["root\\fmnodes\\fmmapped"].classes.pop_back();  // FmComponentView
    // Without the value the autorecover edit fails. The run returns 1 and ends with the edit's own
    // closing line, not the plan's.
    M().registry.Find(kCimomKey)->DeleteValue("Autorecover MOFs");
    EXPECT_EQ(RunWmiCleanup(1), 1);
    Lines lines = RunLog();
    EXPECT_TRUE(HasLine(lines, "Deleted class FmComponentView"));
    EXPECT_TRUE(HasLine(lines, "Connected to namespace root\\cimv2"));
    EXPECT_EQ(lines.back(), "Abnormal termination while updating Autorecover entry.");
    EXPECT_EQ(M().console, Headings(5));
}

TEST_F(WmiPlanTest, WithoutDebugLoggingTheRunWritesNoLogButStillCleans)
{
    Com().AddClass("root\\QVXHW", "QVXHW_Device");
    M().files.AddFile(kRunLogPath, "from an earlier run\r\n");
    // With 0 no log is opened, so the earlier file keeps its bytes. The classes and the
    // autorecover entry are still removed.
    EXPECT_EQ(RunWmiCleanup(0), 0);
    EXPECT_EQ(M().files.Content(kRunLogPath), "from an earlier run\r\n");
    EXPECT_FALSE(Com().HasClass("root\\QVXHW", "QVXHW_Device"));
    EXPECT_FALSE(Com().HasClass("root\\fmnodes\\fmmapped", "FmComponentView"));
    EXPECT_EQ(M().registry.GetMultiString(kCimomKey, "Autorecover MOFs"),
              Lines{"c:\\windows\\system32\\wbem\\cimwin32.mof"});
}

TEST_F(WmiPlanTest, TheRulesOfCimv2RemoveOnlyTheSuitesRegistrations)
{
    const char* ns = "root\\cimv2";
    // Adds a root\cimv2 instance with one property set. The rules read that property, not the
    // path.
    auto add = [&](const std::string& path, const char* property, const winsim::WmiValue& value) {
        Com().AddInstance(ns, path).properties[property] = value;
    };
    using V = winsim::WmiValue;
    // Removed, because the consumer reference begins with QVXHW.
    add("__FilterToConsumerBinding.Consumer=\"QVXHWConsumer.Name=\\\"a\\\"\",Filter=\"__EventFilter.Name=\\\"f\\\"\"",
        "Consumer", V::RefTo("QVXHWConsumer.Name=\"a\""));
    // Kept, because QVXHW appears only inside the reference and not at its start.
    add("__FilterToConsumerBinding.Consumer=\"OtherConsumer.Name=\\\"QVXHW\\\"\",Filter=\"__EventFilter.Name=\\\"f\\\"\"",
        "Consumer", V::RefTo("OtherConsumer.Name=\"QVXHW\""));
    // Removed, because the provider reference matches the rule for provider registrations.
    add("__InstanceProviderRegistration.provider=\"__Win32Provider.Name=\\\"QVXHWProv\\\"\"", "provider",
        V::RefTo("__Win32Provider.Name=\"QVXHWProv\""));
    add("__MethodProviderRegistration.provider=\"__Win32Provider.Name=\\\"hwprov\\\"\"", "provider",
        V::RefTo("__Win32Provider.Name=\"hwprov\""));
    // Kept, because the provider named Other matches no rule.
    add("__EventProviderRegistration.provider=\"__Win32Provider.Name=\\\"Other\\\"\"", "provider",
        V::RefTo("__Win32Provider.Name=\"Other\""));
    add("__Win32Provider.Name=\"QVXHWProv\"", "Name", V::Of("QVXHWProv"));
    add("__Win32Provider.Name=\"hwprov\"", "Name", V::Of("hwprov"));
    // Kept, because the match is case sensitive and the lower-case name does not equal QVXHW.
    add("__Win32Provider.Name=\"qvxhwlower\"", "Name", V::Of("qvxhwlower"));
    add("__EventFilter.Name=\"QVXHW Filter\"", "Name", V::Of("QVXHW Filter"));
    // Kept. Only the QVXHW filter name on the line above matches.
    add("__EventFilter.Name=\"hwprov filter\"", "Name", V::Of("hwprov filter"));
    Com().AddClass(ns, "QVXHW_Cim");
    // Removed by the provider qualifier rule. Win32_Other, whose provider is CIMWin32, is the one
    // class left.
    Com().AddClass(ns, "Win32_Thing").qualifiers["provider"] = winsim::WmiQualifier{V::Of("hwprov"), true};
    Com().AddClass(ns, "Win32_Other").qualifiers["provider"] = winsim::WmiQualifier{V::Of("CIMWin32"), true};
    EXPECT_EQ(RunWmiCleanup(1), 0);
    // The listing shows what is left in the repository: one class and four instances.
    EXPECT_EQ(Com().Listing(),
              "class root\\cimv2 Win32_Other\n"
              "instance root\\cimv2 __FilterToConsumerBinding.Consumer=\"OtherConsumer.Name=\\\"QVXHW\\\"\","
              "Filter=\"__EventFilter.Name=\\\"f\\\"\"\n"
              "instance root\\cimv2 __EventProviderRegistration.provider=\"__Win32Provider.Name=\\\"Other\\\"\"\n"
              "instance root\\cimv2 __Win32Provider.Name=\"qvxhwlower\"\n"
              "instance root\\cimv2 __EventFilter.Name=\"hwprov filter\"\n");
}

}  // namespace
