/*
 * Checks the simulated machine against the Win32, shell and C runtime calls it replaces, one area
 * at a time: registry keys and values, .reg text import and export, files and paths, injected
 * faults, the C runtime, the clock and message boxes. The WinsimTest fixture resets the machine
 * before every test, and most tests then build their own keys and files through M(). Most tests
 * are tables of cases run in a loop, each call being checked for its return value, its
 * out-parameters, the last error and the machine's state read directly through M(). The helpers
 * Open, Query and List wrap the common call sequences and record failures without stopping the
 * test.
 */
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "winsim/machine.h"
#include "winsim/scenario.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Conformance of the simulated machine with the Win32 calls it stands in for.
// Every call starts with a poisoned last error and poisoned out-parameters, so a
// row also shows what the call must leave alone.

namespace {

using Bytes = std::vector<BYTE>;
using Names = std::vector<std::string>;

// Sentinel stored in the last error and in DWORD out-parameters before a call. Finding it
// unchanged afterwards shows the call did not write there. Case tables also use it to mean "not
// checked".
constexpr DWORD kPoison = 0xdeadbeef;
// Byte that fills buffers and find data before a call. A check for it at the first byte, or just
// past the expected data, shows whether a failed call wrote output or a successful one wrote too
// far.
constexpr BYTE kFill = 0xcc;
// Handle value the tests never get from an open. The "null root" row expects it to survive a
// failed RegOpenKeyExA, and RegCloseKey rejects it as a key that was never opened.
HKEY const kPoisonKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5a5a5a50));

// The bytes of a literal that may hold NULs, without the literal's own terminator.
template <size_t N>
Bytes B(const char (&text)[N])
{
    // N counts the literal's own terminator, so it is dropped while explicit NULs are kept:
    // B("two\0") has N = 5 and yields the four bytes t, w, o, NUL.
    return Bytes(text, text + N - 1);
}

// Keeps every character, embedded NULs included, so B(std::string("inner") + '\0') gives six
// bytes, matching a REG_SZ stored with its terminator.
Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class WinsimTest : public ::testing::Test {
protected:
    // Fresh machine for every test, so keys, files, handles and faults from one test never reach
    // the next; loops that need a clean state per case call winsim::Reset() again themselves.
    void SetUp() override { winsim::Reset(); }
    // Tests call M() at each use rather than keeping a reference, so every access goes through
    // winsim::Current() after any Reset inside a loop.
    winsim::Machine& M() { return winsim::Current(); }

    // Opens a key below HKEY_LOCAL_MACHINE through the API, failing the test when it cannot.
    HKEY Open(const char* subKey, HKEY root = HKEY_LOCAL_MACHINE)
    {
        // Start from the sentinel so that a failed open, whose failure is only recorded by
        // EXPECT_EQ, returns a recognisable value instead of stack garbage and the test carries
        // on.
        HKEY key = kPoisonKey;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key)) << subKey;
        return key;
    }

    // type defaults to kPoison, so a query that never wrote it is visible; data stays empty unless
    // the query succeeded.
    struct Value {
        LSTATUS code = 0;
        DWORD type = kPoison;
        Bytes data;
    };
    // One value read through RegQueryValueExA with a generous buffer.
    Value Query(HKEY key, const char* name)
    {
        Value value;
        // 512 bytes is more than any value these tests read through Query. A larger value would
        // come back as ERROR_MORE_DATA with empty data.
        BYTE buffer[512];
        DWORD size = sizeof buffer;
        // On success size holds the byte count written, so data copies exactly the stored bytes,
        // terminator included for strings.
        value.code = RegQueryValueExA(key, name, nullptr, &value.type, buffer, &size);
        if (value.code == ERROR_SUCCESS)
            value.data.assign(buffer, buffer + size);
        return value;
    }

    // Every name a find handle yields, first to last, and the error that ended the listing.
    Names List(const char* pattern, DWORD* endError)
    {
        Names names;
        WIN32_FIND_DATAA data;
        // Filling the find data lets the checks after a failed first call, and after the call that
        // ends the listing, see whether cFileName was written.
        memset(&data, kFill, sizeof data);
        // Poisoned so that the error read after a failed call is the one that call set, not one
        // left over from earlier.
        SetLastError(kPoison);
        HANDLE find = FindFirstFileA(pattern, &data);
        // A failed first call leaves no handle to close. The error it set, such as
        // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND, becomes the result.
        if (find == INVALID_HANDLE_VALUE) {
            *endError = GetLastError();
            EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "a failed search wrote its output";
            return names;
        }
        // do-while because FindFirstFileA has already filled data with the first entry.
        do {
            names.push_back(data.cFileName);
            // Refill and re-poison before every FindNextFileA, so the final call that returns
            // FALSE can be checked for leaving both the buffer and the error alone except for its
            // own error code.
            memset(&data, kFill, sizeof data);
            SetLastError(kPoison);
        } while (FindNextFileA(find, &data));
        *endError = GetLastError();
        EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "the end of a search wrote its output";
        // Closing here keeps the machine's open-handle count balanced; the pattern test checks
        // that count after every listing.
        EXPECT_TRUE(FindClose(find));
        return names;
    }
};

// ================================================================ registry

class WinsimRegistry : public WinsimTest {};

// Resolves subkey paths against a root. Names match in any case, one or more trailing backslashes
// and doubled separators are accepted, and missing keys or value names are not found. A leading
// backslash is refused under HKEY_LOCAL_MACHINE but accepted under HKEY_CLASSES_ROOT. Outcome says
// what the output key must hold: an opened handle, null after a failed lookup, or the untouched
// sentinel when the root itself is invalid.
TEST_F(WinsimRegistry, OpenKeyExResolvesSubkeyPaths)
{
    // Each key's Id value tells which key a handle reaches, so "other case" can prove it opened
    // Inner and not Pelltest.
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest", "Id", "pelltest");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Inner", "Id", "inner");
    M().registry.SetString("HKLM\\SOFTWARE\\Classes\\.pell", "Id", "classes");
    enum Outcome { Opened, NullResult, Untouched };
    struct Case {
        const char* label;
        HKEY root;
        const char* subKey;
        LSTATUS code;
        Outcome outcome;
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
    // Taken once, then compared after every case: failed opens must not create a handle, and
    // successful ones must be released by RegCloseKey.
    const size_t handlesBefore = M().OpenHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HKEY key = kPoisonKey;
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegOpenKeyExA(c.root, c.subKey, 0, KEY_READ, &key));
        EXPECT_EQ(kPoison, GetLastError()) << "registry calls return their error, they do not set it";
        if (c.outcome == NullResult) {
            EXPECT_EQ(nullptr, key);
        }
        if (c.outcome == Untouched) {
            EXPECT_EQ(kPoisonKey, key);
        }
        if (c.outcome == Opened) {
            ASSERT_NE(kPoisonKey, key);
            // Querying "ID" against the stored "Id" also checks case-insensitive value names; the
            // expected bytes are the id plus NUL, for example six bytes for "inner".
            EXPECT_EQ(B(std::string(c.id) + '\0'), Query(key, "ID").data);
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        }
        // Holds for every row, so no case leaks a handle.
        EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    }
}

TEST_F(WinsimRegistry, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\MixedCase", "ValueName", "one");
    HKEY parent = Open("SOFTWARE\\PELLTEST");
    char name[32];
    DWORD nameSize = sizeof name;
    // MixedCase is Pelltest's only subkey here, so index 0 must return it with its stored
    // spelling, not the upper-case spelling used to open the parent.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("MixedCase", name);
    // On success nameSize reports the 9 characters of "MixedCase" without the terminator.
    EXPECT_EQ(9u, nameSize);

    // Opening with a third spelling must reach the same key node that Find reads below.
    HKEY key = Open("software\\pelltest\\MIXEDCASE");
    // Writing under another spelling replaces the value in place and keeps its name.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "VALUENAME", 0, REG_SZ, reinterpret_cast<const BYTE*>("two"), 4));
    // Find reads the machine's store directly, bypassing the API, so the checks below see the
    // node's real contents: one value, still spelled "ValueName", now holding "two" and its NUL.
    const winsim::RegKeyNode* node = M().registry.Find("HKLM\\SOFTWARE\\Pelltest\\MixedCase");
    ASSERT_NE(nullptr, node);
    ASSERT_EQ(1u, node->values.size());
    EXPECT_EQ("ValueName", node->values[0].name);
    EXPECT_EQ(B("two\0"), node->values[0].data);
    EXPECT_EQ(B("two\0"), Query(key, "valuename").data);

    nameSize = sizeof name;
    // Enumeration returns the stored spelling even after the write that used "VALUENAME".
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("ValueName", name);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
}

// Key and value are each looked up with the other byte of a high-byte pair. Only the returned type
// is checked, and it is enough to show the value was found, so case folding must extend beyond
// ASCII.
TEST_F(WinsimRegistry, LatinLettersCompareWithoutCase)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Caf\xE9", "Cl\xE9", "x");
    HKEY key = Open("SOFTWARE\\CAF\xC9");
    EXPECT_EQ(DWORD(REG_SZ), Query(key, "CL\xC9").type);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Size reporting of RegQueryValueExA. A null buffer or a buffer that is too small reports the
// needed size; "hello" needs 6 bytes, so 5 or 0 bytes give ERROR_MORE_DATA with size set to 6. A
// missing value sets the size to 0 when only the size was asked for, and leaves it at the given 64
// when a buffer was passed. A null or empty name reads the default value.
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
        // Failing rows use kPoison because only the size and code are defined for them.
        DWORD type;  // kPoison: not looked at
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
        // Refilled for every row, so the past-the-end and not-found checks see only this call's
        // writes.
        memset(buffer, kFill, sizeof buffer);
        DWORD type = kPoison;
        DWORD size = c.size;
        SetLastError(kPoison);
        // Rows with buffer false pass a null data pointer, which asks only for the size.
        EXPECT_EQ(c.code, RegQueryValueExA(key, c.name, nullptr, &type, c.buffer ? buffer : nullptr, &size));
        EXPECT_EQ(kPoison, GetLastError());
        EXPECT_EQ(c.sizeAfter, size);
        if (c.type != kPoison) {
            EXPECT_EQ(c.type, type);
        }
        if (c.code == ERROR_SUCCESS && c.buffer) {
            EXPECT_EQ(c.data, Bytes(buffer, buffer + size));
            // size is at most 6 in these rows, so buffer[size] lies inside the 64-byte buffer and
            // must still hold the fill.
            EXPECT_EQ(kFill, buffer[size]) << "wrote past the data";
        }
        if (c.code == ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(kFill, buffer[0]);
        }
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// RegEnumValueA writes the name and data only when both fit. "Test" needs 5 name characters with
// the NUL and "foobar" needs 7 data bytes. When either is short the call returns ERROR_MORE_DATA,
// writes neither, leaves nameSize as given and still reports the needed data size of 7. A null
// data pointer counts as fitting. Past the last index, every output stays as it was.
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
        EXPECT_EQ(c.code == ERROR_NO_MORE_ITEMS ? kPoison : DWORD(REG_SZ), type);
        // With nothing written, name[0] still holds the fill byte, so a partial name copy would be
        // caught.
        if (c.written) {
            EXPECT_STREQ("Test", name);
        } else {
            EXPECT_EQ(kFill, static_cast<BYTE>(name[0]));
        }
        // Only seven bytes are compared: the six characters and the NUL.
        if (c.written && c.data) {
            EXPECT_EQ(B("foobar\0"), Bytes(data, data + 7));
        } else {
            EXPECT_EQ(kFill, data[0]);
        }
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// "Abc" needs a 4-character buffer to fit its terminator. With 3 the call fails and leaves
// nameSize at 3. On success nameSize becomes 3, the length without the NUL.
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
    // Pelltest itself comes from Create of its child Abc, so parent keys along a created path
    // exist.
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

TEST_F(WinsimRegistry, SubkeysEnumerateInNameOrderValuesInCreationOrder)
{
    // Subkeys are created out of order and with mixed case, so only a sort by upper-cased name can
    // give the expected list.
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    for (const char* sub : {"b", "A_x", "ab", "a1", "Zz"})
        M().registry.Create(std::string(path) + "\\" + sub);
    for (const char* value : {"zeta", "Alpha", "mid"})
        M().registry.SetDword(path, value, 1);

    HKEY key = Open("SOFTWARE\\Pelltest");
    Names subkeys, values;
    char name[32];
    DWORD nameSize = sizeof name;
    // The call overwrites nameSize with the name length, so the increment clause resets it to the
    // full buffer before the next index.
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         i++, nameSize = sizeof name)
        subkeys.push_back(name);
    for (DWORD i = 0; RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         i++, nameSize = sizeof name)
        values.push_back(name);
    // Upper-cased comparison: '_' (0x5f) sorts after the letters.
    EXPECT_EQ((Names{"a1", "ab", "A_x", "b", "Zz"}), subkeys);
    // Values keep the order in which they were set, unlike subkeys, which are sorted.
    EXPECT_EQ((Names{"zeta", "Alpha", "mid"}), values);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(WinsimRegistry, DeletingAtAnIndexMovesTheNextEntryThere)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    for (const char* sub : {"k1", "k2", "k3"})
        M().registry.Create(std::string(path) + "\\" + sub);
    for (const char* value : {"v1", "v2", "v3"})
        M().registry.SetString(path, value, value);

    // The cleanup pattern: read index 0, delete it, read index 0 again.
    HKEY key = Open("SOFTWARE\\Pelltest");
    // Three values and three subkeys, each deleted while always reading index 0; this only ends if
    // each deletion moves the next entry to index 0.
    Names deletedValues, deletedKeys;
    char name[32];
    DWORD nameSize = sizeof name;
    // If index 0 kept yielding entries after deletion, the ASSERT_LE bound would end the loop with
    // a failure instead of spinning.
    while (RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, name));
        deletedValues.push_back(name);
        nameSize = sizeof name;
        ASSERT_LE(deletedValues.size(), 3u);
    }
    // Reset before switching from values to subkeys, so the first RegEnumKeyExA gets the full
    // buffer size.
    nameSize = sizeof name;
    while (RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        // SHDeleteKeyA here takes a subkey name relative to the open key and removes that subkey.
        ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(key, name));
        deletedKeys.push_back(name);
        nameSize = sizeof name;
        ASSERT_LE(deletedKeys.size(), 3u);
    }
    EXPECT_EQ((Names{"v1", "v2", "v3"}), deletedValues);
    EXPECT_EQ((Names{"k1", "k2", "k3"}), deletedKeys);
    // The node still exists but is empty, so deleting every child leaves the parent in place.
    const winsim::RegKeyNode* node = M().registry.Find(path);
    ASSERT_NE(nullptr, node);
    EXPECT_TRUE(node->values.empty());
    EXPECT_TRUE(node->subkeys.empty());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// Each row resets and rebuilds the same three values, so deleting by another spelling, deleting
// the default value by a null name, and deleting a missing name all start from the same key.
TEST_F(WinsimRegistry, DeleteValue)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    struct Case {
        const char* label;
        const char* name;
        LSTATUS code;
        const char* gone;  // stored name that must be gone afterwards
    } cases[] = {
        {"other case", "KEEPME", ERROR_SUCCESS, "KeepMe"},
        {"default value by null name", nullptr, ERROR_SUCCESS, ""},
        {"missing", "Nope", ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        M().registry.SetString(path, "KeepMe", "x");
        M().registry.SetString(path, "", "d");
        M().registry.SetString(path, "Other", "o");
        HKEY key = Open("SOFTWARE\\Pelltest");
        SetLastError(kPoison);
        EXPECT_EQ(c.code, RegDeleteValueA(key, c.name));
        EXPECT_EQ(kPoison, GetLastError());
        // "Other" must survive every row, so a delete never removes more than the one matching
        // value.
        EXPECT_TRUE(M().registry.HasValue(path, "Other"));
        // Two values remain after a delete and all three after ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(c.gone ? 2u : 3u, M().registry.Find(path)->values.size());
        if (c.gone) {
            EXPECT_FALSE(M().registry.HasValue(path, c.gone));
        }
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
}

TEST_F(WinsimRegistry, DeletedKeyHandlesReportKeyDeleted)
{
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top", "t");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree\\A\\B", "Leaf", "l");
    M().registry.Create("HKLM\\SOFTWARE\\Pelltest\\Tree\\A\\C");
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Keep", "Stay", "s");
    // Recorded before the two opens; the final check shows that handles to a deleted key still
    // count until they are closed.
    const size_t handlesBefore = M().OpenHandleCount();
    HKEY tree = Open("SOFTWARE\\Pelltest\\Tree");
    HKEY leaf = Open("SOFTWARE\\Pelltest\\Tree\\A\\B");

    SetLastError(kPoison);
    // Deleted through a differently spelled path while handles to the key itself and to a key two
    // levels below it are open.
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\pelltest\\TREE"));
    EXPECT_EQ(kPoison, GetLastError());
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Pelltest\\Tree"));
    EXPECT_TRUE(M().registry.HasValue("HKLM\\SOFTWARE\\Pelltest\\Keep", "Stay"));
    // A second delete of the same path finds nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest\\Tree"));

    // A key of the same name made afterwards is another key: the old handles stay dead.
    M().registry.SetString("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top", "new");
    // name and size are captured by reference in the lambdas below, so size is reset before each
    // call.
    char name[32];
    DWORD size = sizeof name;
    const BYTE one[] = {1, 0, 0, 0};
    struct Case {
        const char* label;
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
             HKEY sub = kPoisonKey;
             return RegOpenKeyExA(k, "A", 0, KEY_READ, &sub);
         }},
        {"SHDeleteKeyA below it", [&](HKEY k) { return SHDeleteKeyA(k, "A"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // tree names the deleted key itself, and leaf a key inside the deleted subtree; both must
        // report ERROR_KEY_DELETED for every call.
        for (HKEY stale : {tree, leaf}) {
            size = sizeof name;
            SetLastError(kPoison);
            EXPECT_EQ(ERROR_KEY_DELETED, c.call(stale));
            EXPECT_EQ(kPoison, GetLastError());
        }
    }
    // The new key still holds "new" and never got "New", so the stale writes and deletes did not
    // reach the new key of the same name.
    EXPECT_EQ(B("new\0"), M().registry.GetValue("HKLM\\SOFTWARE\\Pelltest\\Tree", "Top")->data);
    EXPECT_FALSE(M().registry.HasValue("HKLM\\SOFTWARE\\Pelltest\\Tree", "New"));
    // Closing a dead handle still succeeds and releases it, bringing the count back to where it
    // started.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(tree));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(leaf));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
}

TEST_F(WinsimRegistry, CloseKeyAcceptsOnlyOpenKeyHandles)
{
    // A file under C:\T gives FindFirstFileA something to list, so a real find handle exists to
    // pass to RegCloseKey.
    M().files.AddFile("C:\\T\\f.txt");
    const size_t handlesBefore = M().OpenHandleCount();
    HKEY a = Open("SOFTWARE");
    HKEY b = Open("SOFTWARE");
    EXPECT_NE(a, b) << "each open gives its own handle";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("C:\\T\\*", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    // Two key handles and one find handle all count as open handles on the same machine.
    EXPECT_EQ(handlesBefore + 3, M().OpenHandleCount());

    // Rows run in order: a is closed first, so the next row shows that a second close of the same
    // handle fails. A find handle is not accepted as a key, and closing a predefined key reports
    // success.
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
    // a and b are now closed, and only the find handle remains.
    EXPECT_EQ(handlesBefore + 1, M().OpenHandleCount()) << "the find handle is still open";
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    // The predefined key still works after being "closed".
    HKEY again = Open("SOFTWARE");
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
}

TEST_F(WinsimRegistry, ClassesRootIsTheMachineClassesKey)
{
    M().registry.Create("HKLM\\SOFTWARE\\Classes\\CLSID");
    M().registry.Create("HKLM\\SOFTWARE\\Classes\\.pell");
    char name[32];
    DWORD nameSize = sizeof name;
    // Both keys are under HKLM\SOFTWARE\Classes, and ".pell" comes first because '.' sorts before
    // letters.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(HKEY_CLASSES_ROOT, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ(".pell", name);

    HKEY ext = Open(".Pell", HKEY_CLASSES_ROOT);
    // Size 9 covers "pellfile" and its NUL; the write goes through an HKEY_CLASSES_ROOT handle.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(ext, "", 0, REG_SZ, reinterpret_cast<const BYTE*>("pellfile"), 9));
    // The value is read back through the long root name, so the store accepts both HKLM and
    // HKEY_LOCAL_MACHINE spellings.
    EXPECT_EQ("pellfile", M().registry.GetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.pell", ""));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(ext));

    // Deleting "clsid" through the classes root removes the machine's CLSID key and leaves the
    // sibling .pell in place.
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CLASSES_ROOT, "clsid"));
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Classes\\CLSID"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Classes\\.pell"));
}

// ================================================================ .reg text

class WinsimRegText : public WinsimTest {};

TEST_F(WinsimRegText, ImportReadsEveryValueForm)
{
    // Both exist before the import, so that the "=-" line and the "[-...]" section have a value
    // and a subtree to delete.
    M().registry.SetString("HKLM\\SOFTWARE\\Imported", "Dropped", "x");
    M().registry.SetString("HKLM\\SOFTWARE\\Imported\\Gone\\Deeper", "v", "x");
    // The text mixes CRLF and bare LF endings, a comment line, backslash-continued hex lines with
    // leading spaces, a quoted name holding '=', and escaped quotes and backslashes.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment line\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Imported]\r\n"
        "@=\"top\"\r\n"
        "\"Quoted\"=\"say \\\"hi\\\" at C:\\\\x\\\\\"\r\n"
        "\"a=b\"=\"equals in the name\"\r\n"
        "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,\\\r\n"
        "  77,00,6f,00,00,00,00,00\r\n"
        "\"Num\"=dword:0000002a\r\n"
        "\"Bin\"=hex:01,02,\\\n"
        "  ff,\\\n"
        "  00\n"
        "\"Exp\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,00,00\r\n"
        "\"Dropped\"=-\r\n"
        "\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Imported\\Gone]\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\.pell]\r\n"
        "@=\"pellfile\"\r\n";
    M().registry.Import(text);

    struct Case {
        const char* label;
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"default value", nullptr, REG_SZ, B("top\0")},
        {"escaped quotes and backslashes", "Quoted", REG_SZ, B("say \"hi\" at C:\\x\\\0")},
        {"quoted name holding '='", "a=b", REG_SZ, B("equals in the name\0")},
        {"multi-string over two lines", "Multi", REG_MULTI_SZ, B("one\0two\0\0")},
        {"dword", "Num", REG_DWORD, B("\x2a\0\0\0")},
        {"binary over three lines", "Bin", REG_BINARY, B("\x01\x02\xff\0")},
        {"expandable string", "Exp", REG_EXPAND_SZ, B("%SystemRoot%\0")},
    };
    HKEY key = Open("SOFTWARE\\Imported");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Value value = Query(key, c.name);
        EXPECT_EQ(ERROR_SUCCESS, value.code);
        EXPECT_EQ(c.type, value.type);
        EXPECT_EQ(c.data, value.data);
    }
    // The "=-" line removed Dropped.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, "Dropped").code);
    // Seven values, exactly the table's rows, so nothing else was created and Dropped is gone.
    EXPECT_EQ(7u, M().registry.Find("HKLM\\SOFTWARE\\Imported")->values.size());
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // The "[-...]" section removed Gone together with its Deeper child.
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Imported\\Gone"));
    // A section under HKEY_CLASSES_ROOT lands under HKLM\SOFTWARE\Classes.
    EXPECT_EQ("pellfile", M().registry.GetString("HKLM\\SOFTWARE\\Classes\\.pell", ""));
}

TEST_F(WinsimRegText, ExportWritesRegeditText)
{
    const char* const path = "HKLM\\SOFTWARE\\Pelltest";
    M().registry.SetString(path, "", "default");
    M().registry.SetString(path, "Path", "C:\\Program Files\\\"Q\"");
    M().registry.SetDword(path, "Count", 42);
    M().registry.SetValue(path, "Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef});
    M().registry.SetMultiString(path, "List", {"a", "b"});
    M().registry.SetString(path, "Expand", "%W", REG_EXPAND_SZ);
    M().registry.Create(std::string(path) + "\\Sub");
    // Expected layout: the header, then a section per key, each followed by a blank line, with the
    // subkey after its parent's values. The default value is written as @. Backslashes and quotes
    // in strings are escaped, dwords take eight hex digits, and multi and expandable strings are
    // widened to hex(7) and hex(2) with 00 after every byte. Lines end in bare LF.
    EXPECT_EQ("Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest]\n"
              "@=\"default\"\n"
              "\"Path\"=\"C:\\\\Program Files\\\\\\\"Q\\\"\"\n"
              "\"Count\"=dword:0000002a\n"
              "\"Blob\"=hex:de,ad,be,ef\n"
              "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
              "\"Expand\"=hex(2):25,00,57,00,00,00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest\\Sub]\n"
              "\n",
              M().registry.Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelltest"));
}

TEST_F(WinsimRegText, ExportThenImportRestoresTheTree)
{
    const std::string path = "HKLM\\SOFTWARE\\Pelltest";
    Bytes longBinary;
    // 200 bytes of i*7 truncated to a byte: long enough that Export must wrap the hex line.
    for (int i = 0; i < 200; i++)
        longBinary.push_back(static_cast<BYTE>(i * 7));
    M().registry.SetString(path, "", "de\\fault \"quoted\"");
    M().registry.SetValue(path, "Long", REG_BINARY, longBinary);
    // Empty members inside a multi-string must survive the round trip.
    M().registry.SetMultiString(path, "PendingLike", {"\\??\\C:\\x", "", "\\??\\C:\\a long path\\to a file.dll", ""});
    M().registry.SetString(path, "Exp", "%SystemRoot%\\system32\\drivers\\pell.sys", REG_EXPAND_SZ);
    M().registry.SetDword(path + "\\Sub\\Deeper", "Max", 0xffffffff);
    // An empty binary value and a REG_NONE value cover the edge cases of hex output.
    M().registry.SetValue(path + "\\Sub", "Empty", REG_BINARY, {});
    M().registry.SetValue(path + "\\Sub", "Nothing", REG_NONE, {1, 2});

    const std::string exported = M().registry.Export(path);
    std::istringstream lines(exported);
    std::string line;
    int continuations = 0;
    // Every exported line must fit in 80 columns, and lines that start with two spaces are counted
    // as wrapped continuations.
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 80u) << "regedit wraps hex data within 80 columns";
        continuations += line.rfind("  ", 0) == 0;
    }
    EXPECT_GT(continuations, 0) << "the long values should have wrapped";

    auto values = [&](const std::string& key) { return M().registry.Find(key)->values; };
    // Compares name, type and data position by position, so value order is part of what the round
    // trip must restore.
    auto same = [](const std::vector<winsim::RegValue>& a, const std::vector<winsim::RegValue>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); i++) {
            if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data)
                return false;
        }
        return true;
    };
    // Snapshots are taken before the delete, since values() reads the live store.
    const auto top = values(path), sub = values(path + "\\Sub"), deeper = values(path + "\\Sub\\Deeper");
    ASSERT_TRUE(M().registry.Delete(path));
    M().registry.Import(exported);
    ASSERT_TRUE(M().registry.Exists(path + "\\Sub\\Deeper"));
    EXPECT_TRUE(same(top, values(path)));
    EXPECT_TRUE(same(sub, values(path + "\\Sub")));
    EXPECT_TRUE(same(deeper, values(path + "\\Sub\\Deeper")));
    // A second export equals the first, so export after import is stable.
    EXPECT_EQ(exported, M().registry.Export(path));
}

// ================================================================ files

class WinsimFiles : public WinsimTest {};

TEST_F(WinsimFiles, FindListsDotsThenUpperCasedNameOrder)
{
    // Every file holds five bytes, which the size check below expects for each non-directory
    // entry.
    for (const char* name : {"b.txt", "A_b", "ab", "a1", "Zeta"})
        M().files.AddFile(std::string("C:\\D\\") + name, "12345");
    M().files.AddDirectory("C:\\D\\Sub");
    const size_t handlesBefore = M().OpenHandleCount();

    WIN32_FIND_DATAA data;
    memset(&data, kFill, sizeof data);
    HANDLE find = FindFirstFileA("C:\\D\\*", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    struct Entry {
        std::string name;
        DWORD attributes;
        DWORD size;
    };
    std::vector<Entry> entries;
    do {
        entries.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileA(find, &data));
    // The loop ends on ERROR_NO_MORE_FILES, and the ending call left the fill byte in cFileName.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0]));
    SetLastError(kPoison);
    // A further FindNextFileA on an exhausted handle fails again with the same error.
    EXPECT_FALSE(FindNextFileA(find, &data)) << "the end stays the end";
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());

    // Dot entries come first, then names in upper-cased order: "A_b" follows "ab" because '_'
    // sorts after the letters. Directories such as Sub are not grouped apart.
    const Names expected = {".", "..", "a1", "ab", "A_b", "b.txt", "Sub", "Zeta"};
    ASSERT_EQ(expected.size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(expected[i], entries[i].name);
        // Only the two dot entries and Sub are directories; they report size 0, and the files
        // report 5.
        bool directory = i < 2 || expected[i] == "Sub";
        EXPECT_EQ(directory, (entries[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        EXPECT_EQ(directory ? 0u : 5u, entries[i].size);
    }
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    SetLastError(kPoison);
    // The handle was closed above, so closing it again fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(WinsimFiles, FindFirstFilePatterns)
{
    for (const char* name : {"b.txt", "c.TXT", "ab", "a1"})
        M().files.AddFile(std::string("C:\\D\\") + name);
    M().files.AddDirectory("C:\\D\\Empty");
    M().files.AddDirectory("E:\\");
    struct Case {
        const char* label;
        const char* pattern;
        Names names;
        // Rows show that a drive root has no dot entries, but an empty directory still has them. A
        // name without wildcards yields that one entry in its stored case. "*." takes names
        // without an extension and "name.*" takes the bare name. When nothing matches the result
        // is ERROR_FILE_NOT_FOUND, and when the directory is missing it is ERROR_PATH_NOT_FOUND.
        DWORD error;  // ending the listing, or failing the first call
    } cases[] = {
        {"drive root has no dot entries", "C:\\*", {"D", "Documents and Settings", "Program Files", "WINDOWS"},
         ERROR_NO_MORE_FILES},
        {"empty directory still has the dots", "C:\\D\\Empty\\*", {".", ".."}, ERROR_NO_MORE_FILES},
        {"a file's own name", "C:\\D\\b.txt", {"b.txt"}, ERROR_NO_MORE_FILES},
        {"a file's name in other case", "C:\\D\\B.TXT", {"b.txt"}, ERROR_NO_MORE_FILES},
        {"a directory's own name", "C:\\D", {"D"}, ERROR_NO_MORE_FILES},
        {"extension wildcard", "C:\\D\\*.txt", {"b.txt", "c.TXT"}, ERROR_NO_MORE_FILES},
        {"question mark", "C:\\D\\a?", {"a1", "ab"}, ERROR_NO_MORE_FILES},
        {"star dot star is every name", "C:\\D\\*.*", {".", "..", "a1", "ab", "b.txt", "c.TXT", "Empty"},
         ERROR_NO_MORE_FILES},
        {"star dot is every name without an extension", "C:\\D\\*.", {".", "..", "a1", "ab", "Empty"},
         ERROR_NO_MORE_FILES},
        {"name dot star takes the name without an extension", "C:\\D\\ab.*", {"ab"}, ERROR_NO_MORE_FILES},
        {"slashes and doubled backslashes", "C:/D\\\\*.txt", {"b.txt", "c.TXT"}, ERROR_NO_MORE_FILES},
        {"nothing matches", "C:\\D\\*.zip", {}, ERROR_FILE_NOT_FOUND},
        {"empty drive root", "E:\\*", {}, ERROR_FILE_NOT_FOUND},
        {"trailing backslash", "C:\\D\\", {}, ERROR_FILE_NOT_FOUND},
        {"missing directory", "C:\\Nope\\*", {}, ERROR_PATH_NOT_FOUND},
        {"missing directory's child", "C:\\Nope\\Deeper\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t handlesBefore = M().OpenHandleCount();
        DWORD error = 0;
        // List also checks that failed searches and the search end leave the find data unwritten.
        EXPECT_EQ(c.names, List(c.pattern, &error));
        EXPECT_EQ(c.error, error);
        // Every pattern, matching or not, must leave the handle count as it found it.
        EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    }
}

TEST_F(WinsimFiles, DeleteFileOutcomes)
{
    const std::string file = "C:\\T\\f.dat";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string path;
        DWORD error;  // 0 = deleted
        // error 0 means the delete succeeded; remains says whether the canonical file path exists
        // afterwards. Hidden and system attributes do not block deletion, while read-only,
        // directories and locks do. A path through a file, or an empty path, gives
        // ERROR_PATH_NOT_FOUND.
        bool remains;
    } cases[] = {
        {"plain file", [&](winsim::Machine& m) { m.files.AddFile(file); }, file, 0, false},
        {"hidden system file",
         [&](winsim::Machine& m) { m.files.AddFile(file, "", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM); },
         file, 0, false},
        {"name in other case", [&](winsim::Machine& m) { m.files.AddFile(file); }, "c:\\t\\F.DAT", 0, false},
        {"missing file", [](winsim::Machine& m) { m.files.AddDirectory("C:\\T"); }, file, ERROR_FILE_NOT_FOUND,
         false},
        {"missing parent", [](winsim::Machine&) {}, file, ERROR_PATH_NOT_FOUND, false},
        {"parent is a file", [&](winsim::Machine& m) { m.files.AddFile(file); }, file + "\\x",
         ERROR_PATH_NOT_FOUND, true},
        {"directory", [&](winsim::Machine& m) { m.files.AddDirectory(file); }, file, ERROR_ACCESS_DENIED, true},
        {"read-only", [&](winsim::Machine& m) { m.files.AddFile(file, "", FILE_ATTRIBUTE_READONLY); }, file,
         ERROR_ACCESS_DENIED, true},
        {"locked by another process",
         [&](winsim::Machine& m) {
             m.files.AddFile(file);
             m.files.Lock(file);
         },
         file, ERROR_SHARING_VIOLATION, true},
        {"empty path", [&](winsim::Machine& m) { m.files.AddFile(file); }, "", ERROR_PATH_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        // Each row arranges its own machine after Reset, so a file deleted by one row is back for
        // the next.
        c.arrange(M());
        SetLastError(kPoison);
        BOOL ok = DeleteFileA(c.path.c_str());
        // Success is compared as a boolean, since any nonzero BOOL means success.
        EXPECT_EQ(c.error == 0, ok != FALSE);
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError());
        }
        EXPECT_EQ(c.remains, M().files.Exists(file));
        EXPECT_TRUE(M().files.IsDirectory("C:\\WINDOWS")) << "nothing else goes";
    }
}

TEST_F(WinsimFiles, RemoveDirectoryOutcomes)
{
    const std::string dir = "C:\\T\\E";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string path;
        DWORD error;  // 0 = removed
        // A directory holding even an empty subdirectory is not empty. Naming a file gives
        // ERROR_DIRECTORY, and a missing leaf and a missing parent give different errors, as with
        // DeleteFileA.
        bool remains;
    } cases[] = {
        {"empty directory", [&](winsim::Machine& m) { m.files.AddDirectory(dir); }, dir, 0, false},
        {"trailing backslash", [&](winsim::Machine& m) { m.files.AddDirectory(dir); }, dir + "\\", 0, false},
        {"hidden directory",
         [&](winsim::Machine& m) { m.files.AddDirectory(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN); },
         dir, 0, false},
        {"holding a file", [&](winsim::Machine& m) { m.files.AddFile(dir + "\\f"); }, dir, ERROR_DIR_NOT_EMPTY,
         true},
        {"holding an empty directory", [&](winsim::Machine& m) { m.files.AddDirectory(dir + "\\s"); }, dir,
         ERROR_DIR_NOT_EMPTY, true},
        {"a file", [&](winsim::Machine& m) { m.files.AddFile(dir); }, dir, ERROR_DIRECTORY, true},
        {"missing", [](winsim::Machine& m) { m.files.AddDirectory("C:\\T"); }, dir, ERROR_FILE_NOT_FOUND, false},
        {"missing parent", [](winsim::Machine&) {}, dir, ERROR_PATH_NOT_FOUND, false},
        {"read-only",
         [&](winsim::Machine& m) { m.files.AddDirectory(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY); },
         dir, ERROR_ACCESS_DENIED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        c.arrange(M());
        SetLastError(kPoison);
        BOOL ok = RemoveDirectoryA(c.path.c_str());
        EXPECT_EQ(c.error == 0, ok != FALSE);
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError());
        }
        EXPECT_EQ(c.remains, M().files.Exists(dir));
    }
}

TEST_F(WinsimFiles, SetFileAttributesReadsBack)
{
    const std::string file = "C:\\T\\f.dat", dir = "C:\\T\\D";
    struct Case {
        const char* label;
        std::string path;
        DWORD set;
        // The new attributes replace the old ones completely. Setting 0 reads back as
        // FILE_ATTRIBUTE_NORMAL, and NORMAL combined with other bits is dropped. A directory keeps
        // FILE_ATTRIBUTE_DIRECTORY, so NORMAL on it reads back as that bit alone.
        DWORD readBack;
    } cases[] = {
        {"file, normal", file, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {"file, nothing", file, 0, FILE_ATTRIBUTE_NORMAL},
        {"file, read-only with normal", file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL,
         FILE_ATTRIBUTE_READONLY},
        {"file, hidden system", file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"directory, normal", dir, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY},
        {"directory, read-only", dir, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        // Both start with several bits set, so a read-back showing only the requested bits proves
        // that they were replaced rather than added.
        M().files.AddFile(file, "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        M().files.AddDirectory(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
        EXPECT_TRUE(SetFileAttributesA(c.path.c_str(), c.set));
        SetLastError(kPoison);
        EXPECT_EQ(c.readBack, GetFileAttributesA(c.path.c_str()));
        // The API result and the machine's own record must agree.
        EXPECT_EQ(c.readBack, M().files.Attributes(c.path));
    }

    const struct {
        const char* path;
        DWORD error;
    } missing[] = {{"C:\\T\\nope", ERROR_FILE_NOT_FOUND}, {"C:\\Nope\\x", ERROR_PATH_NOT_FOUND}};
    for (const auto& m : missing) {
        SCOPED_TRACE(m.path);
        SetLastError(kPoison);
        EXPECT_FALSE(SetFileAttributesA(m.path, FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(m.error, GetLastError());
        SetLastError(kPoison);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m.path));
        EXPECT_EQ(m.error, GetLastError());
        // A failed SetFileAttributesA creates nothing.
        EXPECT_FALSE(M().files.Exists(m.path));
    }
}

TEST_F(WinsimFiles, PathSpellingsReachTheSameFile)
{
    M().files.AddFile("C:\\T\\Sub\\f.txt", "x", FILE_ATTRIBUTE_ARCHIVE);
    // Doubled separators, forward slashes, other case, and "." and ".." components must all
    // normalise to the same stored file.
    for (const char* path : {"C:\\T\\Sub\\f.txt", "C:\\\\T\\\\\\Sub\\f.txt", "C:/T/Sub/f.txt", "c:\\t\\SUB\\F.TXT",
                             "C:\\T\\Sub\\..\\Sub\\.\\f.txt"}) {
        SCOPED_TRACE(path);
        SetLastError(kPoison);
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path));
    }
    // Deletion and removal accept the same mixed spellings as the attribute lookup.
    EXPECT_TRUE(DeleteFileA("C:/T//Sub\\f.txt"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub\\f.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\\\T/Sub"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub"));
}

TEST_F(WinsimFiles, PathsOfMaxPathCharactersAreRefused)
{
    // "C:\" + 120 + "\" + name: a name of 135 characters makes 259, one more makes MAX_PATH.
    const std::string dir = "C:\\" + std::string(120, 'd');
    // 124 characters for "C:\" plus the directory and its backslash, and 135 for the name, give
    // 259 characters.
    const std::string fits = dir + "\\" + std::string(135, 'f');
    const std::string tooLong = fits + "g";
    ASSERT_EQ(259u, fits.size());
    ASSERT_EQ(size_t(MAX_PATH), tooLong.size());
    M().files.AddFile(fits);
    // The 259-character path is still reachable, so the limit starts at MAX_PATH characters.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(fits.c_str()));

    WIN32_FIND_DATAA data;
    struct Case {
        const char* label;
        std::function<bool(const char*)> call;  // true when the call failed
    } cases[] = {
        {"GetFileAttributesA", [](const char* p) { return GetFileAttributesA(p) == INVALID_FILE_ATTRIBUTES; }},
        {"SetFileAttributesA", [](const char* p) { return !SetFileAttributesA(p, FILE_ATTRIBUTE_NORMAL); }},
        {"DeleteFileA", [](const char* p) { return !DeleteFileA(p); }},
        {"RemoveDirectoryA", [](const char* p) { return !RemoveDirectoryA(p); }},
        {"FindFirstFileA", [&](const char* p) { return FindFirstFileA(p, &data) == INVALID_HANDLE_VALUE; }},
        {"MoveFileExA", [](const char* p) { return !MoveFileExA(p, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kPoison);
        EXPECT_TRUE(c.call(tooLong.c_str()));
        EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
        SetLastError(kPoison);
        // A far longer path of 303 characters, "C:\" followed by 300 'x', must fail the same way,
        // so the check is on length and not on a lookup.
        EXPECT_TRUE(c.call((std::string(tooLong.size() + 40, 'x').insert(0, "C:\\")).c_str()));
        EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    }
    // The refused MoveFileExA calls recorded no pending rename.
    EXPECT_TRUE(M().PendingFileRenames().empty());
    // One character shorter is an ordinary path again.
    const std::string missing = dir + "\\" + std::string(135, 'm');
    SetLastError(kPoison);
    // The 259-character missing path gets an ordinary ERROR_FILE_NOT_FOUND, not the range error.
    EXPECT_FALSE(DeleteFileA(missing.c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_TRUE(DeleteFileA(fits.c_str()));
}

TEST_F(WinsimFiles, MoveFileExSchedulesDeletionAtRestart)
{
    M().files.AddFile("C:\\T\\busy.dll");
    M().files.Lock("C:\\T\\busy.dll");
    M().files.AddDirectory("C:\\T\\Empty");
    M().files.AddFile("C:\\T\\Full\\keep.txt");
    struct Case {
        const char* path;
        const char* recorded;
    } cases[] = {
        {"C:\\\\T\\\\busy.dll", "\\??\\C:\\T\\busy.dll"},
        {"C:/T/Empty", "\\??\\C:\\T\\Empty"},
        {"C:\\T\\Full", "\\??\\C:\\T\\Full"},
        {"C:\\Nowhere\\ghost.tmp", "\\??\\C:\\Nowhere\\ghost.tmp"},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(kPoison);
        EXPECT_TRUE(MoveFileExA(c.path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        expected += c.recorded + std::string(1, '\0') + std::string(1, '\0');
        // Each call appends a source and an empty target in front of the list's final NUL.
        HKEY key = Open("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
        // The list is read back through the API after every call, so each call must extend the
        // value in place.
        Value value = Query(key, "PendingFileRenameOperations");
        EXPECT_EQ(ERROR_SUCCESS, value.code);
        EXPECT_EQ(DWORD(REG_MULTI_SZ), value.type);
        EXPECT_EQ(B(expected + '\0'), value.data);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
    EXPECT_TRUE(M().files.Exists("C:\\T\\busy.dll")) << "nothing happens before the restart";

    // Restart carries out the list: the locked file and the empty directory go, the non-empty
    // directory stays, the missing path is passed over, and the value is removed while the Session
    // Manager key stays.
    M().Restart();
    EXPECT_FALSE(M().files.Exists("C:\\T\\busy.dll"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Empty"));
    EXPECT_TRUE(M().files.Exists("C:\\T\\Full\\keep.txt")) << "a directory goes at restart only when empty";
    EXPECT_FALSE(M().registry.HasValue(winsim::kSessionManagerKey, "PendingFileRenameOperations"));
    EXPECT_TRUE(M().registry.Exists(winsim::kSessionManagerKey));
}

TEST_F(WinsimFiles, RestartReleasesLocks)
{
    M().files.AddFile("C:\\T\\held.db");
    // The lock makes the delete fail; a Restart with no pending rename releases the lock but
    // deletes nothing.
    M().files.Lock("C:\\T\\held.db");
    EXPECT_FALSE(DeleteFileA("C:\\T\\held.db"));
    M().Restart();
    EXPECT_TRUE(M().files.Exists("C:\\T\\held.db")) << "not scheduled, so not deleted";
    EXPECT_TRUE(DeleteFileA("C:\\T\\held.db"));
}

TEST_F(WinsimFiles, GetWindowsDirectoryBufferSizes)
{
    struct Case {
        const char* label;
        const char* windir;
        bool buffer;
        UINT size;
        UINT result;
        // On success the result is the length without the NUL (10 for "C:\WINDOWS"). When the
        // buffer is smaller than length plus one, or missing, the result is that needed size (11)
        // and nothing is written.
        const char* text;  // nullptr: buffer untouched
    } cases[] = {
        {"large buffer", "C:\\WINDOWS", true, MAX_PATH, 10, "C:\\WINDOWS"},
        {"exact fit with terminator", "C:\\WINDOWS", true, 11, 10, "C:\\WINDOWS"},
        {"no room for the terminator", "C:\\WINDOWS", true, 10, 11, nullptr},
        {"zero-sized buffer", "C:\\WINDOWS", true, 0, 11, nullptr},
        {"no buffer", "C:\\WINDOWS", false, 0, 11, nullptr},
        {"other directory", "D:\\WINNT", true, MAX_PATH, 8, "D:\\WINNT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The machine's windowsDirectory field is what the call reports, so each row can set its
        // own.
        M().windowsDirectory = c.windir;
        // One byte more than MAX_PATH, so the check on the byte after the terminator stays within
        // the buffer.
        char buffer[MAX_PATH + 1];
        memset(buffer, kFill, sizeof buffer);
        EXPECT_EQ(c.result, GetWindowsDirectoryA(c.buffer ? buffer : nullptr, c.size));
        if (c.text) {
            EXPECT_STREQ(c.text, buffer);
            EXPECT_EQ(kFill, static_cast<BYTE>(buffer[strlen(c.text) + 1]));
        } else {
            EXPECT_EQ(kFill, static_cast<BYTE>(buffer[0]));
        }
    }
}

// Names are Unicode on the machine; the "A" calls see them through the ANSI code page.
TEST_F(WinsimFiles, ListedNamesGoThroughTheCodePagesBestFit)
{
    M().files.AddFile(u8"C:\\LOGS\\\uFF0E\uFF0E\uFF3Ccanary.txt");
    M().files.AddDirectory(u8"C:\\LOGS\\\uFF0E\uFF0E\uFF3CImportant");
    M().files.AddFile(u8"C:\\LOGS\\\u65E5\u672C.txt");
    M().files.AddFile(u8"C:\\LOGS\\\u03A9mega.txt");
    M().files.AddFile(u8"C:\\LOGS\\\u00E9t\u00E9.txt");
    M().files.AddFile("C:\\Important\\keep.txt");
    DWORD error = 0;
    // Listed in Unicode upper-case order, each name as the code page shows it.
    EXPECT_EQ((Names{".", "..", "\xE9t\xE9.txt", "Omega.txt", "??.txt", "..\\canary.txt", "..\\Important"}),
              List("C:\\LOGS\\*", &error));
    // The listing ends normally after the seven names.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
    // A listed name does not always lead back to its file, and may lead elsewhere.
    SetLastError(kPoison);
    // The best-fit name "Omega.txt" matches no stored file, so the lookup fails.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\LOGS\\Omega.txt"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // The listed "..\Important" is resolved as a path, whose ".." leaves LOGS and reaches the
    // separate C:\Important directory.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\LOGS\\..\\Important"));
    // Windows-1252 letters reach their files, in either case.
    EXPECT_TRUE(DeleteFileA("C:\\LOGS\\\xC9T\xC9.TXT"));
    // The delete reached the file stored with the single-byte letter, using the other case of
    // those bytes.
    EXPECT_FALSE(M().files.Exists(u8"C:\\LOGS\\\u00E9t\u00E9.txt"));
}

TEST_F(WinsimFiles, WildcardsAndTrailingBackslashesAreInvalidNamesOutsideAListing)
{
    struct Case {
        const char* label;
        std::function<BOOL(const char*)> call;
        const char* path;
        // Wildcards are rejected with ERROR_INVALID_NAME. A trailing backslash after a file name
        // gives ERROR_INVALID_NAME for DeleteFileA and SetFileAttributesA but ERROR_PATH_NOT_FOUND
        // for GetFileAttributesA.
        DWORD error;
    } cases[] = {
        {"DeleteFileA *", [](const char* p) { return DeleteFileA(p); }, "C:\\T\\*.dat", ERROR_INVALID_NAME},
        {"DeleteFileA ?", [](const char* p) { return DeleteFileA(p); }, "C:\\T\\f.da?", ERROR_INVALID_NAME},
        {"SetFileAttributesA *", [](const char* p) { return SetFileAttributesA(p, FILE_ATTRIBUTE_NORMAL); },
         "C:\\T\\*", ERROR_INVALID_NAME},
        {"RemoveDirectoryA ?", [](const char* p) { return RemoveDirectoryA(p); }, "C:\\T\\D?r", ERROR_INVALID_NAME},
        {"GetFileAttributesA *", [](const char* p) { return BOOL(GetFileAttributesA(p) != INVALID_FILE_ATTRIBUTES); },
         "C:\\T\\*", ERROR_INVALID_NAME},
        {"DeleteFileA file\\", [](const char* p) { return DeleteFileA(p); }, "C:\\T\\f.dat\\", ERROR_INVALID_NAME},
        {"SetFileAttributesA file\\", [](const char* p) { return SetFileAttributesA(p, FILE_ATTRIBUTE_NORMAL); },
         "C:\\T\\f.dat\\", ERROR_INVALID_NAME},
        {"GetFileAttributesA file\\", [](const char* p) { return BOOL(GetFileAttributesA(p) != INVALID_FILE_ATTRIBUTES); },
         "C:\\T\\f.dat\\", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        M().files.AddFile("C:\\T\\f.dat", "", FILE_ATTRIBUTE_READONLY);
        M().files.AddDirectory("C:\\T\\Dir");
        SetLastError(kPoison);
        EXPECT_FALSE(c.call(c.path));
        EXPECT_EQ(c.error, GetLastError());
        // The file keeps exactly its read-only bit and the directory survives, so no rejected call
        // changed anything, including RemoveDirectoryA with "D?r".
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY), M().files.Attributes("C:\\T\\f.dat"));
        EXPECT_TRUE(M().files.Exists("C:\\T\\Dir"));
    }
}

TEST_F(WinsimFiles, TrailingDotsAndSpacesOfTheLastComponentAreDropped)
{
    M().files.AddFile("C:\\T\\f.dat");
    // Trailing dots and spaces of the last component are dropped, so "f.dat. ." names f.dat.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\T\\f.dat. ."));
    SetLastError(kPoison);
    // The dot after T in a middle component is kept, so that path does not exist.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\T.\\f.dat")) << "only the last component";
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_TRUE(DeleteFileA("C:\\T\\f.dat."));
    EXPECT_FALSE(M().files.Exists("C:\\T\\f.dat"));
    // T is empty after the delete, and its trailing space is dropped, so it can be removed.
    EXPECT_TRUE(RemoveDirectoryA("C:\\T "));
    EXPECT_FALSE(M().files.Exists("C:\\T"));
}

TEST_F(WinsimFiles, PendingRenamesKeepTheDriveLetterAndMarkOnlyReplacingRenames)
{
    // A null target records an empty target entry.
    EXPECT_TRUE(MoveFileExA("c:\\T\\gone.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("c:\\T\\a.txt", "C:\\T\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("C:\\T\\a.txt", "d:\\T\\c.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // Each source and target keeps its drive letter's case as given, and only the rename flagged
    // MOVEFILE_REPLACE_EXISTING gets a '!' before its target.
    EXPECT_EQ((Names{"\\??\\c:\\T\\gone.dll", "", "\\??\\c:\\T\\a.txt", "\\??\\C:\\T\\b.txt", "\\??\\C:\\T\\a.txt",
                     "!\\??\\d:\\T\\c.txt"}),
              M().PendingFileRenames());
}

// A junction or directory link: the link is itself for the calls that name it,
// its target for the paths that pass through it.
TEST_F(WinsimFiles, ReparsePointsLeadElsewhereAndGoByThemselves)
{
    M().files.AddFile("C:\\Target\\t.txt");
    M().files.AddLink("C:\\P\\Link", "C:\\Target");
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // The link itself reports the directory and reparse-point bits.
    EXPECT_EQ(link, GetFileAttributesA("C:\\P\\Link"));
    // A trailing backslash goes through the link, so the attributes are those of the target
    // directory.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\P\\Link\\"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\P\\Link\\t.txt"));
    DWORD error = 0;
    // Listing the parent shows the link as one entry, and listing through it shows the target's
    // contents.
    EXPECT_EQ((Names{".", "..", "Link"}), List("C:\\P\\*", &error));
    EXPECT_EQ((Names{".", "..", "t.txt"}), List("C:\\P\\Link\\*", &error));
    SetLastError(kPoison);
    // DeleteFileA refuses the link, as it refuses any directory.
    EXPECT_FALSE(DeleteFileA("C:\\P\\Link"));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // Attribute changes apply to the link, not the target, and the read-only bit then blocks
    // RemoveDirectoryA.
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(link | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("C:\\P\\Link"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\P\\Link")) << "read-only";
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_NORMAL));
    // Removing the link leaves the target and its file in place.
    EXPECT_TRUE(RemoveDirectoryA("C:\\P\\Link"));
    EXPECT_FALSE(M().files.Exists("C:\\P\\Link"));
    EXPECT_TRUE(M().files.Exists("C:\\Target\\t.txt"));
    // Links that lead round in a circle end the lookup.
    M().files.AddLink("C:\\A", "C:\\B\\x");
    // A leads through B, and B leads back through A, so the lookup must give up with
    // INVALID_FILE_ATTRIBUTES instead of resolving forever.
    M().files.AddLink("C:\\B", "C:\\A\\y");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\A\\y\\z"));
}

TEST_F(WinsimFiles, FullAndLongPathNames)
{
    M().files.AddDirectory("C:\\Program Files\\XQS");
    // Relative paths resolve against this current directory.
    M().files.currentDirectory = "C:\\Program Files";
    struct Case {
        const char* label;
        const char* path;
        DWORD fullResult;
        const char* full;
        const char* filePart;  // nullptr: none
        DWORD longResult;
        const char* longPath;  // nullptr: the call fails with longError
        // GetFullPathNameA returns the length without the NUL, normalises separators, ".." and
        // trailing dots and spaces, and keeps short names and case. GetLongPathNameA expands the
        // short name to the stored spelling, except that the drive letter keeps its case. A
        // missing path still gets a full path but no long path.
        DWORD longError;
    } cases[] = {
        {"plain", "C:\\Program Files\\XQS", 20, "C:\\Program Files\\XQS", "XQS", 20, "C:\\Program Files\\XQS", 0},
        {"short name and case", "c:\\progra~1\\xqs", 15, "c:\\progra~1\\xqs", "xqs", 20, "c:\\Program Files\\XQS", 0},
        {"trailing dots, slashes, dot dot", "C:/Program Files//Other\\..\\XQS. .", 20, "C:\\Program Files\\XQS",
         "XQS", 20, "C:\\Program Files\\XQS", 0},
        {"relative", "XQS", 20, "C:\\Program Files\\XQS", "XQS", 0, "C:\\Program Files\\XQS", 0},
        {"trailing backslash", "C:\\Program Files\\", 17, "C:\\Program Files\\", nullptr, 17, "C:\\Program Files\\",
         0},
        {"drive root", "C:\\..", 3, "C:\\", nullptr, 3, "C:\\", 0},
        {"missing", "C:\\Nope\\x", 9, "C:\\Nope\\x", "x", 0, nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[MAX_PATH];
        memset(buffer, kFill, sizeof buffer);
        // Preset to a non-null pointer, so the nullptr expectation shows the call cleared the file
        // part when the path ends in a separator.
        LPSTR part = reinterpret_cast<LPSTR>(&buffer[1]);
        EXPECT_EQ(c.fullResult, GetFullPathNameA(c.path, sizeof buffer, buffer, &part));
        EXPECT_STREQ(c.full, buffer);
        if (c.filePart)
            EXPECT_STREQ(c.filePart, part);
        else
            EXPECT_EQ(nullptr, part);
        // Too small a buffer: the size needed with the NUL, nothing written.
        char small[4];
        memset(small, kFill, sizeof small);
        // The drive root's 3 characters plus NUL fit in 4 bytes, so only longer results are
        // checked for the too-small case.
        if (c.fullResult >= sizeof small) {
            // Too small a buffer returns the size including the NUL, one more than the success
            // result.
            EXPECT_EQ(c.fullResult + 1, GetFullPathNameA(c.path, sizeof small, small, nullptr));
            EXPECT_EQ(kFill, static_cast<BYTE>(small[0]));
        }
        memset(buffer, kFill, sizeof buffer);
        SetLastError(kPoison);
        // Fed the full path just produced, so relative and dotted rows are checked in their
        // normalised form.
        DWORD result = GetLongPathNameA(c.full, buffer, sizeof buffer);
        if (c.longPath) {
            EXPECT_EQ(strlen(c.longPath), result);
            EXPECT_STREQ(c.longPath, buffer);
            // A 2-byte buffer also returns length plus one.
            EXPECT_EQ(strlen(c.longPath) + 1, GetLongPathNameA(c.full, small, 2));
        } else {
            EXPECT_EQ(0u, result);
            EXPECT_EQ(c.longError, GetLastError());
        }
    }
}

TEST_F(WinsimFiles, SystemDirectoryEnvironmentAndUpperCase)
{
    char buffer[MAX_PATH];
    // 19 is the length of "C:\WINDOWS\system32"; a 19-byte buffer lacks room for the NUL, so that
    // call returns 20.
    EXPECT_EQ(19u, GetSystemDirectoryA(buffer, sizeof buffer));
    EXPECT_STREQ("C:\\WINDOWS\\system32", buffer);
    EXPECT_EQ(20u, GetSystemDirectoryA(buffer, 19));
    M().windowsDirectory = "D:\\WINNT";
    // After the change, %windir% and %SystemDrive% both follow the new directory. The 26 counts
    // the 25 characters of the result plus the NUL.
    EXPECT_EQ(DWORD(26), ExpandEnvironmentStringsA("%SystemDrive%\\Users|%windir%|%UNSET%", buffer, sizeof buffer));
    EXPECT_STREQ("D:\\Users|D:\\WINNT|%UNSET%", buffer) << "an unset variable stays";
    char text[] = "abc\xE9\xFF\x9A\xF7";
    // Upper-cases 7 bytes in place and returns the count. The expected text shows the high bytes
    // mapped by the code page's own pairs, while the last byte has no upper-case form and stays as
    // it is.
    EXPECT_EQ(7u, CharUpperBuffA(text, 7));
    EXPECT_STREQ("ABC\xC9\x9F\x8A\xF7", text);
}

TEST_F(WinsimFiles, ScenarioDirectoryKeepsItsAttributesWhenFilesAreAddedBelow)
{
    winsim::Scenario scenario;
    std::string error;
    // Each line is a kind, attribute letters or "-", and a path, and a link adds "=>" and a
    // target. On failure the call fills error, which is streamed into the message.
    ASSERT_TRUE(winsim::ApplyFileList(M(),
                                      "dir A C:\\X\n"
                                      "file - C:\\X\\f\n"
                                      "dir RS C:\\X\\Y\n"
                                      "file R C:\\X\\Y\\Z\\g\n"
                                      "link - C:\\X\\L => C:\\Target\n",
                                      &scenario, &error))
        << error;
    // C:\X keeps its archive bit even though files were added below it afterwards.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes("C:\\X"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM),
              M().files.Attributes("C:\\X\\Y"));
    // Z was never listed itself; created as a parent of g, it gets the directory bit alone.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), M().files.Attributes("C:\\X\\Y\\Z"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), M().files.Attributes("C:\\X\\L"));
    // The listing holds every entry below C:\X in path order, without C:\X itself, and Z appears
    // as "dir -".
    EXPECT_EQ("file - C:\\X\\f\n"
              "link - C:\\X\\L => C:\\Target\n"
              "dir RS C:\\X\\Y\n"
              "dir - C:\\X\\Y\\Z\n"
              "file R C:\\X\\Y\\Z\\g\n",
              M().files.Listing("C:\\X"));
}

// ================================================================ fault injection

class WinsimFaults : public WinsimTest {};

TEST_F(WinsimFaults, FailCallFailsMatchingCallsTheGivenNumberOfTimes)
{
    M().files.AddFile("C:\\T\\victim.txt");
    M().files.AddFile("C:\\T\\bystander.txt");
    M().registry.Create("HKLM\\SOFTWARE\\Pelltest");
    WIN32_FIND_DATAA data;
    HKEY key = kPoisonKey;
    char windir[MAX_PATH];
    // Each call returns the error it left (0 on success).
    struct Case {
        // The call name that FailCall matches.
        const char* label;
        const char* call;
        // The rows show it matching part of the call's path without regard to case ("VICTIM"
        // against victim.txt), with an empty argument matching any call.
        const char* argument;
        DWORD code;
        std::function<DWORD()> act;
        std::function<bool()> untouched;  // what a failed call must leave as it was
    } cases[] = {
        {"DeleteFileA", "DeleteFileA", "VICTIM", ERROR_ACCESS_DENIED,
         [] { return DeleteFileA("C:\\T\\victim.txt") ? 0 : GetLastError(); },
         [&] { return M().files.Exists("C:\\T\\victim.txt"); }},
        {"RegOpenKeyExA", "RegOpenKeyExA", "pelltest", ERROR_ACCESS_DENIED,
         [&] {
             // key is captured by reference, so the untouched check can see that a failed open set
             // it to null.
             DWORD code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelltest", 0, KEY_READ, &key);
             if (code == ERROR_SUCCESS)
                 RegCloseKey(key);
             return code;
         },
         [&] { return key == nullptr; }},
        {"FindFirstFileA", "FindFirstFileA", "C:\\T", ERROR_NOT_ENOUGH_MEMORY,
         [&] {
             HANDLE find = FindFirstFileA("C:\\T\\*", &data);
             if (find == INVALID_HANDLE_VALUE)
                 return GetLastError();
             FindClose(find);
             return DWORD(0);
         },
         [] { return true; }},
        {"GetWindowsDirectoryA", "GetWindowsDirectoryA", "", ERROR_INVALID_PARAMETER,
         [&] {
             memset(windir, kFill, sizeof windir);
             return GetWindowsDirectoryA(windir, sizeof windir) ? 0 : GetLastError();
         },
         [&] { return static_cast<BYTE>(windir[0]) == kFill; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A count of 2 makes exactly two matching calls fail.
        M().FailCall(c.call, c.code, c.argument, 2);
        for (int attempt = 0; attempt < 2; attempt++) {
            SetLastError(kPoison);
            // Each act returns the last error its call left, so the injected code must show up
            // there.
            EXPECT_EQ(c.code, c.act()) << "attempt " << attempt;
            EXPECT_TRUE(c.untouched());
        }
        // The third call succeeds and the fault list is empty. For DeleteFileA this third call
        // really deletes victim.txt.
        EXPECT_EQ(0u, c.act()) << "the fault is used up";
        EXPECT_TRUE(M().faults.empty());
    }
    // A fault for one argument leaves calls on other paths alone.
    M().files.AddFile("C:\\T\\victim.txt");
    // victim.txt was removed by the used-up DeleteFileA row and was just added again. Without a
    // count, the fault holds for all three attempts below, while the bystander's delete is not
    // matched and goes through.
    M().FailCall("DeleteFileA", ERROR_SHARING_VIOLATION, "victim");
    EXPECT_TRUE(DeleteFileA("C:\\T\\bystander.txt"));
    for (int attempt = 0; attempt < 3; attempt++) {
        SetLastError(kPoison);
        EXPECT_FALSE(DeleteFileA("C:\\T\\VICTIM.TXT"));
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    }
    EXPECT_TRUE(M().files.Exists("C:\\T\\victim.txt"));
}

TEST_F(WinsimFaults, FindNextFileFault)
{
    M().files.AddFile("C:\\T\\a");
    M().files.AddFile("C:\\T\\b");
    // One failure of FindNextFileA with an empty argument, so it hits the first FindNextFileA of
    // any listing.
    M().FailCall("FindNextFileA", ERROR_NOT_ENOUGH_MEMORY, "", 1);
    DWORD error = 0;
    // The first call already returned ".", so the listing stops there with the injected error and
    // List closes the handle.
    EXPECT_EQ(Names{"."}, List("C:\\T\\*", &error));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), error);
    // The fault was used up, so the second listing runs to the end.
    EXPECT_EQ((Names{".", "..", "a", "b"}), List("C:\\T\\*", &error));
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
}

// ================================================================ C runtime

class WinsimCrt : public WinsimTest {};

TEST_F(WinsimCrt, AppendModeWritesTextModeLinesAcrossOpens)
{
    const char* const log = "C:\\T\\run.log";
    M().files.AddFile(log, "old\r\n");
    FILE* file = fopen(log, "a+");
    ASSERT_NE(nullptr, file);
    // Text mode turns each "\n" into "\r\n", and append mode writes after the existing "old\r\n".
    fprintf(file, "one\n%d\n", 2);
    SetLastError(kPoison);
    EXPECT_FALSE(DeleteFileA(log)) << "the runtime opens files without delete sharing";
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ(0, fclose(file));
    // The content is checked only after fclose.
    EXPECT_EQ("old\r\none\r\n2\r\n", M().files.Content(log));

    file = fopen(log, "a+");
    ASSERT_NE(nullptr, file);
    fprintf(file, "three\n");
    EXPECT_EQ(0, fclose(file));
    // Reopening appends after everything written before.
    EXPECT_EQ("old\r\none\r\n2\r\nthree\r\n", M().files.Content(log));

    // A new file is created, archive bit set; binary mode keeps bare line feeds.
    file = fopen("C:\\T\\new.bin", "ab");
    ASSERT_NE(nullptr, file);
    fprintf(file, "raw\n");
    EXPECT_EQ(0, fclose(file));
    EXPECT_EQ("raw\n", M().files.Content("C:\\T\\new.bin"));
    // The file created by "ab" gets only the archive bit.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes("C:\\T\\new.bin"));
    EXPECT_TRUE(DeleteFileA(log)) << "closed files can go";
}

TEST_F(WinsimCrt, FopenRefusals)
{
    M().files.AddFile("C:\\T\\locked.log", "keep");
    M().files.Lock("C:\\T\\locked.log");
    M().files.AddFile("C:\\T\\readonly.log", "keep", FILE_ATTRIBUTE_READONLY);
    // The full listing is taken before the attempts, so a later comparison catches any file
    // created or changed by a refused open.
    const std::string before = M().files.Listing();
    struct Case {
        const char* label;
        const char* path;
        // The empty path's errno is not checked; every other row sets a specific value.
        int error;  // 0: not looked at
    } cases[] = {
        {"empty path", "", 0},
        {"missing directory", "C:\\Nope\\x.log", ENOENT},
        {"a directory", "C:\\T", EACCES},
        {"locked file", "C:\\T\\locked.log", EACCES},
        {"read-only file", "C:\\T\\readonly.log", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared first, so the check reads the errno that this fopen set.
        errno = 0;
        EXPECT_EQ(nullptr, fopen(c.path, "a+"));
        if (c.error) {
            EXPECT_EQ(c.error, errno);
        }
    }
    EXPECT_EQ(before, M().files.Listing()) << "a refused open creates and changes nothing";
    EXPECT_EQ("keep", M().files.Content("C:\\T\\locked.log"));
}

TEST_F(WinsimCrt, PrintfGoesToTheConsole)
{
    const std::string filesBefore = M().files.Listing();
    // printf returns the character count: six for "a b 3\n".
    EXPECT_EQ(6, printf("a %s %d\n", "b", 3));
    EXPECT_EQ(0, printf("%s", ""));
    printf("no newline");
    // The console keeps output verbatim, with no newline added, and the empty print adds nothing.
    EXPECT_EQ("a b 3\nno newline", M().console);
    // Console output touches no file.
    EXPECT_EQ(filesBefore, M().files.Listing());
}

// ================================================================ clock and user interface

class WinsimClock : public WinsimTest {};

TEST_F(WinsimClock, LocalTimeFollowsSleep)
{
    // Flattening the fields to a vector lets one EXPECT_EQ compare them all and print every field
    // on a mismatch.
    auto fields = [](const SYSTEMTIME& t) {
        return std::vector<int>{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                t.wMilliseconds};
    };
    struct Case {
        const char* label;
        SYSTEMTIME start;
        std::vector<DWORD> sleeps;
        // The initialisers follow SYSTEMTIME's field order: year, month, day of week, day, hour,
        // minute, second, milliseconds. The rows check carries into the next second, minute, day
        // and year, and the day of week, which goes from 3 to 4 over the year end and from 6 to 0
        // onto 29 February 2004.
        SYSTEMTIME expected;
    } cases[] = {
        {"no sleep", {2003, 11, 2, 4, 14, 7, 9, 0}, {}, {2003, 11, 2, 4, 14, 7, 9, 0}},
        {"within a second", {2003, 11, 2, 4, 14, 7, 9, 0}, {250, 250}, {2003, 11, 2, 4, 14, 7, 9, 500}},
        {"over a minute", {2003, 11, 2, 4, 14, 7, 59, 900}, {200}, {2003, 11, 2, 4, 14, 8, 0, 100}},
        {"over the year end", {2003, 12, 3, 31, 23, 59, 59, 500}, {600}, {2004, 1, 4, 1, 0, 0, 0, 100}},
        {"onto a leap day", {2004, 2, 6, 28, 23, 59, 59, 999}, {1}, {2004, 2, 0, 29, 0, 0, 0, 0}},
        {"a whole day", {2003, 11, 2, 4, 14, 7, 9, 0}, {86400000}, {2003, 11, 3, 5, 14, 7, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        // Set after Reset so that each row starts from its own time.
        M().localTime = c.start;
        M().clockBoundMs = 2 * 86400000ull;  // a whole day of waiting is meant here
        for (DWORD ms : c.sleeps)
            Sleep(ms);
        SYSTEMTIME now;
        // Filled first, so a field GetLocalTime left unwritten would not match by chance.
        memset(&now, kFill, sizeof now);
        GetLocalTime(&now);
        EXPECT_EQ(fields(c.expected), fields(now));
    }
}

TEST_F(WinsimClock, TickCountWrapsAt32Bits)
{
    M().tickBase = 0xffffff00u;
    const DWORD start = GetTickCount();
    // GetTickCount starts at tickBase.
    EXPECT_EQ(0xffffff00u, start);
    Sleep(0xff);
    EXPECT_EQ(0xffffffffu, GetTickCount());
    // 0xffffffff plus 2 ms wraps the 32-bit count to 1.
    Sleep(2);
    EXPECT_EQ(1u, GetTickCount());
    // 1 minus 0xffffff00 in DWORD arithmetic is 0x101, the 0xff plus 2 milliseconds slept.
    EXPECT_EQ(0x101u, GetTickCount() - start) << "unsigned differences survive the wrap";
}

class WinsimUi : public WinsimTest {};

TEST_F(WinsimUi, MessageBoxIsRecordedAndAnsweredOk)
{
    // Every box is answered IDOK and recorded with its owner, text, caption and type.
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "Run as administrator.", "Pellsweep", MB_OK | MB_ICONERROR));
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, nullptr, nullptr, MB_OK));
    ASSERT_EQ(2u, M().messageBoxes.size());
    EXPECT_EQ("Run as administrator.", M().messageBoxes[0].text);
    EXPECT_EQ("Pellsweep", M().messageBoxes[0].caption);
    EXPECT_EQ(UINT(MB_OK | MB_ICONERROR), M().messageBoxes[0].type);
    EXPECT_EQ(nullptr, M().messageBoxes[0].owner);
    // A null text is recorded as an empty string.
    EXPECT_EQ("", M().messageBoxes[1].text);
    EXPECT_TRUE(M().console.empty()) << "a message box prints nothing";
}

}  // namespace
