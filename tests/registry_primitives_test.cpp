/*
 * Tests the registry helpers against the simulated machine that SimTest provides. Each test builds
 * keys and values through winsim's registry, calls one helper (key-list deletion, owner deletion,
 * value and subkey walks with callbacks, single-value deletion, error text, or ReadValueAt), then
 * compares what reached the console, the app log and the full debug log. Most tests wrap the call
 * in RunLogged to capture those outputs, then check which keys or values remain and that no handle
 * is left open. Table-driven tests mark each case with SCOPED_TRACE; the tests that loop reset the
 * machine with winsim::Reset or SetUp. Faults are injected per call name through FailCall or the
 * countedFault hook.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "output/system_text.h"
#include "output/text.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/registry_value.h"
#include "registry/registry_keys.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Full names with a root prefix, as winsim's registry takes them; the helpers take root-relative
// paths instead.
const char* const kQarvex = "HKLM\\SOFTWARE\\Qarvex";
const char* const kShared = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// The same key as kShared in the form the helpers take: relative to HKLM and ending in a
// backslash, which their messages echo unchanged.
const char* const kSharedPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\";
// The system's own text for ERROR_FILE_NOT_FOUND, CRLF included; a failed key deletion logs it as
// a debug line of its own.
const char* const kNotFoundText = "The system cannot find the file specified.\r\n";

class RegistryPrimitivesTest : public SimTest {};

TEST_F(RegistryPrimitivesTest, DeleteRegKeyListOutcomes)
{
    // paths go to DeleteRegKeyList under root; console, app and all are the expected outputs; gone
    // and kept name the keys checked afterwards.
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::vector<const char*> paths;
        HKEY root;
        std::string console;
        Lines app;
        Lines all;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        {"a tree goes, its siblings stay",
         [](winsim::Machine& m) {
             m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.20", "XQSPath", "C:\\XQS");
             // A sibling whose name starts with the deleted key's name; it must survive, so the
             // deletion matches whole names only.
             m.registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS Tools", "Path", "C:\\T");
         },
         {"SOFTWARE\\Qarvex\\XQS"}, HKEY_LOCAL_MACHINE, "\nRemoving Registry Key: SOFTWARE\\Qarvex\\XQS",
         {"Removing Registry Key: SOFTWARE\\Qarvex\\XQS"}, {"Removing Registry Key: SOFTWARE\\Qarvex\\XQS"},
         {"HKLM\\SOFTWARE\\Qarvex\\XQS"}, {"HKLM\\SOFTWARE\\Qarvex\\XQS Tools"}},
        {"parent missing: only the open failure, parent with its backslash", [](winsim::Machine&) {},
         {"SOFTWARE\\Brenmoor\\Pelliton"}, HKEY_LOCAL_MACHINE, "", {},
         {"Failed to open a handle to the registry key SOFTWARE\\Brenmoor\\"}, {}, {}},
        {"key missing under its parent: two debug lines",
         [](winsim::Machine& m) { m.registry.Create(kQarvex); }, {"SOFTWARE\\Qarvex\\NGCX"}, HKEY_LOCAL_MACHINE, "",
         {}, {"Failed to delete the registry key SOFTWARE\\Qarvex\\NGCX", kNotFoundText}, {}, {kQarvex}},
        {"listed twice: the repetition finds it gone",
         [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\NGCX"); },
         {"SOFTWARE\\Qarvex\\NGCX", "SOFTWARE\\Qarvex\\NGCX"}, HKEY_LOCAL_MACHINE,
         "\nRemoving Registry Key: SOFTWARE\\Qarvex\\NGCX", {"Removing Registry Key: SOFTWARE\\Qarvex\\NGCX"},
         {"Removing Registry Key: SOFTWARE\\Qarvex\\NGCX", "Failed to delete the registry key SOFTWARE\\Qarvex\\NGCX",
          kNotFoundText},
         {"HKLM\\SOFTWARE\\Qarvex\\NGCX"}, {kQarvex}},
        {"no backslash: directly under the classes root",
         [](winsim::Machine& m) {
             m.registry.Create("HKCR\\QVXHW|XQSLMEvents|V1.0\\CLSID");
             // The same prefix check for a name directly under the classes root that contains pipe
             // characters.
             m.registry.Create("HKCR\\QVXHW|XQSLMEvents|V1.0 Keep");
         },
         {"QVXHW|XQSLMEvents|V1.0"}, HKEY_CLASSES_ROOT, "\nRemoving Registry Key: QVXHW|XQSLMEvents|V1.0",
         {"Removing Registry Key: QVXHW|XQSLMEvents|V1.0"}, {"Removing Registry Key: QVXHW|XQSLMEvents|V1.0"},
         {"HKCR\\QVXHW|XQSLMEvents|V1.0"}, {"HKCR\\QVXHW|XQSLMEvents|V1.0 Keep"}},
        // An empty name would make the parent itself the tree to delete.
        {"trailing backslash never widens to the parent",
         [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\XQS"); }, {"SOFTWARE\\Qarvex\\"},
         HKEY_LOCAL_MACHINE, "", {},
         {"Not deleting below the registry key SOFTWARE\\Qarvex\\: \"\" is not a subkey name"}, {},
         {"HKLM\\SOFTWARE\\Qarvex\\XQS"}},
        {"a path longer than 255 characters is refused, not shortened",
         [](winsim::Machine& m) { m.registry.Create("HKLM\\SOFTWARE\\Qarvex\\" + std::string(240, 'x')); },
         {"SOFTWARE\\Qarvex\\xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
         HKEY_LOCAL_MACHINE, "", {}, {}, {}, {"HKLM\\SOFTWARE\\Qarvex\\" + std::string(240, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            DeleteRegKeyList(c.root, c.paths.data(), c.paths.size());
            // Checked inside the run, so a handle the helper leaves open is seen before RunLogged
            // returns.
            EXPECT_EQ(winsim::Current().OpenHandleCount(), 0u);
        });
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.app, c.app);
        // The refusal message quotes the whole long path, so only its leading words are compared;
        // rfind at position 0 returns 0 only for a prefix match. This case's all field is left
        // empty and is not used.
        if (std::string(c.label).find("255") != std::string::npos) {
            ASSERT_EQ(run.all.size(), 1u);
            EXPECT_EQ(run.all[0].rfind("Skipping a path longer than 255 characters: ", 0), 0u);
        } else {
            EXPECT_EQ(run.all, c.all);
        }
        for (const std::string& key : c.gone)
            EXPECT_FALSE(M().registry.Exists(key)) << key;
        for (const std::string& key : c.kept)
            EXPECT_TRUE(M().registry.Exists(key)) << key;
    }
}

TEST_F(RegistryPrimitivesTest, DeleteRegKeyAsOwnerGrantsAccessThenDeletes)
{
    LoggedRun run = RunLogged([] {
        winsim::Current().registry.Create("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey\\1&2f7b31d4&0&01");
        // The first call succeeds and returns 0: the DACL line, then the removal.
        EXPECT_EQ(DeleteRegKeyAsOwner(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\Vacant\\", "VacantKey"), 0);
        EXPECT_FALSE(winsim::Current().registry.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey"));
        // A second time there is nothing to grant access to and nothing to delete.
        EXPECT_EQ(DeleteRegKeyAsOwner(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\Vacant\\", "VacantKey"),
                  -1);
    });
    const std::string removed = "Removing Registry Key: SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey";
    EXPECT_EQ(run.console, "\n" + removed);
    EXPECT_EQ(run.app, Lines{removed});
    // The first call writes two lines. The second call writes four: the security call fails with
    // 2, the permission failure follows, then the delete failure with the system's not-found text.
    // Only the removal line reaches the console and the app log.
    EXPECT_EQ(run.all, (Lines{"Successfully changed DACL", removed, "First SetNamedSecurityInfo call failed: 2",
                              "Failed to change permissions for LEGACY_I2C registry key",
                              "Failed to delete the registry key SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey",
                              kNotFoundText}));
}

TEST_F(RegistryPrimitivesTest, ValueCallbacksMatchCaseSensitively)
{
    struct Case {
        const char* label;
        ValueCallback callback;
        const char* context;
        Lines removed;
    } cases[] = {
        {"name contains, case-sensitive", DeleteValueIfNameContains, "msvcrt.dll",
         {"C:\\WINNT\\system32\\msvcrt.dll"}},
        {"name contains, other spelling", DeleteValueIfNameContains, "MSVCRT.DLL", {"D:\\APP\\MSVCRT.DLL"}},
        {"data equals, whole and case-sensitive", DeleteValueIfDataEquals, "Software\\Brenmoor\\Pelliton\\CurrentVersion",
         {"agent"}},
        // Data without its NUL compares as the text it holds, never read past its end.
        {"data without a terminating NUL", DeleteValueIfDataEquals, "SNMPX", {"unterminated"}},
        {"empty text matches nothing", DeleteValueIfNameContains, "", {}},
        {"empty text matches no empty data", DeleteValueIfDataEquals, "", {}},
    };
    // Every case deletes values, so each one starts again from a reset machine.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        winsim::Registry& r = M().registry;
        // The values are built so each case matches exactly one of them or none. There are three
        // spellings of one file name, a data string that differs only in case, one that has an
        // extra character, data with no NUL, and empty data.
        r.SetDword(kShared, "C:\\WINNT\\system32\\msvcrt.dll", 1);
        r.SetDword(kShared, "C:\\WINNT\\system32\\Msvcrt.dll", 1);
        r.SetDword(kShared, "D:\\APP\\MSVCRT.DLL", 1);
        r.SetString(kShared, "agent", "Software\\Brenmoor\\Pelliton\\CurrentVersion");
        r.SetString(kShared, "agentcase", "SOFTWARE\\Brenmoor\\Pelliton\\CurrentVersion");
        r.SetString(kShared, "agentlonger", "Software\\Brenmoor\\Pelliton\\CurrentVersion2");
        // Five bytes with no terminator. DeleteValueIfDataEquals must compare them as the five
        // characters they hold.
        r.SetValue(kShared, "unterminated", REG_SZ, {'S', 'N', 'M', 'P', 'X'});
        r.SetValue(kShared, "empty", REG_SZ, {});
        size_t before = r.Find(kShared)->values.size();
        // The walk returns 0 whether or not anything matched.
        EXPECT_EQ(EnumRegKeyValues(kSharedPath, c.callback, c.context), 0);
        std::string console;
        for (const std::string& name : c.removed) {
            EXPECT_FALSE(r.HasValue(kShared, name)) << name;
            console += "\nRemoving Registry Value: " + name;
        }
        // The count shows that nothing else went. For example, "msvcrt.dll" removes only the
        // lowercase spelling: 8 values before, 7 after.
        EXPECT_EQ(r.Find(kShared)->values.size(), before - c.removed.size());
        EXPECT_EQ(M().console, console);
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

TEST_F(RegistryPrimitivesTest, AdjacentMatchesAllGoInOneWalk)
{
    // Deleting at index i moves the next value to i: the walk reads i again.
    M().registry.SetDword(kShared, "C:\\a\\fmwrap.dll", 1);
    M().registry.SetDword(kShared, "C:\\b\\fmwrap.dll", 1);
    M().registry.SetDword(kShared, "C:\\c\\other.dll", 1);
    M().registry.SetDword(kShared, "C:\\d\\fmwrap.dll", 1);
    M().registry.SetDword(kShared, "C:\\e\\fmwrap.dll", 1);
    // Trace: a, b, c, d, e sit at indexes 0 to 4. a is deleted at 0 and b moves there; b is
    // deleted and c moves to 0. c does not match, so the walk moves to 1, where d now sits. d is
    // deleted and e moves to 1, then e is deleted and the walk ends.
    EXPECT_EQ(EnumRegKeyValues(kSharedPath, DeleteValueIfNameContains, "fmwrap.dll"), 0);
    EXPECT_EQ(M().console, "\nRemoving Registry Value: C:\\a\\fmwrap.dll\nRemoving Registry Value: C:\\b\\fmwrap.dll"
                           "\nRemoving Registry Value: C:\\d\\fmwrap.dll\nRemoving Registry Value: C:\\e\\fmwrap.dll");
    EXPECT_EQ(M().registry.Find(kShared)->values.size(), 1u);
    EXPECT_TRUE(M().registry.HasValue(kShared, "C:\\c\\other.dll"));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

TEST_F(RegistryPrimitivesTest, EnumerationFailures)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        int result;
        std::string console;
        Lines all;
    } cases[] = {
        {"key without values: no callback", [](winsim::Machine& m) { m.registry.Create(kShared); }, 0, "", {}},
        {"key missing: console and debug log", [](winsim::Machine&) {}, -1,
         std::string("\nFailed to open a handle to the registry key ") + kSharedPath + "\n",
         {std::string("Failed to open a handle to the registry key ") + kSharedPath}},
        {"a matching value that cannot be deleted is passed over, the walk goes on",
         [](winsim::Machine& m) {
             m.registry.SetDword(kShared, "C:\\x\\Fmcore.dll", 1);
             m.registry.SetDword(kShared, "C:\\y\\other.dll", 1);
             m.registry.SetDword(kShared, "C:\\z\\Fmcore.dll", 1);
             // Only this one name fails to delete. Because that value keeps its index, the walk
             // must step past it rather than read the same index again.
             m.FailCall("RegDeleteValueW", ERROR_ACCESS_DENIED, "C:\\x\\Fmcore.dll");
         },
         -1, "\nRemoving Registry Value: C:\\x\\Fmcore.dll\nRemoving Registry Value: C:\\z\\Fmcore.dll",
         {"Removing Registry Value: C:\\x\\Fmcore.dll", "Failed to delete the registry value C:\\x\\Fmcore.dll",
          "Passing over the value C:\\x\\Fmcore.dll of the registry key "
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\",
          "Removing Registry Value: C:\\z\\Fmcore.dll"}},
        {"the first pass fails",
         [](winsim::Machine& m) {
             m.registry.SetDword(kShared, "C:\\x\\Fmcore.dll", 1);
             // The expected output shows the failure code 5 with its system text and the pass
             // number. The console line ends with one extra newline beyond the debug line.
             m.FailCall("RegEnumValueW", ERROR_ACCESS_DENIED, "SharedDlls", 1);
         },
         -1, "\nRegEnumValue pass 1 in EnumRegKeyValues failed with return: 5 - Access is denied.\r\n\n",
         {"RegEnumValue pass 1 in EnumRegKeyValues failed with return: 5 - Access is denied.\r\n"}},
        // A name that does not fit 255 characters is not written: that value is
        // passed over, never handed on as an empty (default value) name.
        {"an over-long value name is passed over",
         [](winsim::Machine& m) {
             m.registry.SetDword(kShared, "C:\\" + std::string(300, 'p') + "\\Fmcore.dll", 1);
             // An empty name is the key's default value; it does not contain the searched text, so
             // it stays.
             m.registry.SetDword(kShared, "", 7);
             m.registry.SetDword(kShared, "C:\\z\\Fmcore.dll", 1);
         },
         0, "\nRemoving Registry Value: C:\\z\\Fmcore.dll",
         {"Passing over value 0 of the registry key SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\: it "
          "does not fit its buffers",
          "Removing Registry Value: C:\\z\\Fmcore.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            c.arrange(winsim::Current());
            EXPECT_EQ(EnumRegKeyValues(kSharedPath, DeleteValueIfNameContains, "Fmcore.dll"), c.result);
            EXPECT_EQ(winsim::Current().OpenHandleCount(), 0u);
        });
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.all, c.all);
    }
}

TEST_F(RegistryPrimitivesTest, DeleteRegValueReportsAfterTheDeletion)
{
    const char* const run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char* const runPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";
    LoggedRun logged = RunLogged([&] {
        winsim::Registry& r = winsim::Current().registry;
        r.SetString(run, "libstart qvxsrvtw.dll", "x");
        // A value whose name is a prefix of the deleted one; it stays, so the match is on the
        // exact name.
        r.SetString(run, "libstart", "y");
        EXPECT_EQ(DeleteRegValue(runPath, "libstart qvxsrvtw.dll"), 0);
        // A missing value gives -1 and a single debug line, with no system text after it, unlike a
        // failed key deletion.
        EXPECT_EQ(DeleteRegValue(runPath, "sbusmon"), -1);
        // A missing key fails at the open, so only the open failure is logged.
        EXPECT_EQ(DeleteRegValue("SOFTWARE\\Nowhere\\", "sbusmon"), -1);
        EXPECT_TRUE(r.HasValue(run, "libstart"));
        EXPECT_FALSE(r.HasValue(run, "libstart qvxsrvtw.dll"));
    });
    const std::string removed = std::string("Removing registry value ") + runPath + "libstart qvxsrvtw.dll";
    EXPECT_EQ(logged.console, "\n" + removed);
    EXPECT_EQ(logged.app, Lines{removed});
    EXPECT_EQ(logged.all, (Lines{removed, "Failed to delete the registry value sbusmon",
                                 "Failed to open a handle to the registry key SOFTWARE\\Nowhere\\"}));
}

// A subkey callback that appends context, parent path and name to the console, each entry ending
// in ';'. It returns 0 only for the name "stop".
int CollectSubkey(HKEY, const char* parentPath, const WCHAR* name, const char* context)
{
    winsim::Current().console += std::string(context) + parentPath + ShownName(name) + ";";
    return ShownName(name) != "stop";
}

TEST_F(RegistryPrimitivesTest, EnumRegSubKeysHandsOnOnlyNamesThatFit)
{
    winsim::Registry& r = M().registry;
    r.Create("HKLM\\SOFTWARE\\Walk\\a");
    r.Create("HKLM\\SOFTWARE\\Walk\\" + std::string(260, 'b'));
    r.Create("HKLM\\SOFTWARE\\Walk\\c");
    // Turns on the capture that LogMessages reads back, so the passing-over line can be checked.
    EnableLogs(false, true);
    // The 260-character name sorts to index 1, between a and c. It is passed over and logged with
    // that index, while a and c are still handed on and the walk returns 0.
    EXPECT_EQ(EnumRegSubKeys("SOFTWARE\\Walk\\", CollectSubkey, ">"), 0);
    EXPECT_EQ(M().console, ">SOFTWARE\\Walk\\a;>SOFTWARE\\Walk\\c;");
    EXPECT_EQ(LogMessages(), Lines{"Passing over subkey 1 of the registry key SOFTWARE\\Walk\\: it does not fit its "
                                   "buffers"});
    r.Create("HKLM\\SOFTWARE\\Walk\\stop");
    M().console.clear();
    // No context this time, so each entry is only parent plus name. The callback's 0 for "stop"
    // makes the walk return -1.
    EXPECT_EQ(EnumRegSubKeys("SOFTWARE\\Walk\\", CollectSubkey, ""), -1);
    EXPECT_EQ(M().console, "SOFTWARE\\Walk\\a;SOFTWARE\\Walk\\c;SOFTWARE\\Walk\\stop;");
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

TEST_F(RegistryPrimitivesTest, ErrorTextIsTheSystemsOwnOrEmpty)
{
    char text[kMessageSize];
    // The buffer is filled first, so a result that was never written or never terminated would
    // fail the comparisons below.
    memset(text, 'x', sizeof text);
    GetErrorText(ERROR_FILE_NOT_FOUND, text);
    EXPECT_STREQ(text, kNotFoundText);
    GetErrorText(0x80041002, text);
    // The test expects an empty string for this code, which the system gives no text for.
    EXPECT_STREQ(text, "");
    // Every buffer the simulation hands out as local memory must have been freed by GetErrorText.
    EXPECT_TRUE(M().localMemory.empty());
}

TEST_F(RegistryPrimitivesTest, LegacyDriverRemovalDeletesItsTwoKeys)
{
    winsim::Registry& r = M().registry;
    r.SetString("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C\\0000", "Service", "I2C");
    r.SetString("HKLM\\SYSTEM\\CurrentControlSet\\Services\\I2C", "ImagePath", "SBUSNT.sys");
    r.Create("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C2");
    // Keys whose names only start with the removed names must stay, so -r deletes exact keys.
    r.Create("HKLM\\SYSTEM\\CurrentControlSet\\Services\\I2C2");
    EXPECT_EQ(Run({"-r"}), 0);
    EXPECT_FALSE(r.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C"));
    EXPECT_FALSE(r.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Services\\I2C"));
    EXPECT_TRUE(r.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C2"));
    EXPECT_TRUE(r.Exists("HKLM\\SYSTEM\\CurrentControlSet\\Services\\I2C2"));
    // The key deletions of -r report to the logs only.
    EXPECT_EQ(M().console.find("Registry Key"), std::string::npos) << M().console;
}

// One read of an enumerated value for every walk: the .reg export of the undo bundle
// and the registry walks. Data that grows between the call that sizes it and the one
// that reads it is read whole; a name too long for the caller's buffer is reported.
TEST_F(RegistryPrimitivesTest, ReadValueAtReadsTheValueAsItIsWhenRead)
{
    // 300 bytes, more than the 8-byte buffer handed in. A read that kept the first size would not
    // hold the data whole.
    const std::vector<BYTE> grown(300, 0x5A);
    struct Case {
        const char* label;
        std::string name;
        std::vector<BYTE> data;
        DWORD index;
        DWORD nameSize;
        bool growOnRead;  // the value's data grows just before the second call
        LONG code;
        std::vector<BYTE> read;
    } cases[] = {
        {"as stored", "Version", {1, 2, 3}, 0, 256, false, ERROR_SUCCESS, {1, 2, 3}},
        {"no data", "Empty", {}, 0, 256, false, ERROR_SUCCESS, {}},
        {"data grown between the calls", "Version", {1, 2, 3}, 0, 256, true, ERROR_SUCCESS, grown},
        {"grown from nothing", "Empty", {}, 0, 256, true, ERROR_SUCCESS, grown},
        {"name of 255 characters", std::string(255, 'n'), {7}, 0, 256, false, ERROR_SUCCESS, {7}},
        {"name of 256 characters", std::string(256, 'n'), {7}, 0, 256, false, ERROR_MORE_DATA, {}},
        {"past the last value", "Version", {1}, 1, 256, false, ERROR_NO_MORE_ITEMS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Restarts the fixture so each case sees only its own value.
        SetUp();
        M().registry.SetValue(kQarvex, c.name, REG_BINARY, c.data);
        int enumCalls = 0;
        // Called for each simulated call; returning 0 fails nothing. Its only effect is to grow
        // the data just before the second RegEnumValueW call, after the first call has sized it:
        // for example, 3 bytes sized, then 300 read.
        M().countedFault = [&](uint64_t, const std::string& call, const std::string&) -> DWORD {
            if (call == "RegEnumValueW" && ++enumCalls == 2 && c.growOnRead)
                M().registry.SetValue(kQarvex, c.name, REG_BINARY, grown);
            return 0;
        };
        {
            RegKey key;
            ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Qarvex"), ERROR_SUCCESS);
            // name, type and data are preset to marker values so the test can see which outputs
            // ReadValueAt wrote. On failure the name must keep its marker.
            NameText name = WidenName("poison");
            DWORD type = 0xdeadbeef;
            std::vector<BYTE> data(8, 0xAA);
            EXPECT_EQ(ReadValueAt(key.Get(), c.index, c.nameSize, &name, &type, &data), c.code);
            if (c.code == ERROR_SUCCESS) {
                EXPECT_EQ(ShownName(name), c.name);
                EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
                EXPECT_EQ(data, c.read);
            } else {
                EXPECT_EQ(ShownName(name), "poison");
            }
        }
        // The hook refers to c and enumCalls, which end with this iteration, so it is cleared
        // before they go.
        M().countedFault = nullptr;
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

}  // namespace
