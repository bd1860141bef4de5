// Conformance of the simulated registry with the Reg* calls it stands in for.
#include "winsim_fixture.h"

#include <functional>
#include <string>

namespace {

// Adds nothing to WinsimTest; the name only groups the registry cases under one fixture.
class WinsimRegistry : public WinsimTest {};

// Three stored keys carry distinct Id values, so each Opened case proves which node the path
// reached by reading Id back. Under HKLM a leading backslash is rejected with ERROR_BAD_PATHNAME,
// but under HKEY_CLASSES_ROOT the same form opens the key.
TEST_F(WinsimRegistry, OpenKeyExResolvesSubkeyPaths)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest", "Id", "pelltest");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Inner", "Id", "inner");
    M().registry.SetString("HKLM\\SOFTWARE\\Classes\\.pell", "Id", "classes");
    // Opened means the out parameter must be a live handle; NullResult means the failing call must
    // store null in it; Untouched means it must keep kPoisonKey, as for the null root.
    enum Outcome { Opened, NullResult, Untouched };
    struct Case {
        const char* label;
        HKEY root;
        const char* subKey;
        LSTATUS code;
        Outcome outcome;
        // Expected text of the Id value when the case opens; null for every failing case.
        const char* id;
    } cases[] = {
        {"exact case", HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest", ERROR_SUCCESS, Opened, "pelltest"},
        {"other case", HKEY_LOCAL_MACHINE, "software\\PELLTEST\\inner", ERROR_SUCCESS, Opened, "inner"},
        {"one trailing backslash", HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\", ERROR_SUCCESS, Opened, "pelltest"},
        {"two trailing backslashes", HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\\\", ERROR_SUCCESS, Opened,
         "pelltest"},
        {"doubled separator", HKEY_LOCAL_MACHINE, "SOFTWARE\\\\Pelltest\\Inner", ERROR_SUCCESS, Opened, "inner"},
        {"missing leaf", HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\Nope", ERROR_FILE_NOT_FOUND, NullResult, nullptr},
        {"missing middle", HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope\\Inner", ERROR_FILE_NOT_FOUND, NullResult, nullptr},
        {"value name is not a key", HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\Id", ERROR_FILE_NOT_FOUND, NullResult,
         nullptr},
        {"leading backslash", HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Pelltest", ERROR_BAD_PATHNAME, NullResult, nullptr},
        {"classes root", HKEY_CLASSES_ROOT, ".PELL", ERROR_SUCCESS, Opened, "classes"},
        {"classes root takes a leading backslash", HKEY_CLASSES_ROOT, "\\.pell", ERROR_SUCCESS, Opened, "classes"},
        {"classes root, missing", HKEY_CLASSES_ROOT, "Pelltest", ERROR_FILE_NOT_FOUND, NullResult, nullptr},
        {"null root", nullptr, "SOFTWARE", ERROR_INVALID_HANDLE, Untouched, nullptr},
    };
    // Taken once before the loop and compared after every case, so a failing open must not leak a
    // handle and each successful open must be closed before the next case.
    const size_t handlesBefore = M().OpenHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both poison values make a write detectable: key shows whether the out parameter was
        // written, the last error whether it was set.
        HKEY key = kPoisonKey;
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegOpenKeyExA(c.root, c.subKey, 0, KEY_READ, &key));
        // Reg* calls report failure only through their return value, so the last error must still
        // hold kPoison on success and on failure alike.
        EXPECT_EQ(kPoison, GetLastError()) << "registry calls return their error, they do not set it";
        if (c.outcome == NullResult) {
            EXPECT_EQ(nullptr, key);
        }
        if (c.outcome == Untouched) {
            EXPECT_EQ(kPoisonKey, key);
        }
        if (c.outcome == Opened) {
            // ASSERT ends the whole test, not just this case, so Query never gets the poison key.
            ASSERT_NE(kPoisonKey, key);
            // Reading "ID" rather than the stored "Id" also checks that value lookup ignores case.
            // The expected bytes are the id plus its terminator, e.g. "inner" gives 6 bytes.
            EXPECT_EQ(B(std::string(c.id) + '\0'), Query(key, "ID").data);
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        }
        EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    }
}

// Lookups match any spelling, while enumeration and overwrites keep the spelling the name was
// stored with.
TEST_F(WinsimRegistry, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\MixedCase", "ValueName", "one");
    HKEY parent = Open("SOFTWARE\\PELLTEST");
    char name[32];
    DWORD nameSize = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("MixedCase", name);
    // On success the size comes back as the name length without its terminator: "MixedCase" gives
    // 9.
    EXPECT_EQ(9u, nameSize);

    HKEY key = Open("software\\pelltest\\MIXEDCASE");
    // Writing under another spelling replaces the value in place and keeps its name.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "VALUENAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("two"), 4));
    const winsim::RegKeyNode* node = M().registry.Find("HKLM\\SOFTWARE\\Pelltest\\MixedCase");
    ASSERT_NE(nullptr, node);
    // Still one value: a write under another spelling must not add a second entry beside the
    // first.
    ASSERT_EQ(1u, node->values.size());
    EXPECT_EQ("ValueName", node->values[0].name);
    EXPECT_EQ(B("two\0"), node->values[0].data);
    EXPECT_EQ(B("two\0"), Query(key, "valuename").data);

    nameSize = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("ValueName", name);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
}

// A key name and a value name containing a byte above 0x7f are stored in one case and must still
// be found when spelled in the other.
TEST_F(WinsimRegistry, LatinLettersCompareWithoutCase)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Caf\xE9", "Cl\xE9", "x");
    HKEY key = Open("SOFTWARE\\CAF\xC9");
    EXPECT_EQ(DWORD(REG_SZ), Query(key, "CL\xC9").type);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Each case starts from a 64-byte buffer of kFill. "hello" needs 6 bytes with its NUL, so sizes 5
// and 0 get ERROR_MORE_DATA with size set to 6. A missing value sets size to 0 when no buffer is
// passed, but leaves size at 64 when one is. Null and empty names both reach the default value
// "dflt", 5 bytes.
TEST_F(WinsimRegistry, QueryValueExReportsSizes)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest", "Str", "hello");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest", "", "dflt");
    M().registry.SetDword("HKLM\\SOFTWARE\\Pelltest", "Num", 0x01020304);
    struct Case {
        const char* label;
        const char* name;
        bool buffer;
        DWORD size;
        LSTATUS code;
        DWORD sizeAfter;
        DWORD type;  // kPoison: not looked at
        // Expected bytes, compared only when the call succeeds with a buffer.
        Bytes data;  // written on success; on not-found the buffer stays filled
    } cases[] = {
        {"size only", "Str", false, kPoison, ERROR_SUCCESS, 6, REG_SZ, {}},
        {"exact buffer", "STR", true, 6, ERROR_SUCCESS, 6, REG_SZ, B("hello\0")},
        {"large buffer", "str", true, 64, ERROR_SUCCESS, 6, REG_SZ, B("hello\0")},
        {"one byte short", "Str", true, 5, ERROR_MORE_DATA, 6, kPoison, {}},
        {"empty buffer", "Str", true, 0, ERROR_MORE_DATA, 6, kPoison, {}},
        {"dword", "Num", true, 4, ERROR_SUCCESS, 4, REG_DWORD, B("\x04\x03\x02\x01")},
        {"default value by null name", nullptr, true, 64, ERROR_SUCCESS, 5, REG_SZ, B("dflt\0")},
        {"default value by empty name", "", true, 64, ERROR_SUCCESS, 5, REG_SZ, B("dflt\0")},
        {"missing, size only", "Nope", false, kPoison, ERROR_FILE_NOT_FOUND, 0, kPoison, {}},
        {"missing, with buffer", "Nope", true, 64, ERROR_FILE_NOT_FOUND, 64, kPoison, {}},
    };
    HKEY key = Open("SOFTWARE\\Pelltest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BYTE buffer[64];
        // The fill shows both a write past the data and any write on a failing call.
        memset(buffer, kFill, sizeof buffer);
        DWORD type = kPoison;
        DWORD size = c.size;
        SetLastError(kPoison);
        // A null buffer turns the call into a size query.
        EXPECT_EQ(c.code, RegQueryValueExA(key, c.name, nullptr, &type, c.buffer ? buffer : nullptr, &size));
        EXPECT_EQ(kPoison, GetLastError());
        EXPECT_EQ(c.sizeAfter, size);
        if (c.type != kPoison) {
            EXPECT_EQ(c.type, type);
        }
        if (c.code == ERROR_SUCCESS && c.buffer) {
            EXPECT_EQ(c.data, Bytes(buffer, buffer + size));
            // size is at most 6 here, so buffer[size] stays inside the 64 bytes and is the first
            // byte after the data.
            EXPECT_EQ(kFill, buffer[size]) << "wrote past the data";
        }
        if (c.code == ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(kFill, buffer[0]);
        }
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// "Test" needs 5 characters with its terminator and is reported as 4; "foobar" plus NUL is 7
// bytes. If either part does not fit, nothing is written and the call returns ERROR_MORE_DATA.
// Name size stays as passed while data size becomes the needed 7: "data too small" keeps 20, "both
// too small" keeps 2. Past the last value both sizes and the type stay untouched.
TEST_F(WinsimRegistry, EnumValueWritesNameAndDataOnlyWhenBothFit)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest", "Test", "foobar");
    struct Case {
        const char* label;
        DWORD index;
        DWORD nameSize;
        bool data;
        DWORD dataSize;
        LSTATUS code;
        DWORD nameSizeAfter;
        DWORD dataSizeAfter;
        // The name is checked when this is set, the data too when a data buffer is passed.
        bool written;  // name and data written
    } cases[] = {
        {"both fit", 0, 20, true, 20, ERROR_SUCCESS, 4, 7, true},
        {"both fit exactly", 0, 5, true, 7, ERROR_SUCCESS, 4, 7, true},
        {"size only", 0, 20, false, 0, ERROR_SUCCESS, 4, 7, true},
        {"name one short", 0, 4, true, 20, ERROR_MORE_DATA, 4, 7, false},
        {"data too small", 0, 20, true, 2, ERROR_MORE_DATA, 20, 7, false},
        {"both too small", 0, 2, true, 2, ERROR_MORE_DATA, 2, 7, false},
        {"past the end", 1, 20, true, 20, ERROR_NO_MORE_ITEMS, 20, 20, false},
    };
    HKEY key = Open("SOFTWARE\\Pelltest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char name[32];
        BYTE data[32];
        memset(name, kFill, sizeof name);
        memset(data, kFill, sizeof data);
        DWORD nameSize = c.nameSize;
        DWORD dataSize = c.dataSize;
        DWORD type = kPoison;
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegEnumValueA(key, c.index, name, &nameSize, nullptr, &type, c.data ? data : nullptr,
                                        &dataSize));
        EXPECT_EQ(kPoison, GetLastError());
        EXPECT_EQ(c.nameSizeAfter, nameSize);
        EXPECT_EQ(c.dataSizeAfter, dataSize);
        // The type is written even on ERROR_MORE_DATA; only the past-the-end call leaves it at
        // kPoison.
        EXPECT_EQ(c.code == ERROR_NO_MORE_ITEMS ? kPoison : DWORD(REG_SZ), type);
        if (c.written) {
            EXPECT_STREQ("Test", name);
        } else {
            // Cast because name is char while kFill is a BYTE; without it 0xcc would compare as a
            // negative char.
            EXPECT_EQ(kFill, static_cast<BYTE>(name[0]));
        }
        if (c.written && c.data) {
            EXPECT_EQ(B("foobar\0"), Bytes(data, data + 7));
        } else {
            EXPECT_EQ(kFill, data[0]);
        }
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// "Abc" needs 4 characters with its terminator. A size of 3 fails with ERROR_MORE_DATA and keeps
// 3, and past the end the size stays at the 32 passed in.
TEST_F(WinsimRegistry, EnumKeyExNeedsRoomForTheTerminator)
{
    M().registry.Create("HKLM\\SOFTWARE\\Pelltest\\Abc");
    struct Case {
        const char* label;
        DWORD index;
        DWORD nameSize;
        LSTATUS code;
        DWORD nameSizeAfter;
    } cases[] = {
        {"room for the terminator", 0, 4, ERROR_SUCCESS, 3},
        {"no room for the terminator", 0, 3, ERROR_MORE_DATA, 3},
        {"past the end", 1, 32, ERROR_NO_MORE_ITEMS, 32},
    };
    HKEY key = Open("SOFTWARE\\Pelltest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char name[32];
        memset(name, kFill, sizeof name);
        DWORD nameSize = c.nameSize;
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegEnumKeyExA(key, c.index, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(kPoison, GetLastError());
        EXPECT_EQ(c.nameSizeAfter, nameSize);
        if (c.code == ERROR_SUCCESS) {
            EXPECT_STREQ("Abc", name);
        } else {
            EXPECT_EQ(kFill, static_cast<BYTE>(name[0]));
        }
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Subkeys come back sorted by upper-cased name whatever order they were made in, while values keep
// the order they were first set.
TEST_F(WinsimRegistry, SubkeysEnumerateInNameOrderValuesInCreationOrder)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    // The creation order is deliberately unsorted so that sorted output proves the enumeration
    // sorts.
    for (const char* sub : {"b", "A_x", "ab", "a1", "Zz"})
        M().registry.Create(std::string(path) + "\\" + sub);
    for (const char* value : {"zeta", "Alpha", "mid"})
        M().registry.SetDword(path, value, 1);

    HKEY key = Open("SOFTWARE\\Pelltest");
    Names subkeys, values;
    char name[32];
    DWORD nameSize = sizeof name;
    // The comma expression resets nameSize after each success, because each call overwrites it
    // with the name length.
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         i++, nameSize = sizeof name)
        subkeys.push_back(name);
    // nameSize is already sizeof name here: the final increment reset it, and the failing
    // past-the-end call leaves it alone.
    for (DWORD i = 0; RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         i++, nameSize = sizeof name)
        values.push_back(name);
    // Upper-cased comparison: '_' (0x5f) sorts after the letters.
    EXPECT_EQ((Names{"a1", "ab", "A_x", "b", "Zz"}), subkeys);
    // Values come out in the order SetDword created them, not by name.
    EXPECT_EQ((Names{"zeta", "Alpha", "mid"}), values);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Deleting the entry at index 0 must move the next one down to index 0, so a loop that always
// reads index 0 empties the key in order.
TEST_F(WinsimRegistry, DeletingAtAnIndexMovesTheNextEntryThere)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    for (const char* sub : {"k1", "k2", "k3"})
        M().registry.Create(std::string(path) + "\\" + sub);
    for (const char* value : {"v1", "v2", "v3"})
        M().registry.SetString(path, value, value);

    // The cleanup pattern: read index 0, delete it, read index 0 again.
    HKEY key = Open("SOFTWARE\\Pelltest");
    Names deletedValues, deletedKeys;
    char name[32];
    DWORD nameSize = sizeof name;
    while (RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, name));
        deletedValues.push_back(name);
        nameSize = sizeof name;
        // Bounds the loop: if a delete failed to remove the entry, index 0 would return it
        // forever.
        ASSERT_LE(deletedValues.size(), 3u);
    }
    nameSize = sizeof name;
    while (RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        // SHDeleteKeyA removes the subkey named relative to key, including anything below it.
        ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(key, name));
        deletedKeys.push_back(name);
        nameSize = sizeof name;
        ASSERT_LE(deletedKeys.size(), 3u);
    }
    EXPECT_EQ((Names{"v1", "v2", "v3"}), deletedValues);
    EXPECT_EQ((Names{"k1", "k2", "k3"}), deletedKeys);
    const winsim::RegKeyNode* node = M().registry.Find(path);
    ASSERT_NE(nullptr, node);
    // Both lists must end empty, checked on the stored node rather than through the handle.
    EXPECT_TRUE(node->values.empty());
    EXPECT_TRUE(node->subkeys.empty());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Null and empty names both address the default value; a missing name fails and removes nothing.
TEST_F(WinsimRegistry, DeleteValue)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    struct Case {
        const char* label;
        const char* name;
        LSTATUS code;
        // Null when nothing may be removed, so all three values must remain.
        const char* gone;  // stored name that must be gone afterwards
    } cases[] = {
        {"other case", "KEEPME", ERROR_SUCCESS, "KeepMe"},
        {"default value by null name", nullptr, ERROR_SUCCESS, ""},
        {"missing", "Nope", ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a freshly reset machine, because a successful delete changes the
        // state the next case would see.
        winsim::Reset();
        M().registry.SetString(path, "KeepMe", "x");
        M().registry.SetString(path, "", "d");
        M().registry.SetString(path, "Other", "o");
        HKEY key = Open("SOFTWARE\\Pelltest");
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegDeleteValueA(key, c.name));
        EXPECT_EQ(kPoison, GetLastError());
        EXPECT_TRUE(M().registry.HasValue(path, "Other"));
        // One fewer value after a delete, three when the call failed.
        EXPECT_EQ(c.gone ? 2u : 3u, M().registry.Find(path)->values.size());
        if (c.gone) {
            EXPECT_FALSE(M().registry.HasValue(path, c.gone));
        }
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
}

// Handles to a deleted key or to any key below it answer every call with ERROR_KEY_DELETED, even
// after a new key is made at the same path.
TEST_F(WinsimRegistry, DeletedKeyHandlesReportKeyDeleted)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top", "t");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree\\A\\B", "Leaf", "l");
    M().registry.Create("HKLM\\SOFTWARE\\Pelltest\\Tree\\A\\C");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Keep", "Stay", "s");
    const size_t handlesBefore = M().OpenHandleCount();
    HKEY tree = Open("SOFTWARE\\Pelltest\\Tree");
    HKEY leaf = Open("SOFTWARE\\Pelltest\\Tree\\A\\B");

    SetLastError(kPoison);
    // The path is given in another case, and the whole subtree under Tree goes, while its sibling
    // Keep stays.
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\pelltest\\TREE"));
    EXPECT_EQ(kPoison, GetLastError());
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Pelltest\\Tree"));
    EXPECT_TRUE(M().registry.HasValue("HKLM\\SOFTWARE\\Pelltest\\Keep", "Stay"));
    // A second delete finds nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\Tree"));

    // A key of the same name made afterwards is another key: the old handles stay dead.
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top", "new");
    char name[32];
    DWORD size = sizeof name;
    const BYTE one[] = {1, 0, 0, 0};
    struct Case {
        const char* label;
        // The calls capture name, size and one by reference, so size must be reset before each
        // call because some of them write it.
        std::function<LSTATUS(HKEY)> call;
    } cases[] = {
        {"RegQueryValueExA", [&](HKEY k) { return RegQueryValueExA(k, "Top", nullptr, nullptr, nullptr, &size); }},
        {"RegSetValueExA", [&](HKEY k) { return RegSetValueExA(k, "New", 0, REG_DWORD, one, 4); }},
        {"RegDeleteValueA", [&](HKEY k) { return RegDeleteValueA(k, "Top"); }},
        {"RegEnumKeyExA",
         [&](HKEY k) { return RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr); }},
        {"RegEnumValueA", [&](HKEY k) { return RegEnumValueA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr); }},
        {"RegOpenKeyExA below it",
         [&](HKEY k) {
             // Declared inside the call, so a failed open leaves nothing outside to close.
             HKEY sub = kPoisonKey;
             return RegOpenKeyExA(k, "A", 0, KEY_READ, &sub);
         }},
        {"SHDeleteKeyA below it", [&](HKEY k) { return SHDeleteKeyA(k, "A"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both the deleted key and a handle to a key below it must give the same answer.
        for (HKEY stale : {tree, leaf}) {
            size = sizeof name;
            SetLastError(kPoison);
            EXPECT_EQ(ERROR_KEY_DELETED, c.call(stale));
            EXPECT_EQ(kPoison, GetLastError());
        }
    }
    // The stale handles' writes and deletes never reached the new key: Top still holds "new" and
    // New was never added.
    EXPECT_EQ(B("new\0"), M().registry.GetValue("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top")->data);
    EXPECT_FALSE(M().registry.HasValue("HKLM\\SOFTWARE\\Pelltest\\Tree", "New"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(tree));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(leaf));
    // Closing stale handles still succeeds and releases them, so the count returns to where it
    // was.
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
}

// The cases run in order and depend on it: a is closed first, so its second close fails.
TEST_F(WinsimRegistry, CloseKeyAcceptsOnlyOpenKeyHandles)
{
    M().files.AddFile("C:\\T\\f.txt");
    const size_t handlesBefore = M().OpenHandleCount();
    HKEY a = Open("SOFTWARE");
    HKEY b = Open("SOFTWARE");
    EXPECT_NE(a, b) << "each open gives its own handle";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("C:\\T\\*", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    // Two key handles and one find handle are all counted in the same total.
    EXPECT_EQ(handlesBefore + 3, M().OpenHandleCount());

    struct Case {
        const char* label;
        HKEY key;
        LSTATUS code;
    } cases[] = {
        {"open key", a, ERROR_SUCCESS},
        {"the same key again", a, ERROR_INVALID_HANDLE},
        {"null", nullptr, ERROR_INVALID_HANDLE},
        {"never opened", kPoisonKey, ERROR_INVALID_HANDLE},
        {"a find handle", reinterpret_cast<HKEY>(find), ERROR_INVALID_HANDLE},
        {"predefined key", HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {"other open key", b, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegCloseKey(c.key));
        EXPECT_EQ(kPoison, GetLastError());
    }
    // With a and b closed, only the find handle is still counted, giving one over the start.
    EXPECT_EQ(handlesBefore + 1, M().OpenHandleCount()) << "the find handle is still open";
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    // The predefined key still works after being "closed".
    HKEY again = Open("SOFTWARE");
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
}

// HKEY_CLASSES_ROOT reads and writes HKLM\SOFTWARE\Classes itself: enumeration, writes and deletes
// through it all land on that key.
TEST_F(WinsimRegistry, ClassesRootIsTheMachineClassesKey)
{
    M().registry.Create("HKLM\\SOFTWARE\\Classes\\CLSID");
    M().registry.Create("HKLM\\SOFTWARE\\Classes\\.pell");
    char name[32];
    DWORD nameSize = sizeof name;
    // Index 0 gives ".pell" although CLSID was created first, since subkeys enumerate by
    // upper-cased name and '.' (0x2e) sorts before 'C'.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ(".pell", name);

    HKEY ext = Open(".Pell", HKEY_CLASSES_ROOT);
    // 9 bytes is "pellfile" plus its NUL.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(ext, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("pellfile"), 9));
    // The full HKEY_LOCAL_MACHINE spelling of the root names the same stored key as HKLM.
    EXPECT_EQ("pellfile", M().registry.GetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.pell", ""));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(ext));

    // A lower-case name through the classes root deletes CLSID and leaves its sibling.
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CLASSES_ROOT, "clsid"));
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Classes\\CLSID"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Classes\\.pell"));
}

}  // namespace
