// Conformance of the simulated COM library, WMI repository, text conversions
// and short path names with the calls they stand in for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "winsim/machine.h"

namespace {

using Lines = std::vector<std::string>;
// A non-null junk value preloaded into out-pointers, returned counts and the last error, so a test
// can tell whether a call wrote them: a failing creation must overwrite it with null, and a
// succeeding call must leave the last error as it was.
constexpr DWORD kPoison = 0xdeadbeef;

class WinsimComTest : public ::testing::Test {
protected:
    // Each test starts on a freshly reset machine, so the COM counters checked at the end of a
    // test (liveObjects, liveStrings, initializeCount) begin at zero.
    void SetUp() override { winsim::Reset(); }
    winsim::Machine& M() { return winsim::Current(); }

    // Widens byte by byte through unsigned char, so "\xe9" becomes the single unit U+00E9 and not
    // a sign-extended value; the returned BSTR counts in liveStrings until the caller passes it to
    // SysFreeString.
    BSTR Wide(const char* text)
    {
        std::u16string wide;
        for (const char* c = text; *c; c++)
            wide += static_cast<char16_t>(static_cast<unsigned char>(*c));
        return SysAllocString(wide.c_str());
    }
    // Initialises COM, creates a locator, connects to ns, then releases the locator and the path
    // again; the caller owns the returned services, must Release it and must balance the
    // CoInitializeEx with CoUninitialize.
    IWbemServices* Connect(const char* ns)
    {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        IWbemLocator* locator = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<LPVOID*>(&locator)),
                  S_OK);
        IWbemServices* services = nullptr;
        BSTR path = Wide(ns);
        EXPECT_EQ(locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), S_OK);
        SysFreeString(path);
        locator->Release();
        return services;
    }
    // The __CLASS or __RELPATH of every object an enumeration hands out.
    Lines Walk(IEnumWbemClassObject* enumerator, const char* property)
    {
        Lines names;
        for (;;) {
            IWbemClassObject* object = nullptr;
            // Preloaded with kPoison so the loop ends only when Next really reports zero objects,
            // not on a count it never wrote.
            ULONG returned = kPoison;
            // One object per call without waiting; the end shows as a zero count together with
            // WBEM_S_FALSE.
            HRESULT result = enumerator->Next(WBEM_NO_WAIT, 1, &object, &returned);
            if (returned == 0) {
                EXPECT_EQ(result, WBEM_S_FALSE);
                break;
            }
            VARIANT value;
            BSTR name = Wide(property);
            EXPECT_EQ(object->Get(name, 0, &value, nullptr, nullptr), S_OK);
            SysFreeString(name);
            std::string text;
            // Narrows each unit by truncation, which keeps the ASCII names and paths compared in
            // these tests intact.
            for (OLECHAR* c = value.bstrVal; *c; c++)
                text += static_cast<char>(*c);
            names.push_back(text);
            // Clearing the VARIANT frees its BSTR and the Release drops the object, so the
            // liveStrings and liveObjects checks at the end of a test can reach zero.
            VariantClear(&value);
            object->Release();
        }
        return names;
    }
};

TEST_F(WinsimComTest, TheLibraryCountsItsInitialisationsAndSetsSecurityOnce)
{
    // Setting security before any initialisation is refused with CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 2, 2, nullptr, 0, nullptr), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A repeated initialisation returns S_FALSE but still counts: the two CoUninitialize calls
    // below bring the count back to zero.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // Asking for another threading model fails with RPC_E_CHANGED_MODE and is not counted, or two
    // uninitialisations would not reach zero.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Security succeeds once after initialisation; any later call gets RPC_E_TOO_LATE.
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 2, 2, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 2, 2, nullptr, 0, nullptr), RPC_E_TOO_LATE);
    // Preloaded with kPoison so the check below proves that an unregistered class sets the
    // out-pointer to null.
    IUnknown* object = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(kPoison));
    const CLSID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // The locator class exists but does not give IWbemServices, so the failure is E_NOINTERFACE.
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemServices,
                               reinterpret_cast<LPVOID*>(&object)),
              E_NOINTERFACE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(M().com.initializeCount, 0);
    // A third uninitialisation has no matching initialisation and is recorded in
    // unbalancedUninitialize.
    CoUninitialize();
    EXPECT_EQ(M().com.unbalancedUninitialize, 1);
    // Neither failed creation left a live object behind.
    EXPECT_EQ(M().com.liveObjects, 0);
}

TEST_F(WinsimComTest, StringsVariantsAndTextConversions)
{
    BSTR text = Wide("abc\xe9");
    // Four units, one per byte of the narrow text.
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_EQ(M().com.liveStrings, 1);
    SysFreeString(text);
    EXPECT_EQ(M().com.liveStrings, 0);

    // Each row converts value to VT_BSTR and expects result, plus text when the conversion
    // succeeds or nullptr when it must fail; the empty braces give VT_EMPTY, and the other rows
    // get their type and data just after the table.
    struct Row {
        const char* name;
        VARIANT value;
        HRESULT result;
        const char* text;
    } rows[] = {
        {"empty", {}, S_OK, ""},
        {"null", {}, DISP_E_TYPEMISMATCH, nullptr},
        {"integer", {}, S_OK, "-42"},
        {"boolean", {}, S_OK, "-1"},
    };
    rows[1].value.vt = VT_NULL;
    rows[2].value.vt = VT_I4;
    rows[2].value.lVal = -42;
    rows[3].value.vt = VT_BOOL;
    // VARIANT_TRUE has all bits set, so the boolean row expects the text "-1".
    rows[3].value.boolVal = VARIANT_TRUE;
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT converted;
        // Starting converted as VT_EMPTY lets a failed conversion be checked for leaving it empty
        // and lets VariantClear run on every row.
        VariantInit(&converted);
        EXPECT_EQ(VariantChangeType(&converted, &row.value, 0, VT_BSTR), row.result);
        if (row.text) {
            ASSERT_EQ(converted.vt, VT_BSTR);
            // Sized by SysStringLen and not by a terminator, so an empty BSTR gives an empty
            // string.
            std::string narrow(SysStringLen(converted.bstrVal), '\0');
            for (size_t i = 0; i < narrow.size(); i++)
                narrow[i] = static_cast<char>(converted.bstrVal[i]);
            EXPECT_EQ(narrow, row.text);
        } else {
            EXPECT_EQ(converted.vt, VT_EMPTY);
        }
        VariantClear(&converted);
    }
    // Every BSTR the conversions made was freed by VariantClear.
    EXPECT_EQ(M().com.liveStrings, 0);

    WCHAR wide[8];
    // A null buffer asks for the size: with length -1 the terminator counts, so three characters
    // need 4 units.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xe9", -1, nullptr, 0), 4);
    // A 3-unit buffer is one short: the call returns 0 and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xe9", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xe9", -1, wide, 8), 4);
    // Under the ANSI code page byte 0xe9 maps to U+00E9.
    EXPECT_EQ(wide[2], 0xe9);
    // U+263A has no ANSI form, so it becomes the default '?', usedDefault is set, and the count 3
    // covers 'a', '?' and the terminator.
    const WCHAR outside[] = {'a', 0x263a, 0};
    char narrow[8];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, outside, -1, narrow, 8, nullptr, &usedDefault), 3);
    EXPECT_STREQ(narrow, "a?");
    EXPECT_TRUE(usedDefault);
}

TEST_F(WinsimComTest, ConnectServerFindsLocalNamespacesOnly)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator)),
              S_OK);
    struct Row {
        const char* path;
        HRESULT result;
    } rows[] = {
        {"root\\cimv2", S_OK},
        {"ROOT\\CIMV2", S_OK},
        {"\\\\.\\root\\cimv2", S_OK},
        {"//./root/cimv2", S_OK},
        {"root\\QVXHW", WBEM_E_INVALID_NAMESPACE},
        {"", WBEM_E_INVALID_NAMESPACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Preloaded with kPoison so the check after the call proves that a failed connect writes
        // null and a successful one a real pointer.
        IWbemServices* services = reinterpret_cast<IWbemServices*>(static_cast<uintptr_t>(kPoison));
        BSTR path = Wide(row.path);
        EXPECT_EQ(locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services), row.result);
        SysFreeString(path);
        EXPECT_EQ(services != nullptr, row.result == S_OK);
        if (services)
            services->Release();
    }
    locator->Release();
    CoUninitialize();
    EXPECT_EQ(M().com.liveObjects, 0);
}

TEST_F(WinsimComTest, EnumerationsAreSnapshotsAndDeleteClassTakesSubclassesAndInstances)
{
    winsim::ComState& com = M().com;
    // Base, Derived and Deeper form one chain of subclasses and Apart stands alone; Base, Deeper
    // and Apart each get one instance.
    com.AddClass("root\\QVXHW", "Base");
    com.AddClass("root\\QVXHW", "Derived", "Base");
    com.AddClass("root\\QVXHW", "Deeper", "Derived");
    com.AddClass("root\\QVXHW", "Apart");
    com.AddInstance("root\\QVXHW", "Base.Name=\"b\"");
    com.AddInstance("root\\QVXHW", "Deeper.Name=\"d\"");
    com.AddInstance("root\\QVXHW", "Apart.Name=\"a\"");
    IWbemServices* services = Connect("root\\QVXHW");

    // The four enumerations are opened before the deletion below: every class, the subclasses of
    // Base, Base's own instances only, and the instances of Base and all its subclasses.
    IEnumWbemClassObject* all = nullptr;
    ASSERT_EQ(services->CreateClassEnum(nullptr, WBEM_FLAG_FORWARD_ONLY, nullptr, &all), S_OK);
    IEnumWbemClassObject* derived = nullptr;
    BSTR base = Wide("Base");
    ASSERT_EQ(services->CreateClassEnum(base, WBEM_FLAG_FORWARD_ONLY, nullptr, &derived), S_OK);
    IEnumWbemClassObject* shallow = nullptr;
    ASSERT_EQ(services->CreateInstanceEnum(base, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_SHALLOW, nullptr, &shallow), S_OK);
    IEnumWbemClassObject* deep = nullptr;
    ASSERT_EQ(services->CreateInstanceEnum(base, WBEM_FLAG_FORWARD_ONLY, nullptr, &deep), S_OK);

    // Deleting Base also takes Derived, Deeper and the instances of all three, so the second
    // attempt finds nothing.
    EXPECT_EQ(services->DeleteClass(base, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(services->DeleteClass(base, 0, nullptr, nullptr), WBEM_E_NOT_FOUND);
    SysFreeString(base);
    // Only Apart and its instance remain in the listing.
    EXPECT_EQ(com.Listing(), "class root\\QVXHW Apart\ninstance root\\QVXHW Apart.Name=\"a\"\n");

    // Taken before the deletion, the enumerations still list what was there.
    Lines classes = Walk(all, "__CLASS");
    // The test's classes come last, in the order they were added, behind the system classes that
    // open the list with __SystemClass.
    EXPECT_EQ(Lines(classes.end() - 4, classes.end()), (Lines{"Base", "Derived", "Deeper", "Apart"}));
    EXPECT_EQ(classes.front(), "__SystemClass");
    // A class enumeration under Base gives its subclasses at every depth but not Base itself.
    EXPECT_EQ(Walk(derived, "__CLASS"), (Lines{"Derived", "Deeper"}));
    EXPECT_EQ(Walk(shallow, "__RELPATH"), Lines{"Base.Name=\"b\""});
    // __PATH carries the machine and namespace before the relative path, and the deep enumeration
    // includes the Deeper instance.
    EXPECT_EQ(Walk(deep, "__PATH"),
              (Lines{"\\\\PELLSRV\\root\\QVXHW:Base.Name=\"b\"", "\\\\PELLSRV\\root\\QVXHW:Deeper.Name=\"d\""}));
    // Every enumerator must be released for liveObjects to be zero at the end.
    for (IEnumWbemClassObject* enumerator : {all, derived, shallow, deep})
        enumerator->Release();

    BSTR missing = Wide("NoSuchClass");
    IEnumWbemClassObject* none = reinterpret_cast<IEnumWbemClassObject*>(static_cast<uintptr_t>(kPoison));
    // An instance enumeration of an unknown class fails with WBEM_E_INVALID_CLASS and nulls the
    // kPoison out-pointer.
    EXPECT_EQ(services->CreateInstanceEnum(missing, WBEM_FLAG_FORWARD_ONLY, nullptr, &none), WBEM_E_INVALID_CLASS);
    EXPECT_EQ(none, nullptr);
    SysFreeString(missing);
    services->Release();
    CoUninitialize();
    EXPECT_EQ(com.liveObjects, 0);
    EXPECT_EQ(com.liveStrings, 0);
}

// The repository finds a class by name through an index: it must follow every
// change of the class list, made by a deletion, by AddClass or by a test
// editing the list, and two classes of one name must both go.
TEST_F(WinsimComTest, ClassLookupFollowsEveryChangeOfTheClassList)
{
    winsim::ComState& com = M().com;
    // AddNamespace returns the namespace's state, so the test can call FindClass and edit classes
    // on it directly.
    winsim::WmiNamespaceState& space = com.AddNamespace("root\\QVXHW");
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"})
        com.AddClass("root\\QVXHW", name);
    // Lookup ignores case; the stored name keeps the case it was added with.
    ASSERT_NE(space.FindClass("gamma"), nullptr);
    EXPECT_EQ(space.FindClass("GAMMA")->name, "Gamma");

    // Names to erase match in any case, one that is not there is ignored, and the survivors keep
    // their order.
    space.EraseClasses({"BETA", "DELTA", "NOSUCH"});
    Lines left;
    // Names starting with two underscores are the namespace's system classes and are skipped;
    // rfind at position 0 tests the prefix.
    for (const winsim::WmiClass& entry : space.classes)
        if (entry.name.rfind("__", 0) != 0)
            left.push_back(entry.name);
    EXPECT_EQ(left, (Lines{"Alpha", "Gamma", "Epsilon"}));
    for (const char* name : {"alpha", "gamma", "epsilon"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(space.FindClass(name), nullptr);
        EXPECT_EQ(winsim::Upper(space.FindClass(name)->name), winsim::Upper(name));
    }
    EXPECT_EQ(space.FindClass("Beta"), nullptr);
    EXPECT_EQ(space.FindClass("Delta"), nullptr);

    space.classes.pop_back();  // Epsilon, behind the index's back
    // The lookup must notice that the vector lost its last entry instead of handing back the
    // removed element.
    EXPECT_EQ(space.FindClass("Epsilon"), nullptr);
    // A class added after a direct edit must be found too; DerivesFrom matches the parent name in
    // any case.
    com.AddClass("root\\QVXHW", "Zeta", "Gamma");
    ASSERT_NE(space.FindClass("zeta"), nullptr);
    EXPECT_TRUE(space.DerivesFrom("Zeta", "GAMMA"));

    // Two classes of one name: the first is the one found, and both go.
    com.AddClass("root\\QVXHW", "ALPHA");
    // The class list now ends Alpha, Gamma, Zeta, ALPHA, so four from the end is the Alpha added
    // first.
    EXPECT_EQ(space.FindClass("alpha"), &space.classes[space.classes.size() - 4]);
    space.EraseClasses({"ALPHA"});
    EXPECT_EQ(space.FindClass("Alpha"), nullptr);
    // Only Gamma and Zeta are left, Zeta listed with its parent.
    EXPECT_EQ(com.Listing(), "class root\\QVXHW Gamma\nclass root\\QVXHW Zeta : Gamma\n");
}

TEST_F(WinsimComTest, DeleteInstanceTakesFullAndRelativePaths)
{
    winsim::ComState& com = M().com;
    com.AddInstance("root\\cimv2", "__EventFilter.Name=\"One\"");
    com.AddInstance("root\\cimv2", "__EventFilter.Name=\"Two\"");
    IWbemServices* services = Connect("root\\cimv2");
    // Rows run in order and the first two delete: a full path with machine and namespace removes
    // One, a relative path removes Two though its key is spelt in lower case, after which One is
    // no longer found; a path into another namespace, an unknown class, a class name without a key
    // and an empty path each give their own error.
    struct Row {
        const char* path;
        HRESULT result;
    } rows[] = {
        {"\\\\PELLSRV\\root\\cimv2:__EventFilter.Name=\"One\"", S_OK},
        {"__EventFilter.Name=\"two\"", S_OK},
        {"__EventFilter.Name=\"One\"", WBEM_E_NOT_FOUND},
        {"\\\\PELLSRV\\root\\default:__EventFilter.Name=\"One\"", WBEM_E_INVALID_NAMESPACE},
        {"NoSuchClass.Name=\"x\"", WBEM_E_INVALID_CLASS},
        {"__EventFilter", WBEM_E_INVALID_OBJECT_PATH},
        {"", WBEM_E_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        BSTR path = Wide(row.path);
        EXPECT_EQ(services->DeleteInstance(path, 0, nullptr, nullptr), row.result);
        SysFreeString(path);
    }
    // Both instances went with the first two rows.
    EXPECT_TRUE(com.namespaces["root\\cimv2"].instances.empty());
    services->Release();
    CoUninitialize();
}

// GetObject finds a class by name and an instance by its path; GetObjectText gives
// MOF that CompileMof (the stand-in for mofcomp) turns back into the same objects.
TEST_F(WinsimComTest, GetObjectTextCompilesBackIntoTheSameObjects)
{
    winsim::ComState& com = M().com;
    winsim::WmiClass& device = com.AddClass("root\\QVXHW", "QVXHW_Device");
    // The provider value holds a double quote, which GetObjectText must escape and CompileMof must
    // read back.
    device.qualifiers["provider"].value = winsim::WmiValue::Of("hw\"prov");
    device.qualifiers["dynamic"].value = winsim::WmiValue::Int(1);
    // Int(1) retyped as Boolean makes dynamic a flag qualifier, written by name alone in the MOF;
    // with toSubclass false it carries the Restricted flavour.
    device.qualifiers["dynamic"].value.kind = winsim::WmiValue::Boolean;
    device.qualifiers["dynamic"].toSubclass = false;
    // A default WmiValue is a Null property, which must still be Null after the round trip.
    device.properties["Name"] = winsim::WmiValue();
    device.properties["Slots"] = winsim::WmiValue::Int(4);
    // Copied now: adding a class may move the ones already there.
    winsim::WmiClass savedDevice = device;
    com.AddClass("root\\QVXHW", "QVXHW_Fan", "QVXHW_Device");
    // The key in the path escapes the backslash as two, while the Name property holds one
    // backslash; GetObjectText writes it escaped again.
    com.AddInstance("root\\QVXHW", "QVXHW_Fan.Name=\"Fan\\\\1\"").properties["Name"] = winsim::WmiValue::Of("Fan\\1");
    // The listing before any MOF is kept to compare with the one CompileMof rebuilds.
    std::string before = com.Listing();
    IWbemServices* services = Connect("root\\QVXHW");
    struct Row {
        const char* path;
        HRESULT result;
    } rows[] = {
        {"QVXHW_Device", S_OK},
        {"QVXHW_Fan", S_OK},
        {"\\\\PELLSRV\\root\\QVXHW:QVXHW_Fan.Name=\"Fan\\\\1\"", S_OK},
        {"NoSuchClass", WBEM_E_NOT_FOUND},
        {"QVXHW_Fan.Name=\"Other\"", WBEM_E_NOT_FOUND},
        {"NoSuchClass.Name=\"x\"", WBEM_E_INVALID_CLASS},
        {"\\\\PELLSRV\\root\\default:QVXHW_Fan.Name=\"x\"", WBEM_E_INVALID_NAMESPACE},
        {"", WBEM_E_INVALID_PARAMETER},
    };
    std::string mof = "#pragma namespace(\"\\\\\\\\.\\\\root\\\\QVXHW\")\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        BSTR path = Wide(row.path);
        IWbemClassObject* object = reinterpret_cast<IWbemClassObject*>(static_cast<uintptr_t>(kPoison));
        EXPECT_EQ(services->GetObject(path, 0, nullptr, &object, nullptr), row.result);
        SysFreeString(path);
        if (row.result != S_OK) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        // A null out-pointer for the text is rejected with WBEM_E_INVALID_PARAMETER.
        EXPECT_EQ(object->GetObjectText(0, nullptr), WBEM_E_INVALID_PARAMETER);
        BSTR text = nullptr;
        ASSERT_EQ(object->GetObjectText(0, &text), S_OK);
        // Texts are appended in row order, so both classes come before the Fan instance that needs
        // them and Fan follows its parent.
        for (OLECHAR* c = text; *c; c++)
            mof += static_cast<char>(*c);
        SysFreeString(text);
        object->Release();
    }
    EXPECT_NE(mof.find("[dynamic: Restricted, provider(\"hw\\\"prov\")]\nclass QVXHW_Device\n{\n"), std::string::npos)
        << mof;
    EXPECT_NE(mof.find("instance of QVXHW_Fan\n{\n\tName = \"Fan\\\\1\";\n};\n"), std::string::npos) << mof;

    BSTR name = Wide("QVXHW_Device");
    // Deleting the parent class takes QVXHW_Fan and its instance with it, so nothing added above
    // is left in the listing.
    ASSERT_EQ(services->DeleteClass(name, 0, nullptr, nullptr), S_OK);
    SysFreeString(name);
    EXPECT_EQ(com.Listing().find("QVXHW"), std::string::npos);
    std::string error;
    ASSERT_TRUE(winsim::CompileMof(com, mof, &error)) << error;
    // Compiling the collected text restores exactly the listing taken before.
    EXPECT_EQ(com.Listing(), before);
    const winsim::WmiClass* restored = com.namespaces["root\\QVXHW"].FindClass("QVXHW_Device");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->qualifiers.at("provider").value.text, "hw\"prov");
    EXPECT_FALSE(restored->qualifiers.at("dynamic").toSubclass);
    EXPECT_EQ(restored->properties.at("Slots").number, 4);
    EXPECT_EQ(restored->properties.at("Name").kind, winsim::WmiValue::Null);
    // An instance of a class the namespace lacks makes the compile fail.
    EXPECT_FALSE(winsim::CompileMof(com, "instance of NoSuchClass\n{\n};\n", &error));
    services->Release();
    CoUninitialize();
}

TEST_F(WinsimComTest, ShortPathNamesHaveTheEightDotThreeForm)
{
    // The two directories under Program Files share their first six characters once the space is
    // dropped, so their short names are told apart as ~1 and ~2.
    M().files.AddDirectory("C:\\Program Files\\XQ Services\\Data");
    M().files.AddDirectory("C:\\Program Files\\XQ Services2");
    M().files.AddFile("C:\\Program Files\\XQ Services\\Data\\Agent.config.xml");
    M().files.AddFile("C:\\Program Files\\XQ Services\\Data\\short.txt");
    // Each row gives the length written without the terminator, the short form and the last error,
    // where kPoison means success leaves it alone; names already in 8.3 form, like data and
    // short.txt, keep their spelling and case, Agent.config.xml becomes AGENTC~1.XML, a missing
    // last component gives ERROR_FILE_NOT_FOUND and a missing directory on the way
    // ERROR_PATH_NOT_FOUND.
    struct Row {
        const char* path;
        DWORD result;
        const char* shortPath;
        DWORD error;
    } rows[] = {
        {"C:\\Program Files\\XQ Services", 20, "C:\\PROGRA~1\\XQSERV~1", kPoison},
        {"C:\\Program Files\\XQ Services2", 20, "C:\\PROGRA~1\\XQSERV~2", kPoison},
        {"c:\\program files\\xq services\\data\\", 26, "c:\\PROGRA~1\\XQSERV~1\\data\\", kPoison},
        {"C:\\Program Files\\XQ Services\\Data\\Agent.config.xml", 38, "C:\\PROGRA~1\\XQSERV~1\\Data\\AGENTC~1.XML",
         kPoison},
        {"C:\\Program Files\\XQ Services\\Data\\short.txt", 35, "C:\\PROGRA~1\\XQSERV~1\\Data\\short.txt", kPoison},
        {"C:\\Program Files\\Missing", 0, nullptr, ERROR_FILE_NOT_FOUND},
        {"C:\\Missing\\XQ Services", 0, nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        char buffer[64];
        // Filling with 'x' shows whether a failed call wrote anything.
        memset(buffer, 'x', sizeof buffer);
        SetLastError(kPoison);
        EXPECT_EQ(GetShortPathNameA(row.path, buffer, sizeof buffer), row.result);
        EXPECT_EQ(GetLastError(), row.error);
        if (row.shortPath) {
            EXPECT_STREQ(buffer, row.shortPath);
            // Too small a buffer gets the size it needs, terminator included, and is left alone.
            char small[4] = {'x', 'x', 'x', 'x'};
            EXPECT_EQ(GetShortPathNameA(row.path, small, sizeof small), row.result + 1);
            EXPECT_EQ(small[0], 'x');
        } else {
            EXPECT_EQ(buffer[0], 'x');
        }
    }
}

TEST_F(WinsimComTest, AWmiListArrangesTheRepository)
{
    std::string error;
    // Lines name a namespace, a class or an instance, and the indented lines under one attach
    // qualifiers, properties and references to it; a fault line arms a failure code, given in hex,
    // for a named call.
    EXPECT_TRUE(winsim::ApplyWmiList(M(),
                                     "# the suite\n"
                                     "namespace root\\QVXHW\n"
                                     "class root\\QVXHW QVXHW_Device\n"
                                     "  qualifier provider hwprov\n"
                                     "  property Owner\n"
                                     "instance root\\cimv2 __EventFilter.Name=\"QVXHW\"\n"
                                     "  property Name QVXHW\n"
                                     "  reference Consumer QVXHWConsumer.Name=\"a\"\n"
                                     "fault IWbemServices::CreateClassEnum 80041001\n",
                                     &error))
        << error;
    const winsim::WmiClass* device = M().com.namespaces["root\\QVXHW"].FindClass("QVXHW_Device");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->qualifiers.at("provider").value.text, "hwprov");
    EXPECT_EQ(device->properties.at("Owner").kind, winsim::WmiValue::Null);
    const winsim::WmiInstance& filter = M().com.namespaces["root\\cimv2"].instances.at(0);
    EXPECT_EQ(filter.className, "__EventFilter");
    EXPECT_EQ(filter.properties.at("Name").text, "QVXHW");
    EXPECT_EQ(filter.properties.at("Consumer").kind, winsim::WmiValue::Reference);
    // TakeFault hands back the armed code, 0x80041001 as written in the list.
    EXPECT_EQ(M().TakeFault("IWbemServices::CreateClassEnum", ""), 0x80041001u);

    // An indented line with no object above it is rejected, the error naming the line number and
    // quoting the line.
    EXPECT_FALSE(winsim::ApplyWmiList(M(), "  property Name x\n", &error));
    EXPECT_EQ(error, "wmi.txt line 1: does not belong here: \"  property Name x\"");
    // A fault code that is not hexadecimal is refused.
    EXPECT_FALSE(winsim::ApplyWmiList(M(), "fault Next zz\n", &error));
    // Class names clash in any case, so the second class line fails.
    EXPECT_FALSE(winsim::ApplyWmiList(M(), "class root\\cimv2 Win32_Probe\nclass root\\cimv2 WIN32_probe\n", &error));
    EXPECT_EQ(error, "wmi.txt line 2: the namespace has a class of that name already: \"class root\\cimv2 WIN32_probe\"");
}

}  // namespace
