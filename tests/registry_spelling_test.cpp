// Registry names as the machine spells them: every component of a key path and
// every value name as the registry's own listing gives it, whatever the letter
// case of the table's spelling, through a link, in either view.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/handles.h"
#include "platform/registry_spelling.h"
#include "sim_fixture.h"
#include "winsim/codepage.h"

namespace {

const std::string kOmega = "\xCE\xA9";       // capital omega: best fit O
const std::string kSmallOmega = "\xCF\x89";  // its small letter, the same name to the registry

// Turns a UTF-8 literal into the NameText the functions under test take and return, so each
// expectation compares wide text rather than bytes.
NameText N(const std::string& utf8)
{
    return winsim::Utf8ToUtf16(utf8);
}

// Adds nothing to SimTest; each test reaches the simulated machine through M().
class RegistrySpellingTest : public SimTest {};

// Windows keeps the control set as a link, CurrentControlSet, to ControlSet001.
void LinkCurrentControlSet(winsim::Machine& m)
{
    m.registry.Create("HKLM\\SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_KZDGRAB\\0000");
    m.registry.Create("HKLM\\SYSTEM\\ControlSet001\\Services");
    // Expected paths keep the name CurrentControlSet and never show ControlSet001, so the walk
    // must list the link's parent for its spelling rather than follow the link.
    m.registry.AddLink("HKLM\\SYSTEM\\CurrentControlSet", "HKLM\\SYSTEM\\ControlSet001");
}

TEST_F(RegistrySpellingTest, KeyPathTakesEachComponentAsListed)
{
    // 255 characters is the longest key name the registry allows, so this case checks the longest
    // name a listing can return.
    const std::string longName(255, 'K');
    // Each case starts from a reset machine, lets arrange place keys or faults, then asks for
    // given in the view named by view and expects expected back.
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string given;
        REGSAM view;
        std::string expected;
    } cases[] = {
        {"leaf differs in case, through the control set's link", LinkCurrentControlSet,
         "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_KZDGrab", 0,
         "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_KZDGRAB"},
        {"the link keeps its own name, not its target's", LinkCurrentControlSet,
         "HKLM\\system\\currentcontrolset\\enum\\root\\legacy_kzdgrab\\0000", 0,
         "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_KZDGRAB\\0000"},
        {"a component in the middle",
         [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\qarvex\\XQS\\4.20"); },
         "HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", 0, "HKLM\\SOFTWARE\\qarvex\\XQS\\4.20"},
        {"the component below the root", [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex"); },
         "HKLM\\Software\\Qarvex", 0, "HKLM\\SOFTWARE\\Qarvex"},
        {"below the classes root",
         [](winsim::Machine& m) { m.registry.Create("HKCR\\QVXHW.Agent\\Clsid"); }, "HKCR\\qvxhw.agent\\CLSID", 0,
         "HKCR\\QVXHW.Agent\\Clsid"},
        {"a missing component keeps its spelling and the rest's",
         [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\XQS"); },
         "HKLM\\software\\QARVEX\\Gone\\xqs", 0, "HKLM\\SOFTWARE\\Qarvex\\Gone\\xqs"},
        {"a level that cannot be listed keeps the rest",
         [](winsim::Machine& m) {
             LinkCurrentControlSet(m);
             // Listing Root fails, so SYSTEM, CurrentControlSet, Enum and Root are still
             // corrected, while legacy_kzdgrab below it keeps the spelling it was given.
             m.FailCall("RegEnumKeyExW", ERROR_ACCESS_DENIED, "\\Enum\\Root");
         },
         "HKLM\\system\\CurrentControlSet\\enum\\root\\legacy_kzdgrab\\0000", 0,
         "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\legacy_kzdgrab\\0000"},
        {"a level that cannot be opened keeps the rest",
         [](winsim::Machine& m) {
             m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\XQS\\Build");
             // Only opening XQS fails: Qarvex still opens and lists it, so XQS is corrected, but
             // build, which needs XQS opened, stays lower-case.
             m.FailCall("RegOpenKeyExW", ERROR_ACCESS_DENIED, "Qarvex\\XQS");
         },
         "HKLM\\software\\qarvex\\xqs\\build", 0, "HKLM\\SOFTWARE\\Qarvex\\XQS\\build"},
        {"a name outside the code page finds itself",
         [](winsim::Machine& m) {
             // The look-alike is created first and the real key second, and the next case swaps
             // them, so a correct match cannot depend on which one the listing meets first.
             m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\OMEGA");
             m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\" + kOmega + "mega");
         },
         "HKLM\\SOFTWARE\\Qarvex\\" + kSmallOmega + "MEGA", 0, "HKLM\\SOFTWARE\\Qarvex\\" + kOmega + "mega"},
        {"its best-fit look-alike finds itself",
         [](winsim::Machine& m) {
             m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\" + kOmega + "mega");
             m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\OMEGA");
         },
         "HKLM\\SOFTWARE\\Qarvex\\omega", 0, "HKLM\\SOFTWARE\\Qarvex\\OMEGA"},
        {"a name of 255 characters",
         [&](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\" + longName); },
         "HKLM\\SOFTWARE\\Qarvex\\" + std::string(255, 'k'), 0, "HKLM\\SOFTWARE\\Qarvex\\" + longName},
        {"the 32-bit view's path, listed in the 64-bit view",
         [](winsim::Machine& m) {
             // A 64-bit program by default; the two views spell the same key differently, so the
             // expected text shows which tree was listed.
             m.MakeWindows64();
             m.registry.Create("HKLM\\SOFTWARE\\QARVEX\\xqs");
             // With KEY_WOW64_32KEY the given WOW6432Node component comes back as stored,
             // Wow6432Node, and the levels below come from the 32-bit tree, Qarvex\XQS, not from
             // QARVEX\xqs.
             m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\Qarvex\\XQS");
         },
         "HKLM\\SOFTWARE\\WOW6432Node\\qarvex\\xqs", KEY_WOW64_32KEY,
         "HKLM\\SOFTWARE\\Wow6432Node\\Qarvex\\XQS"},
        {"the 32-bit view of the classes",
         [](winsim::Machine& m) {
             m.MakeWindows64();
             // The classes root has its own Wow6432Node, separate from the one under SOFTWARE.
             m.registry.Create("HKCR\\Wow6432Node\\CLSID\\{5A1B}\\InprocServer32");
         },
         "HKCR\\WOW6432Node\\clsid\\{5a1b}\\inprocserver32", KEY_WOW64_32KEY,
         "HKCR\\Wow6432Node\\CLSID\\{5A1B}\\InprocServer32"},
        {"the 64-bit view, asked for by a 32-bit program",
         [](winsim::Machine& m) {
             // Passing true makes the program 32-bit, so KEY_WOW64_64KEY is needed to reach
             // QARVEX\xqs.
             m.MakeWindows64(true);
             m.registry.Create("HKLM\\SOFTWARE\\QARVEX\\xqs");
             m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\Qarvex\\XQS");
         },
         "HKLM\\SOFTWARE\\Qarvex\\XQS", KEY_WOW64_64KEY, "HKLM\\SOFTWARE\\QARVEX\\xqs"},
        {"a 32-bit program's own view",
         [](winsim::Machine& m) {
             // With no view flag a 32-bit program is redirected: the plain path comes back spelt
             // as the Wow6432Node tree stores it, Qarvex\XQS, with no Wow6432Node component added.
             m.MakeWindows64(true);
             m.registry.Create("HKLM\\SOFTWARE\\QARVEX\\xqs");
             m.registry.Create("HKLM\\SOFTWARE\\Wow6432Node\\Qarvex\\XQS");
         },
         "HKLM\\SOFTWARE\\qarvex\\XQS", 0, "HKLM\\SOFTWARE\\Qarvex\\XQS"},
        {"the root alone", [](winsim::Machine&) {}, "HKLM", 0, "HKLM"},
        {"a root it does not know", [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex"); },
         "HKCU\\software\\qarvex", 0, "HKCU\\software\\qarvex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset clears the keys, faults and view setup of the case before, so no case sees
        // another's arrangement.
        winsim::Reset();
        c.arrange(M());
        EXPECT_EQ(StoredKeyPath(N(c.given), c.view), N(c.expected));
        // Zero open handles after each case shows every key the walk opened was closed, on the
        // failing paths too.
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

// Enum\Root holds hundreds of keys on a server: each level is listed once, and no further than the name.
TEST_F(RegistrySpellingTest, KeyPathListsEachLevelOnce)
{
    LinkCurrentControlSet(M());
    // These 300 keys, LEGACY_KZDGRAB from the link setup and LEGACY_ZZZ make 302 subkeys of Root.
    for (int i = 0; i < 300; i++)
        M().registry.Create("HKLM\\SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_" + std::to_string(1000 + i));
    // The last in the listing's order, so that a second look at the level would be seen.
    M().registry.Create("HKLM\\SYSTEM\\ControlSet001\\Enum\\Root\\LEGACY_ZZZ");
    size_t rootListings = 0;
    // The hook only counts: returning 0 lets every call go through. The argument is the target's
    // full path, so calls made through the link are matched under ControlSet001.
    M().countedFault = [&](uint64_t, const std::string& call, const std::string& argument) -> DWORD {
        if (call == "RegEnumKeyExW" && winsim::Upper(argument) == "HKEY_LOCAL_MACHINE\\SYSTEM\\CONTROLSET001\\ENUM\\ROOT")
            rootListings++;
        return 0;
    };

    // 302 listings of Root means one call per index from 0 up to LEGACY_ZZZ at 301, and no second
    // pass over the level.
    EXPECT_EQ(StoredKeyPath(N("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\legacy_zzz"), 0),
              N("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_ZZZ"));
    // 302 subkeys, the wanted one last: one call for each, and none past it.
    EXPECT_EQ(rootListings, 302u);
}

TEST_F(RegistrySpellingTest, ValueNameAsListed)
{
    // 16383 characters is the longest value name the registry allows.
    const std::string longName(16383, 'V');
    const char* const key = "HKLM\\SOFTWARE\\Qarvex\\XQS";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string given;
        bool found;
        // found is what StoredValueName returns; when it is false the expected text stays poison,
        // so a failed lookup must leave stored untouched.
        std::string expected;  // what stored holds afterwards
    } cases[] = {
        {"differs in case", [](winsim::Machine&) {}, "xqspath", true, "XQSPath"},
        {"spelt as stored", [](winsim::Machine&) {}, "XQSPath", true, "XQSPath"},
        {"outside the code page", [](winsim::Machine&) {}, kSmallOmega + "MEGA", true, kOmega + "mega"},
        {"its best-fit look-alike", [](winsim::Machine&) {}, "omega", true, "OMEGA"},
        {"the default value", [](winsim::Machine&) {}, "", true, ""},
        {"the default value, not set",
         [&](winsim::Machine& m) { m.registry.Find(key)->DeleteValue(""); }, "", true, ""},
        {"none of that name", [](winsim::Machine&) {}, "XQSPat", false, "poison"},
        {"a name of 16383 characters", [&](winsim::Machine& m) { m.registry.SetString(key, longName, "x"); },
         std::string(16383, 'v'), true, longName},
        {"the values cannot be listed",
         [](winsim::Machine& m) { m.FailCall("RegEnumValueW", ERROR_ACCESS_DENIED, "XQS"); }, "xqspath", false,
         "poison"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        // These four values are set before arrange runs, so a case can delete one, as the
        // default-value case does, or add one beside them.
        M().registry.SetString(key, "", "default");
        M().registry.SetString(key, "OMEGA", "look-alike");
        M().registry.SetString(key, "XQSPath", "C:\\XQS");
        M().registry.SetString(key, kOmega + "mega", "own");
        c.arrange(M());
        RegKey opened;
        ASSERT_EQ(opened.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex\\XQS", 0, KEY_READ), ERROR_SUCCESS);
        NameText stored = N("poison");
        // Unlike StoredKeyPath this takes an open key, so it lists only that key's values; the
        // empty name is reported found even after the default value is deleted.
        EXPECT_EQ(StoredValueName(opened.Get(), N(c.given), &stored), c.found);
        EXPECT_EQ(stored, N(c.expected));
    }
}

TEST_F(RegistrySpellingTest, SubkeyNameAsListed)
{
    M().registry.Create("HKLM\\SOFTWARE\\Qarvex\\OMEGA");
    M().registry.Create("HKLM\\SOFTWARE\\Qarvex\\" + kOmega + "mega");
    RegKey parent;
    ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex", 0, KEY_READ), ERROR_SUCCESS);
    NameText stored = N("poison");
    EXPECT_TRUE(StoredSubkeyName(parent.Get(), N(kSmallOmega + "MEGA"), &stored));
    EXPECT_EQ(stored, N(kOmega + "mega"));
    stored = N("poison");
    // Omeg is a prefix of both subkeys, yet nothing is found: a match takes the whole name.
    EXPECT_FALSE(StoredSubkeyName(parent.Get(), N("Omeg"), &stored));
    EXPECT_EQ(stored, N("poison"));
    // A subkey never has an empty name: the empty name is not the key itself.
    EXPECT_FALSE(StoredSubkeyName(parent.Get(), NameText(), &stored));
    EXPECT_EQ(stored, N("poison"));
}

}  // namespace
