/*
 * Checks the registry list helpers against the simulated registry. `ReadRegMultiString` appends a
 * value's entries, lower-cased, to a list. `ReadRegString` gives its first entry in the code page.
 * `WriteRegMultiString` stores a list as `REG_MULTI_SZ` bytes. `RemoveMultiStringEntry` drops one
 * name from a list and reports each removal on the console. The local helpers `Utf8` and `List`
 * convert between these lists and UTF-8 lines, because the simulated registry keeps its text in
 * UTF-8. The last test runs the filter and dependency cleanup steps together and compares what
 * reaches the console, the application log and the full log.
 */
#include <gtest/gtest.h>

#include "registry/filter_entries.h"
#include "registry/multi_string.h"
#include "sim_fixture.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kKey = "HKLM\\SYSTEM\\Test";
const char* const kKeyPath = "SYSTEM\\Test";
const char* const kKeyboard = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}";
const char* const kMouse = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}";
const char* const kWinmgmt = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\winmgmt";

// The entries of a list in UTF-8, to compare with the simulated registry's text.
Lines Utf8(const StringList& list)
{
    Lines lines;
    for (const NameText& entry : list)
        lines.push_back(Utf8Name(entry));
    return lines;
}

// Each UTF-8 line is turned into UTF-16 before it becomes an entry.
StringList List(const Lines& lines)
{
    StringList list;
    for (const std::string& line : lines)
        list.push_back(NameText(winsim::Utf8ToUtf16(line)));
    return list;
}

class MultiStringTest : public SimTest {};

TEST_F(MultiStringTest, ReadingStopsAtTheEndOfTheData)
{
    // `data` is the raw value as stored. `list` is what reading must append after "kept", and
    // `text` is what `ReadRegString` must give.
    struct Case {
        const char* label;
        DWORD type;
        Bytes data;
        Lines list;  // in UTF-8
        std::string text;  // in the ANSI code page
    } cases[] = {
        {"two entries", REG_MULTI_SZ, B("Kbdclass\0KbdHook\0\0"), {"kbdclass", "kbdhook"}, "kbdclass"},
        {"first string empty", REG_MULTI_SZ, B("\0kbdclass\0\0"), {}, ""},
        {"no closing empty string", REG_MULTI_SZ, B("a\0B\0"), {"a", "b"}, "a"},
        {"last string without its NUL", REG_MULTI_SZ, B("a\0Bc"), {"a", "bc"}, "a"},
        {"a plain string read as a list", REG_SZ, B("RPCSS\0"), {"rpcss"}, "rpcss"},
        {"a string without its NUL", REG_SZ, B("XQS"), {"xqs"}, "xqs"},
        {"no data at all", REG_SZ, {}, {}, ""},
        // Lower-cased by the code page, not only A to Z.
        {"letters beyond ASCII", REG_SZ, B("\xC3\x84RGER\xC3\x89\0"), {"\xC3\xA4rger\xC3\xA9"}, "\xE4rger\xE9"},
        // Outside the code page: no rule of it lower-cases them, and every character stays.
        {"letters outside the code page", REG_MULTI_SZ, B("\xCE\xA9" "FILTER\0\xE6\x97\xA5\xE6\x9C\xAC\0\0"),
         {"\xCE\xA9" "filter", "\xE6\x97\xA5\xE6\x9C\xAC"}, "ofilter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // There is no reset between cases; each case overwrites the same value "V".
        M().registry.SetValue(kKey, "V", c.type, c.data);
        // The list starts non-empty to show that reading appends rather than replaces.
        StringList list = List({"kept"});
        EXPECT_EQ(ReadRegMultiString(HKEY_LOCAL_MACHINE, kKeyPath, "V", list), ERROR_SUCCESS);
        Lines expected = {"kept"};
        expected.insert(expected.end(), c.list.begin(), c.list.end());
        EXPECT_EQ(Utf8(list), expected);
        // "poison" is replaced on success, even when the expected text is empty.
        std::string text = "poison";
        EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kKeyPath, "V", text), ERROR_SUCCESS);
        EXPECT_EQ(text, c.text);
    }
    StringList list;
    std::string text = "untouched";
    // On failure the list and text passed in stay as they were.
    EXPECT_EQ(ReadRegMultiString(HKEY_LOCAL_MACHINE, kKeyPath, "Missing", list), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, "SYSTEM\\Nowhere", "V", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(list.empty());
    // Every key opened above, including on the failing calls, must have been closed.
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

TEST_F(MultiStringTest, WriteGivesTheExactBytes)
{
    struct Case {
        const char* label;
        Lines list;
        Bytes bytes;  // as the simulated registry keeps string data, in UTF-8
    } cases[] = {
        {"two strings", {"a", "b"}, B("a\0b\0\0")},
        {"empty list: one NUL", {}, B("\0")},
        {"entries as given", {"Kbdclass"}, B("Kbdclass\0\0")},
        {"every character", {"\xCE\xA9svc", "\xEF\xBD\x88"}, B("\xCE\xA9svc\0\xEF\xBD\x88\0\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // `Create` on each pass keeps the key in place, and each write replaces "V".
        M().registry.Create(kKey);
        EXPECT_EQ(WriteRegMultiString(HKEY_LOCAL_MACHINE, kKeyPath, "V", List(c.list)), ERROR_SUCCESS);
        const winsim::RegValue* value = M().registry.GetValue(kKey, "V");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, DWORD(REG_MULTI_SZ));
        EXPECT_EQ(value->data, c.bytes);
    }
    // Writing does not create a missing key.
    EXPECT_EQ(WriteRegMultiString(HKEY_LOCAL_MACHINE, "SYSTEM\\Nowhere", "V", List({"a"})), ERROR_FILE_NOT_FOUND);
}

TEST_F(MultiStringTest, RemoveMultiStringEntryCases)
{
    // `result` is the return value, `after` the stored bytes afterwards, and `console` the
    // expected console text. `fault`, when set, makes a later call fail.
    struct Case {
        const char* label;
        Bytes before;
        const char* entry;
        bool result;
        Bytes after;
        std::string console;
        std::function<void(winsim::Machine&)> fault;
    } cases[] = {
        {"present twice, other case: both go, the rest lower-cased", B("RPCSS\0bh\0Eventlog\0BH\0\0"), "bh", true,
         B("rpcss\0eventlog\0\0"),
         "\nRemoved the bh entry from the DependOnService registry value"
         "\nRemoved the bh entry from the DependOnService registry value",
         nullptr},
        {"the last entry: an empty list remains", B("bh\0\0"), "bh", true, B("\0"),
         "\nRemoved the bh entry from the DependOnService registry value", nullptr},
        {"absent: not written, letter case kept", B("RPCSS\0bhx\0\0"), "bh", true, B("RPCSS\0bhx\0\0"), "", nullptr},
        {"the write fails: false after the console line", B("RPCSS\0bh\0\0"), "bh", false, B("RPCSS\0bh\0\0"),
         "\nRemoved the bh entry from the DependOnService registry value",
         [](winsim::Machine& m) { m.FailCall("RegSetValueExW", ERROR_ACCESS_DENIED); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reset clears the previous case's injected fault and console text.
        winsim::Reset();
        M().registry.SetValue(kKey, "DependOnService", REG_MULTI_SZ, c.before);
        if (c.fault)
            c.fault(M());
        // Matching is by whole entry regardless of letter case, so "bhx" is not a match for "bh".
        EXPECT_EQ(RemoveMultiStringEntry(kKeyPath, "DependOnService", c.entry), c.result);
        EXPECT_EQ(M().registry.GetValue(kKey, "DependOnService")->data, c.after);
        EXPECT_EQ(M().console, c.console);
    }
    // With no value at all, removal gives false and writes nothing to the console.
    winsim::Reset();
    EXPECT_FALSE(RemoveMultiStringEntry(kKeyPath, "DependOnService", "bh"));
    EXPECT_EQ(M().console, "");
}

TEST_F(MultiStringTest, FilterAndDependencySteps)
{
    // `RunLogged` captures the console, the application log lines and all log lines of the steps
    // run inside it.
    LoggedRun run = RunLogged([] {
        winsim::Registry& r = winsim::Current().registry;
        r.SetMultiString(kKeyboard, "UpperFilters", {"kbdclass", "KbdHook"});
        r.Create(kMouse);  // no UpperFilters value
        r.SetMultiString(kWinmgmt, "DependOnService", {"RPCSS", "bh"});
        RemoveFilterDriverEntries();
        RemoveBhDependency();
        EXPECT_EQ(r.GetMultiString(kKeyboard, "UpperFilters"), Lines{"kbdclass"});
        EXPECT_EQ(r.GetMultiString(kWinmgmt, "DependOnService"), Lines{"rpcss"});
        EXPECT_FALSE(r.HasValue(kMouse, "UpperFilters"));
    });
    EXPECT_EQ(run.console,
              "\n\nRemoving the remote control mouse and keyboard filter registry entries"
              "\nRemoved the kbdhook entry from the UpperFilters registry value"
              "\nRemoved the bh entry from the WINMGMT dependsonservice registry value");
    // Four keyboard names are tried, and an application row is logged for each of them, although
    // only KbdHook existed. This matches the true result that removal gives when an entry is
    // absent.
    const Lines keyboardRows = {
        "Removed the USBKbHk5 entry from the UpperFilters value",
        "Removed the KbdHook5 entry from the UpperFilters value",
        "Removed the kbdrc2 entry from the UpperFilters value",
        "Removed the KbdHook entry from the UpperFilters value",
    };
    Lines app = {"Removing the remote control mouse and keyboard filter registry entries"};
    app.insert(app.end(), keyboardRows.begin(), keyboardRows.end());
    app.push_back("Removed the bh entry from the WINMGMT dependsonservice registry value");
    EXPECT_EQ(run.app, app);
    // The mouse key has no `UpperFilters` value, so each mouse removal fails. Those rows appear
    // only in the full log, before the keyboard rows.
    Lines all = {"Removing the remote control mouse and keyboard filter registry entries",
                 "Failed to remove the USBMoHk5 entry from the UpperFilters value",
                 "Failed to remove the MouHook5 entry from the UpperFilters value",
                 "Failed to remove the mourc2 entry from the UpperFilters value",
                 "Failed to remove the MouHook entry from the UpperFilters value"};
    all.insert(all.end(), keyboardRows.begin(), keyboardRows.end());
    all.push_back("Removed the bh entry from the WINMGMT dependsonservice registry value");
    EXPECT_EQ(run.all, all);
}

}  // namespace
