// Removal of classes and instances by rule, on the simulated WMI repository.
#include <gtest/gtest.h>

#include "wmi_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The namespace the class sweeps use. The instance tests use root\cimv2.
const char* const kNs = "root\\QVXHW";
const HRESULT kNotFound = static_cast<HRESULT>(0x80041002);
const HRESULT kAccessDenied = static_cast<HRESULT>(0x80041003);
const HRESULT kInvalidParameter = static_cast<HRESULT>(0x80041008);
// The property rule matches a class name that begins with QVXHW. The 0 means the text must start
// at the first byte, as the WmiTextMatches table shows.
const WmiMatchRule kPropertyRule = {"__CLASS", "QVXHW", 0};
// The qualifier rule matches a provider qualifier that begins with hwprov.
const WmiMatchRule kQualifierRule = {"provider", "hwprov", 0};

class WmiSweepTest : public WmiSimTest {
protected:
    winsim::WmiClass& AddClass(const std::string& name, const std::string& superclass = "",
                               const char* provider = nullptr)
    {
        // The provider qualifier is added only when a provider is given. An empty string still
        // adds one, holding empty text.
        winsim::WmiClass& added = Com().AddClass(kNs, name, superclass);
        if (provider)
            added.qualifiers["provider"] = winsim::WmiQualifier{winsim::WmiValue::Of(provider), true};
        return added;
    }
    // The suite's classes left in the namespace, system classes aside.
    Lines Classes()
    {
        Lines names;
        for (const winsim::WmiClass& entry : Com().namespaces[kNs].classes) {
            // rfind from position 0 tests for a leading "__". The system classes are skipped, so
            // the lists compare only the suite's classes.
            if (entry.name.rfind("__", 0) != 0)
                names.push_back(entry.name);
        }
        return names;
    }
    // A removed class logs three lines. The rule's line comes after the deletion lines, and an
    // Error line, when there is one, comes after the rule's line.
    static Lines Removal(const char* rule, const std::string& name)
    {
        return {"Deleting class " + name, "Deleted class " + name, std::string("Removing class (") + rule +
                                                                       " match) " + name};
    }
};

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Position 0 tests a prefix, -1 searches anywhere, and n tests at offset n. All matching is case
// sensitive. An empty text matches at any offset up to the value's length, so offset 3 in "abc"
// matches and offset 4 does not.
TEST(WmiTextMatches, BytesAtThePositionOrAnywhereCaseSensitive)
{
    struct Row {
        const char* value;
        const char* text;
        int position;
        bool matches;
    } rows[] = {
        {"QVXHW_Device", "QVXHW", 0, true},
        {"qvxhw_Device", "QVXHW", 0, false},
        {"XQVXHW", "QVXHW", 0, false},
        {"XQVXHW", "QVXHW", -1, true},
        {"XQVXHW", "QVXHW", 1, true},
        {"QVXH", "QVXHW", 0, false},
        {"QVXHW", "QVXHW", 0, true},
        {"Provider.Name=\"hwprov\"", "hwprov", -1, true},
        {"Provider.Name=\"HWPROV\"", "hwprov", -1, false},
        {"", "", 0, true},
        {"abc", "", 3, true},
        {"abc", "", 4, false},
        {"abc", "", -1, true},
        {"", "QVXHW", -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.value) + " / " + row.text + " / " + std::to_string(row.position));
        EXPECT_EQ(WmiTextMatches(row.value, row.text, row.position), row.matches);
    }
}

// ---------------------------------------------------------------- classes

TEST_F(WmiSweepTest, TheRulesRemoveTheSuitesClassesOnlyByTheirExactText)
{
    // Two classes match, one by each rule. The others test letter case, a word after the first
    // character, and a word later in the qualifier.
    AddClass("QVXHW_Device");
    AddClass("qvxhw_Lower");                       // the word in other letter case
    AddClass("XQVXHW_Inner");                      // the word after the first character
    AddClass("Sensor", "", "hwprov");              // served by the suite's provider
    AddClass("SensorCase", "", "HWPROV");          // a provider in other letter case
    AddClass("SensorOther", "", "otherhwprov");    // the word later in the qualifier
    AddClass("Plain");
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &kPropertyRule, &kQualifierRule), 1) << "the last Next status, WBEM_S_FALSE";
    EXPECT_EQ(Classes(), (Lines{"qvxhw_Lower", "XQVXHW_Inner", "SensorCase", "SensorOther", "Plain"}));
    EXPECT_EQ(RunLog(), Join({Removal("property", "QVXHW_Device"), Removal("qualifier", "Sensor")}));
    // The whole namespace, deep, synchronous; a 100 ms pause before each deletion.
    EXPECT_EQ(Com().calls[1], "CreateClassEnum root\\QVXHW (null) 0x20");
    // Two deletions with a 100 ms pause before each give 200 ms of simulated time.
    EXPECT_EQ(M().elapsedMs, 200u);
}

TEST_F(WmiSweepTest, AParentRemovedFirstTakesItsSubclassWhoseEntryThenFindsItGone)
{
    // The child inherits its parent's provider qualifier: its entry, found gone, must
    // count as removed, or the qualifier rule would try it again.
    AddClass("QVXHW_Parent", "", "hwprov");
    AddClass("QVXHW_Child", "QVXHW_Parent");
    AddClass("Sensor", "", "hwprov");
    AddClass("SensorChild", "Sensor");  // sees its parent's provider qualifier
    AddClass("QVXHW_Last");
    // The instance of the child goes with its class. The test checks that no instance is left.
    Com().AddInstance(kNs, "QVXHW_Child.Name=\"x\"");
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &kPropertyRule, &kQualifierRule), 1);
    EXPECT_EQ(Classes(), Lines{});
    EXPECT_TRUE(Com().namespaces[kNs].instances.empty());
    // After each parent's deletion, its child's entry still logs three lines, then the not-found
    // error. The child is counted as removed, so the qualifier rule never tries it again.
    EXPECT_EQ(RunLog(), Join({Removal("property", "QVXHW_Parent"), Removal("property", "QVXHW_Child"),
                              {"Error (80041002): (null)"}, Removal("qualifier", "Sensor"),
                              Removal("qualifier", "SensorChild"), {"Error (80041002): (null)"},
                              Removal("property", "QVXHW_Last")}));
}

TEST_F(WmiSweepTest, ASubclassMetFirstIsRemovedAndThenItsParent)
{
    // When the child comes first, it is deleted on its own before the parent, so no not-found
    // error is logged.
    AddClass("QVXHW_Child", "QVXHW_Parent");  // listed before its parent
    AddClass("QVXHW_Parent");
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &kPropertyRule, &kQualifierRule), 1);
    EXPECT_EQ(Classes(), Lines{});
    EXPECT_EQ(RunLog(), Join({Removal("property", "QVXHW_Child"), Removal("property", "QVXHW_Parent")}));
}

TEST_F(WmiSweepTest, ARefusedDeletionStopsThePropertySweepButNotTheQualifierSweep)
{
    // The same refused deletion is run under each rule alone. The property rule gives up on the
    // refusal. The qualifier rule moves on to QVXHW_Later and returns 1.
    struct Row {
        const char* name;
        bool propertyRule;
        HRESULT result;
        Lines left;
        Lines log;
    } rows[] = {
        {"property rule", true, kAccessDenied, {"QVXHW_Refused", "QVXHW_Later"},
         Join({Removal("property", "QVXHW_Refused"), {"Error (80041003): (null)"}})},
        {"qualifier rule", false, 1, {"QVXHW_Refused"},
         Join({Removal("qualifier", "QVXHW_Refused"), {"Error (80041003): (null)"},
               Removal("qualifier", "QVXHW_Later")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset clears the machine, and End at the end of the row drops the log, the COM scope and
        // the namespace, so each row starts empty.
        winsim::Reset();
        AddClass("QVXHW_Refused", "", "hwprov");
        AddClass("QVXHW_Later", "", "hwprov");
        M().FailCall("IWbemServices::DeleteClass", 0x80041003, "QVXHW_Refused");
        Begin();
        WmiNamespace& space = Connected(kNs);
        EXPECT_EQ(space.RemoveClasses("", row.propertyRule ? &kPropertyRule : nullptr,
                                      row.propertyRule ? nullptr : &kQualifierRule),
                  row.result);
        EXPECT_EQ(Classes(), row.left);
        EXPECT_EQ(RunLog(), row.log);
        End();
    }
}

TEST_F(WmiSweepTest, AnInvalidParameterStopsTheQualifierSweep)
{
    AddClass("Sensor", "", "hwprov");
    AddClass("SensorLater", "", "hwprov");
    // An invalid parameter from the qualifier read stops the sweep before any deletion, and
    // nothing is logged.
    M().FailCall("IWbemQualifierSet::Get", 0x80041008, "Sensor.provider");
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &kPropertyRule, &kQualifierRule), kInvalidParameter);
    EXPECT_EQ(Classes(), (Lines{"Sensor", "SensorLater"}));
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(WmiSweepTest, ReadFailuresOfTheRulesAndValuesWithoutText)
{
    struct Row {
        const char* name;
        const char* failCall;
        const char* argument;
        HRESULT result;
        Lines left;
    } rows[] = {
        // Another failure than "not found" reading the property stops the sweep.
        {"property read refused", "IWbemClassObject::Get", "QVXHW_A.__CLASS", kAccessDenied,
         {"QVXHW_A", "QVXHW_B"}},
        // The qualifier rule only skips what it cannot read.
        {"qualifier set refused", "IWbemClassObject::GetQualifierSet", "QVXHW_A", 1, {"QVXHW_A"}},
        {"class name of a qualifier match unreadable", "IWbemClassObject::Get", "QVXHW_A.__CLASS", 1, {"QVXHW_A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        winsim::Reset();
        AddClass("QVXHW_A", "", "hwprov");
        AddClass("QVXHW_B", "", "hwprov");
        M().FailCall(row.failCall, 0x80041003, row.argument);
        Begin();
        WmiNamespace& space = Connected(kNs);
        // The property rule is passed only for the row that expects the access-denied result. The
        // other two rows run the qualifier rule alone.
        bool propertyRule = row.result == kAccessDenied;
        EXPECT_EQ(space.RemoveClasses("", propertyRule ? &kPropertyRule : nullptr, &kQualifierRule), row.result);
        EXPECT_EQ(Classes(), row.left);
        End();
    }

    // A property that holds no value has no text: no match, nothing removed.
    winsim::Reset();
    // A null property and a null qualifier have no text. Even an empty text at position -1, which
    // matches any text, takes neither class.
    AddClass("QVXHW_Null").properties["Owner"] = winsim::WmiValue();
    AddClass("Sensor", "", "").qualifiers["provider"] = winsim::WmiQualifier{winsim::WmiValue(), true};
    const WmiMatchRule anyOwner = {"Owner", "", -1};
    const WmiMatchRule anyProvider = {"provider", "", -1};
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &anyOwner, &anyProvider), 1);
    EXPECT_EQ(Classes(), (Lines{"QVXHW_Null", "Sensor"}));
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(WmiSweepTest, RemoveClassOfAMissingClassLogsBothLinesAndReturnsNotFound)
{
    Begin();
    WmiNamespace& space = Connected("root\\cimv2");
    // A missing class still logs both lines and returns not found, with no Error line. In the
    // sweep, that Error line comes from RemoveClasses after the rule line.
    EXPECT_EQ(space.RemoveClass("FmComponentView"), kNotFound);
    EXPECT_EQ(RunLog(), (Lines{"Deleting class FmComponentView", "Deleted class FmComponentView"}));
}

TEST_F(WmiSweepTest, AFailedClassEnumerationIsLoggedAndNothingIsSwept)
{
    AddClass("QVXHW_A");
    // The enumeration fails before any class is read, so the class is kept and only the failure is
    // logged.
    M().FailCall("IWbemServices::CreateClassEnum", 0x80041001);
    Begin();
    WmiNamespace& space = Connected(kNs);
    EXPECT_EQ(space.RemoveClasses("", &kPropertyRule, &kQualifierRule), static_cast<HRESULT>(0x80041001));
    EXPECT_EQ(Classes(), Lines{"QVXHW_A"});
    EXPECT_EQ(RunLog(), (Lines{"Could not enumerate classes.", "Error (80041001): (null)"}));
}

TEST_F(WmiSweepTest, WithoutRulesTheSweepOnlyWalks)
{
    AddClass("QVXHW_A");
    Begin();
    WmiNamespace& space = Connected(kNs);
    // With no rules the enumeration still runs to its end and returns 1, removing and logging
    // nothing.
    EXPECT_EQ(space.RemoveClasses("", nullptr, nullptr), 1);
    EXPECT_EQ(Classes(), Lines{"QVXHW_A"});
    EXPECT_EQ(RunLog(), Lines{});
}

// ---------------------------------------------------------------- instances

class WmiInstanceTest : public WmiSweepTest {
protected:
    // Four filters in root\cimv2 cover a prefix match, another letter case, a later word and a
    // missing Name.
    void SetUp() override
    {
        WmiSweepTest::SetUp();
        Com().AddInstance("root\\cimv2", "__EventFilter.Name=\"QVXHW Filter\"").properties["Name"] =
            winsim::WmiValue::Of("QVXHW Filter");
        Com().AddInstance("root\\cimv2", "__EventFilter.Name=\"qvxhw lower\"").properties["Name"] =
            winsim::WmiValue::Of("qvxhw lower");
        Com().AddInstance("root\\cimv2", "__EventFilter.Name=\"Other QVXHW\"").properties["Name"] =
            winsim::WmiValue::Of("Other QVXHW");
        Com().AddInstance("root\\cimv2", "__EventFilter.Name=\"Nameless\"");  // Name is null
    }
    Lines Filters()
    {
        Lines paths;
        for (const winsim::WmiInstance& entry : Com().namespaces["root\\cimv2"].instances)
            paths.push_back(entry.relativePath);
        return paths;
    }
    // Each removed instance logs four lines. The path is the full path under the simulated server
    // name, and the labels have two spaces after their colons.
    static Lines Removal(const std::string& text, const std::string& relativePath)
    {
        std::string path = "\\\\PELLSRV\\root\\cimv2:" + relativePath;
        return {"Instance:  " + text, " ObjPath:  " + path, "Deleting instance " + path, "Deleted instance " + path};
    }
};

TEST_F(WmiInstanceTest, MatchingInstancesAreDeletedByTheirPathWithTheExactLabels)
{
    struct Row {
        const char* name;
        const char* text;
        int position;
        Lines left;
        Lines log;
    } rows[] = {
        {"begins with", "QVXHW", 0,
         {"__EventFilter.Name=\"qvxhw lower\"", "__EventFilter.Name=\"Other QVXHW\"", "__EventFilter.Name=\"Nameless\""},
         Removal("QVXHW Filter", "__EventFilter.Name=\"QVXHW Filter\"")},
        {"anywhere", "QVXHW", -1, {"__EventFilter.Name=\"qvxhw lower\"", "__EventFilter.Name=\"Nameless\""},
         Join({Removal("QVXHW Filter", "__EventFilter.Name=\"QVXHW Filter\""),
               Removal("Other QVXHW", "__EventFilter.Name=\"Other QVXHW\"")})},
        // An empty text takes every instance whose property has text.
        {"empty text", "", 0, {"__EventFilter.Name=\"Nameless\""},
         Join({Removal("QVXHW Filter", "__EventFilter.Name=\"QVXHW Filter\""),
               Removal("qvxhw lower", "__EventFilter.Name=\"qvxhw lower\""),
               Removal("Other QVXHW", "__EventFilter.Name=\"Other QVXHW\"")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // TearDown and SetUp restore all four filters before each row.
        TearDown();
        SetUp();
        Begin();
        WmiNamespace& space = Connected("root\\cimv2");
        // The rows differ only in text and position. Every row returns 1, because it finishes its
        // walk.
        EXPECT_EQ(space.RemoveInstances("__EventFilter", "Name", row.text, row.position), 1);
        EXPECT_EQ(Filters(), row.left);
        EXPECT_EQ(RunLog(), row.log);
        EXPECT_EQ(Com().calls[1], "CreateInstanceEnum root\\cimv2 __EventFilter 0x21");
        End();
    }
}

TEST_F(WmiInstanceTest, OnlyInstancesOfExactlyTheClassAreVisited)
{
    // The instance belongs to a subclass of __EventConsumer. Enumerating __EventConsumer does not
    // visit it, so nothing is deleted or logged.
    Com().AddClass("root\\cimv2", "QVXHW_Consumer", "__EventConsumer");
    Com().AddInstance("root\\cimv2", "QVXHW_Consumer.Name=\"QVXHW\"").properties["MachineName"] =
        winsim::WmiValue::Of("QVXHW");
    Begin();
    WmiNamespace& space = Connected("root\\cimv2");
    EXPECT_EQ(space.RemoveInstances("__EventConsumer", "MachineName", "QVXHW", 0), 1);
    EXPECT_TRUE(Com().HasInstance("root\\cimv2", "QVXHW_Consumer.Name=\"QVXHW\""));
    EXPECT_EQ(RunLog(), Lines{});
}

TEST_F(WmiInstanceTest, ARefusedDeletionKeepsItsFourLinesAndTheWalkGoesOn)
{
    // The refused deletion still logs its four lines with no Error line. The walk then removes the
    // second match.
    M().FailCall("IWbemServices::DeleteInstance", 0x80041003, "QVXHW Filter");
    Begin();
    WmiNamespace& space = Connected("root\\cimv2");
    EXPECT_EQ(space.RemoveInstances("__EventFilter", "Name", "QVXHW", -1), 1);
    EXPECT_TRUE(Com().HasInstance("root\\cimv2", "__EventFilter.Name=\"QVXHW Filter\""));
    EXPECT_FALSE(Com().HasInstance("root\\cimv2", "__EventFilter.Name=\"Other QVXHW\""));
    EXPECT_EQ(RunLog(), Join({Removal("QVXHW Filter", "__EventFilter.Name=\"QVXHW Filter\""),
                              Removal("Other QVXHW", "__EventFilter.Name=\"Other QVXHW\"")}));
}

TEST_F(WmiInstanceTest, AnInstanceWhosePathCannotBeReadIsSkipped)
{
    // When the path cannot be read, the instance logs its text, an empty ObjPath and the error. No
    // DeleteInstance call is made.
    M().FailCall("IWbemClassObject::Get", 0x80041003, "__EventFilter.__Path");
    Begin();
    WmiNamespace& space = Connected("root\\cimv2");
    EXPECT_EQ(space.RemoveInstances("__EventFilter", "Name", "QVXHW", 0), 1);
    EXPECT_TRUE(Com().HasInstance("root\\cimv2", "__EventFilter.Name=\"QVXHW Filter\""));
    EXPECT_EQ(RunLog(), (Lines{"Instance:  QVXHW Filter", " ObjPath:  ", "Error (80041003): (null)"}));
    for (const std::string& call : Com().calls)
        EXPECT_EQ(call.find("DeleteInstance"), std::string::npos) << call;
}

TEST_F(WmiInstanceTest, MissingPropertiesAreSkippedAndAFailedEnumerationIsLogged)
{
    Begin();
    WmiNamespace& space = Connected("root\\cimv2");
    // No filter has a Consumer property, so even an empty text at -1 deletes none of the four.
    EXPECT_EQ(space.RemoveInstances("__EventFilter", "Consumer", "", -1), 1);
    EXPECT_EQ(Filters().size(), 4u);
    // An unknown class fails the enumeration with 80041010. Only this call logs lines, because the
    // first call found nothing to remove.
    EXPECT_EQ(space.RemoveInstances("__NoSuchClass", "Name", "QVXHW", 0), static_cast<HRESULT>(0x80041010));
    EXPECT_EQ(RunLog(), (Lines{"Could not enumerate instances.", "Error (80041010): (null)"}));
}

}  // namespace
