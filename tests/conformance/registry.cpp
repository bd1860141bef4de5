// Registry cases: keys and values in the scratch key through the A and W calls,
// opened, read, enumerated and deleted, and what a deleted key's handles still do.
#include "probe.h"

#include <string.h>

#include <string>
#include <vector>

namespace probe {

// Builds a path below kScratch. An empty rest gives kScratch itself with no trailing backslash.
// Any other rest is joined with one backslash, so Sub("A\\B") gives kScratch followed by "\\A\\B".
std::string Sub(const char* rest)
{
    return std::string(kScratch) + (*rest ? "\\" : "") + rest;
}

// Creates kScratch\rest under HKEY_LOCAL_MACHINE with full access, or opens it if it already
// exists. Missing parents are made along the way. It returns null on any failure, which Close
// ignores, so Close(Create(...)) just makes a key.
HKEY Create(const char* rest)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Sub(rest).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void Close(HKEY key)
{
    // Null is skipped, so every failed Create, OpenLink or OpenCase result can go straight to
    // Close.
    if (key)
        RegCloseKey(key);
}

// The RegSetValueExA result is dropped: setup writes are never reported, only the reads that
// follow them.
void SetRaw(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

void SetSz(HKEY key, const char* name, const char* text)
{
    // The size counts the terminating NUL, so "hello" is stored as 6 bytes.
    SetRaw(key, name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
}

// Opens kScratch\rest and reports the outcome; the handle comes back for later cases.
HKEY OpenCase(const char* name, HKEY root, const char* subKey)
{
    // Seeded with the sentinel so the report can tell a call that never wrote the handle from one
    // that wrote null.
    HKEY key = kPoisonKey;
    LSTATUS code = RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key);
    // Checks the sentinel first: a handle the call left alone reads "untouched", not "set".
    const char* handle = key == kPoisonKey ? "untouched" : key ? "set" : "null";
    Line(name, "rc=%d handle=%s", static_cast<int>(code), handle);
    // Only a successful open hands the handle back, so callers never close something a failed call
    // left behind.
    if (code == ERROR_SUCCESS)
        return key;
    return nullptr;
}

// Every subkey name by index until the enumeration ends, and the code that ended it.
std::string SubkeyList(HKEY key)
{
    std::string names;
    LSTATUS code = ERROR_SUCCESS;
    DWORD index = 0;
    // At most 64 indexes are tried. A key with more subkeys ends the list with ERROR_SUCCESS as
    // its end code.
    for (; index < 64; index++) {
        char name[256];
        // Reset on each pass because the call overwrites it with the length of the name it
        // returned.
        DWORD size = sizeof name;
        code = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (code != ERROR_SUCCESS)
            break;
        // Keying the comma on index works because a failing index breaks out before anything is
        // appended, so index always equals the count of names so far.
        names += std::string(index ? "," : "") + name;
    }
    // The end code is the one from the first index that failed, printed in decimal, so two subkeys
    // a and b give "[a,b] end=" followed by that code.
    return "[" + names + "] end=" + std::to_string(code);
}

namespace {

// The same bounded walk as SubkeyList, over value names instead of subkeys.
std::string ValueList(HKEY key)
{
    std::string names;
    LSTATUS code = ERROR_SUCCESS;
    for (DWORD index = 0; index < 64; index++) {
        char name[256];
        DWORD size = sizeof name;
        code = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (code != ERROR_SUCCESS)
            break;
        names += std::string(index ? "," : "") + name;
    }
    return "[" + names + "] end=" + std::to_string(code);
}

// One RegQueryValueExA with the given buffer size (data NULL when bufferSize < 0).
void QueryCase(const char* name, HKEY key, const char* valueName, int bufferSize, bool passSize = true)
{
    BYTE data[32];
    // Filled first so any byte the call did not write shows as kFill in the dump.
    memset(data, kFill, sizeof data);
    DWORD type = kPoison;
    // A negative bufferSize means NULL data, and the size is then seeded with kPoison so a call
    // that never updates it shows the sentinel.
    DWORD size = bufferSize < 0 ? kPoison : static_cast<DWORD>(bufferSize);
    LSTATUS code = RegQueryValueExA(key, valueName, nullptr, &type, bufferSize < 0 ? nullptr : data,
                                    passSize ? &size : nullptr);
    // Shows two bytes past the given size, so both a write of exactly bufferSize bytes and the
    // fill after it are visible. For example, size 6 shows 8 bytes. The largest size passed, 20,
    // shows 22, within the 32-byte buffer.
    size_t shown = bufferSize < 0 ? 0 : static_cast<size_t>(bufferSize) + 2;
    Line(name, "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         passSize ? D(size).c_str() : "none", Escape(data, shown).c_str());
}

// The wide read of values set through the ANSI calls: strings come back in UTF-16,
// characters of the code page above ASCII included.
void WideQueryCase(const char* name, HKEY key, const char* valueName, int bufferSize)
{
    std::vector<WCHAR> wide;
    // Widens each byte straight to one code unit, which matches the ANSI name only for ASCII
    // names. Every name passed here is ASCII.
    for (const char* c = valueName; *c; c++)
        wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*c)));
    wide.push_back(0);
    BYTE data[32];
    memset(data, kFill, sizeof data);
    DWORD type = kPoison;
    DWORD size = bufferSize < 0 ? kPoison : static_cast<DWORD>(bufferSize);
    LSTATUS code = RegQueryValueExW(key, wide.data(), nullptr, &type, bufferSize < 0 ? nullptr : data, &size);
    size_t shown = bufferSize < 0 ? 0 : static_cast<size_t>(bufferSize) + 2;
    Line(name, "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(), D(size).c_str(),
         Escape(data, shown).c_str());
}

}  // namespace

void RegistrySetup()
{
    // Removes any tree already present, so the first create below can report a freshly made key.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kScratch);

    HKEY key = kPoisonKey;
    // Seeded so a disposition the call never writes shows as the sentinel.
    DWORD disposition = kPoison;
    LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kScratch, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, &key, &disposition);
    Line("reg.create.new", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
    // Reset before each create so a value from the previous call cannot pass as this one's.
    key = kPoisonKey;
    disposition = kPoison;
    // A hard-coded path in a different letter case. The case name expects it to reach the key that
    // was just made.
    code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\PELLSWEEPPROBE", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("reg.create.existing", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
    key = kPoisonKey;
    disposition = kPoison;
    // Three levels at once, none of which exist yet, all below the scratch key.
    code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, Sub("Made\\In\\One").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("reg.create.nested", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
}

void OpenCases()
{
    // Makes Alpha and Alpha\Inner so that the open cases have something to find.
    Close(Create("Alpha\\Inner"));
    Close(OpenCase("reg.open.exact", HKEY_LOCAL_MACHINE, Sub("Alpha\\Inner").c_str()));
    // The same path as the exact case, but in different letter case throughout.
    Close(OpenCase("reg.open.other_case", HKEY_LOCAL_MACHINE, "software\\pellsweepprobe\\ALPHA\\inner"));
    Close(OpenCase("reg.open.trailing_backslash", HKEY_LOCAL_MACHINE, Sub("Alpha\\").c_str()));
    // The rest ends in three backslashes, joined to kScratch by a fourth.
    Close(OpenCase("reg.open.trailing_backslashes", HKEY_LOCAL_MACHINE, Sub("Alpha\\\\\\").c_str()));
    // Doubled separators in the middle of a hard-coded path, not at its end.
    Close(OpenCase("reg.open.doubled_backslash", HKEY_LOCAL_MACHINE, "SOFTWARE\\\\PellsweepProbe\\\\Alpha"));
    Close(OpenCase("reg.open.leading_backslash", HKEY_LOCAL_MACHINE, ("\\" + Sub("Alpha")).c_str()));
    Close(OpenCase("reg.open.missing_leaf", HKEY_LOCAL_MACHINE, Sub("Nope").c_str()));
    Close(OpenCase("reg.open.missing_middle", HKEY_LOCAL_MACHINE, Sub("Nope\\Inner").c_str()));
    Close(OpenCase("reg.open.missing_root_part", HKEY_LOCAL_MACHINE, "SOFTWAREX\\PellsweepProbe"));
    // The scratch handle is kept as the root for the relative cases and closed after them. If it
    // failed to open, those cases run against a null root.
    HKEY probe = OpenCase("reg.open.scratch", HKEY_LOCAL_MACHINE, kScratch);
    Close(OpenCase("reg.open.relative", probe, "Alpha\\Inner"));
    // An empty name and then a null name below an open handle.
    Close(OpenCase("reg.open.empty_subkey", probe, ""));
    Close(OpenCase("reg.open.null_subkey", probe, nullptr));
    Close(OpenCase("reg.open.relative_leading_backslash", probe, "\\Alpha"));
    // The path parts "." and "Alpha " are passed as written, with no special meaning given to them
    // here.
    Close(OpenCase("reg.open.dot_part", probe, "Alpha\\.\\Inner"));
    Close(OpenCase("reg.open.space_part", probe, "Alpha \\Inner"));
    Close(probe);

    // Non-ASCII letters: created with a small e acute, opened with the capital.
    Close(Create("Caf\xe9"));
    // The created name holds the small letter in code-page bytes. Opening it with the capital
    // passes only if case folding covers letters above ASCII.
    Close(OpenCase("reg.open.accent_other_case", HKEY_LOCAL_MACHINE, Sub("CAF\xc9").c_str()));
    Close(OpenCase("reg.open.accent_same_case", HKEY_LOCAL_MACHINE, Sub("caf\xe9").c_str()));
}

void QueryCases()
{
    // Created or reopened, and never checked: a failure would leave every set and query below
    // acting on a null key.
    HKEY key = Create("Values");
    SetSz(key, "sz", "hello");                    // 6 bytes with the NUL
    SetRaw(key, "nonul", REG_SZ, "abc", 3);       // the count leaves out the NUL that follows
    SetRaw(key, "cut", REG_SZ, "abcd", 3);        // a string cut short: no NUL within or after
    SetRaw(key, "empty", REG_SZ, "", 0);          // no bytes at all
    // Four different bytes, so the dump shows the order in which they were stored.
    DWORD number = 0x01020304;
    SetRaw(key, "dw", REG_DWORD, &number, 4);
    SetRaw(key, "bin", REG_BINARY, "\x01\x00\x02", 3);
    // The literal has 8 characters plus its implicit NUL, so 9 bytes store both strings and the
    // empty one that ends the list.
    SetRaw(key, "multi", REG_MULTI_SZ, "one\0two\0", 9);
    // 14 characters plus the NUL make 15 bytes, stored unexpanded as REG_EXPAND_SZ.
    SetRaw(key, "expand", REG_EXPAND_SZ, "%SystemRoot%\\x", 15);

    // Buffer sizes around the 6 stored bytes of "hello": larger, exact, one byte short, zero, and
    // NULL data for a query that asks only for the size.
    QueryCase("reg.query.sz.large", key, "sz", 10);
    QueryCase("reg.query.sz.exact", key, "sz", 6);
    QueryCase("reg.query.sz.one_short", key, "sz", 5);
    QueryCase("reg.query.sz.zero", key, "sz", 0);
    QueryCase("reg.query.sz.null_data", key, "sz", -1);
    // The value name in a different letter case from the one it was stored with.
    QueryCase("reg.query.sz.other_case_name", key, "SZ", 10);
    // nonul holds 3 bytes with no NUL. The large buffer shows whether a NUL is added where there
    // is room.
    QueryCase("reg.query.nonul.large", key, "nonul", 10);
    QueryCase("reg.query.nonul.exact", key, "nonul", 3);
    QueryCase("reg.query.nonul.null_data", key, "nonul", -1);
    // cut holds "abc" with no NUL even in the source bytes, because only 3 of the literal's bytes
    // were stored.
    QueryCase("reg.query.cut.large", key, "cut", 10);
    QueryCase("reg.query.cut.exact", key, "cut", 3);
    // empty was stored with zero bytes.
    QueryCase("reg.query.empty.large", key, "empty", 4);
    QueryCase("reg.query.empty.null_data", key, "empty", -1);
    QueryCase("reg.query.dword.exact", key, "dw", 4);
    // Buffers shorter than the fixed 4-byte DWORD and the 3-byte binary value.
    QueryCase("reg.query.dword.short", key, "dw", 2);
    QueryCase("reg.query.binary", key, "bin", 4);
    QueryCase("reg.query.binary.short", key, "bin", 2);
    QueryCase("reg.query.multi", key, "multi", 12);
    QueryCase("reg.query.expand", key, "expand", 20);
    QueryCase("reg.query.missing.large", key, "absent", 10);
    QueryCase("reg.query.missing.null_data", key, "absent", -1);
    // A null name and an empty name both address the default value, which is never set on this
    // key.
    QueryCase("reg.query.default_missing", key, nullptr, 10);
    QueryCase("reg.query.default_missing_empty_name", key, "", 10);
    // Both the data pointer and the size pointer are NULL.
    QueryCase("reg.query.null_data_null_size", key, "sz", -1, false);

    BYTE data[8];
    memset(data, kFill, sizeof data);
    // A non-null reserved pointer, pointing at zero, where every other query passes NULL. The
    // whole 8-byte buffer is then shown.
    DWORD reserved = 0;
    DWORD size = sizeof data;
    DWORD type = kPoison;
    LSTATUS code = RegQueryValueExA(key, "sz", &reserved, &type, data, &size);
    Line("reg.query.reserved_pointer", "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         D(size).c_str(), Escape(data, sizeof data).c_str());
    Close(key);
}

void WideQueryCases()
{
    // A key whose values are set through the ANSI calls and read only through RegQueryValueExW.
    HKEY key = Create("Wide");
    SetSz(key, "sz", "hello");
    SetRaw(key, "cut", REG_SZ, "abcd", 3);
    SetSz(key, "latin", "caf\xe9");
    SetSz(key, "euro", "\x80");
    SetRaw(key, "multi", REG_MULTI_SZ, "a\0b\0", 5);
    DWORD number = 0x01020304;
    SetRaw(key, "dw", REG_DWORD, &number, 4);
    WideQueryCase("reg.queryw.sz.large", key, "sz", 16);
    // 4 bytes is short of the 12 bytes that "hello" and its NUL take in UTF-16.
    WideQueryCase("reg.queryw.sz.short", key, "sz", 4);
    WideQueryCase("reg.queryw.sz.null_data", key, "sz", -1);
    WideQueryCase("reg.queryw.cut", key, "cut", 10);
    // "caf" plus one byte above ASCII plus the NUL make 5 characters, 10 bytes in UTF-16, so 12
    // leaves one spare code unit.
    WideQueryCase("reg.queryw.latin", key, "latin", 12);
    WideQueryCase("reg.queryw.euro", key, "euro", 6);
    // "a\0b\0" with the literal's implicit NUL is 5 bytes, 10 once widened, inside the 12-byte
    // buffer.
    WideQueryCase("reg.queryw.multi", key, "multi", 12);
    // A non-string type read through the wide call, to compare with the ANSI dword case.
    WideQueryCase("reg.queryw.dword", key, "dw", 4);
    WideQueryCase("reg.queryw.missing", key, "absent", 4);
    Close(key);
}

void EnumKeyCases()
{
    // Created out of order; names chosen around the upper-case letters and the
    // punctuation between 'Z' and 'a'.
    const char* names[] = {"beta", "Alpha", "zeta", "_under", "[bracket", "^caret", "Mid", "a1", "B2"};
    // Each name becomes a subkey of Keys. SubkeyList then shows the order the enumeration gives
    // back, whatever the creation order was.
    for (const char* name : names)
        Close(Create((std::string("Keys\\") + name).c_str()));
    // The Keys handle stays open until the end of the function.
    HKEY keys = Create("Keys");
    Line("reg.enumkey.order", "%s", SubkeyList(keys).c_str());

    HKEY key = Create("EnumKey");
    // All three names are four letters, so the one at index 0 needs 5 bytes with its NUL. The
    // sizes 0, 3, 4, 5 and 64 straddle that: 4 is one short of the NUL, and 5 fits exactly.
    Close(Create("EnumKey\\Abcd"));
    Close(Create("EnumKey\\Efgh"));
    Close(Create("EnumKey\\Ijkl"));
    for (DWORD size : {0u, 3u, 4u, 5u, 64u}) {
        char name[8];
        memset(name, kFill, sizeof name);
        DWORD nameSize = size;
        FILETIME written{kPoison, kPoison};
        LSTATUS code = RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, &written);
        std::string caseName = "reg.enumkey.namesize_" + std::to_string(size);
        Line(caseName.c_str(), "rc=%d namesize=%s name=%s", static_cast<int>(code), D(nameSize).c_str(),
             Escape(name, size < sizeof name ? size + 1 : sizeof name).c_str());
    }
    {
        char name[16];
        memset(name, kFill, sizeof name);
        DWORD nameSize = sizeof name;
        // Index 3 is one past the last of the three subkeys. Only the first 4 bytes are shown, to
        // see whether anything was written.
        LSTATUS code = RegEnumKeyExA(key, 3, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.end", "rc=%d namesize=%s name=%s", static_cast<int>(code), D(nameSize).c_str(),
             Escape(name, 4).c_str());
        nameSize = sizeof name;
        // An index far past the end, to compare its code and size with the index just past the
        // end.
        code = RegEnumKeyExA(key, 100, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.far_past_end", "rc=%d namesize=%s", static_cast<int>(code), D(nameSize).c_str());
    }
    // Deleting the subkey at index 0 moves the next one there.
    {
        char name[16];
        DWORD nameSize = sizeof name;
        // The name at index 0 is read and then deleted by that name relative to the open handle.
        // The read's result is not checked.
        RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        LSTATUS deleted = SHDeleteKeyA(key, name);
        nameSize = sizeof name;
        memset(name, kFill, sizeof name);
        // Refilled before the second read, so a stale name from the first read cannot pass as the
        // new one.
        LSTATUS code = RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.delete_at_index", "delete=%d rc=%d name=%s then=%s", static_cast<int>(deleted),
             static_cast<int>(code), code == ERROR_SUCCESS ? name : "-", SubkeyList(key).c_str());
    }
    Close(key);
    Close(keys);
}

void EnumValueCases()
{
    // The rows below are sized for "Alpha": 5 letters, 6 with its NUL, and "alphadata" is 10 bytes
    // with its NUL. They read as exact only when index 1 holds Alpha in the order the enumeration
    // returns.
    HKEY key = Create("EnumValue");
    SetSz(key, "zulu", "z");
    SetSz(key, "Alpha", "alphadata");
    SetSz(key, "mike", "m");
    SetSz(key, "_under", "u");
    SetSz(key, "Bravo", "b");
    Line("reg.enumvalue.order", "%s", ValueList(key).c_str());

    // One enumeration call per row, giving the index and the name and data sizes it is passed.
    struct Row {
        const char* name;
        DWORD index;
        DWORD nameSize;
        int dataSize;  // -1: data NULL
    } rows[] = {
        {"reg.enumvalue.fits", 1, 16, 16},
        {"reg.enumvalue.name_exact_length", 1, 5, 16},
        {"reg.enumvalue.name_with_nul", 1, 6, 16},
        {"reg.enumvalue.name_zero", 1, 0, 16},
        {"reg.enumvalue.data_short", 1, 16, 4},
        {"reg.enumvalue.data_exact", 1, 16, 10},
        {"reg.enumvalue.data_null", 1, 16, -1},
        {"reg.enumvalue.both_short", 1, 2, 2},
        {"reg.enumvalue.end", 5, 16, 16},
    };
    for (const Row& row : rows) {
        char name[24];
        BYTE data[24];
        memset(name, kFill, sizeof name);
        memset(data, kFill, sizeof data);
        DWORD nameSize = row.nameSize;
        DWORD type = kPoison;
        // A row with dataSize -1 passes NULL data and seeds the size with kPoison, as QueryCase
        // does.
        DWORD dataSize = row.dataSize < 0 ? kPoison : static_cast<DWORD>(row.dataSize);
        LSTATUS code = RegEnumValueA(key, row.index, name, &nameSize, nullptr, &type,
                                     row.dataSize < 0 ? nullptr : data, &dataSize);
        // Shows one byte past the name size given, capped at 24. For example, name size 5 shows 6
        // bytes.
        size_t nameShown = row.nameSize + 1 < sizeof name ? row.nameSize + 1 : sizeof name;
        // Shows one byte past the data size given, so 16 shows 17 bytes and NULL data shows none.
        size_t dataShown = row.dataSize < 0 ? 0 : static_cast<size_t>(row.dataSize) + 1;
        Line(row.name, "rc=%d namesize=%s name=%s type=%s datasize=%s data=%s", static_cast<int>(code),
             D(nameSize).c_str(), Escape(name, nameShown).c_str(), D(type).c_str(), D(dataSize).c_str(),
             Escape(data, dataShown).c_str());
    }
    // Deleting the value at index 1 moves the next one there, whatever the order is.
    {
        char name[16];
        DWORD nameSize = sizeof name;
        // Reads the name at index 1, deletes it by that name, then reads index 1 again. The first
        // read's result is not checked.
        RegEnumValueA(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        std::string before = name;
        LSTATUS deleted = RegDeleteValueA(key, name);
        char after[16];
        nameSize = sizeof after;
        LSTATUS code = RegEnumValueA(key, 1, after, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumvalue.delete_at_index", "deleted=%s rc=%d delete=%d index1=%s", before.c_str(),
             static_cast<int>(deleted), static_cast<int>(code), code == ERROR_SUCCESS ? after : "-");
        Line("reg.enumvalue.after_delete", "%s", ValueList(key).c_str());
    }
    Close(key);
}

void DeleteValueCases()
{
    // The empty name makes this the key's default value.
    HKEY key = Create("DeleteValue");
    SetSz(key, "one", "1");
    SetSz(key, "Two", "2");
    SetSz(key, "", "default");
    Line("reg.deletevalue.existing", "rc=%d", static_cast<int>(RegDeleteValueA(key, "one")));
    Line("reg.deletevalue.again", "rc=%d", static_cast<int>(RegDeleteValueA(key, "one")));
    // The value was stored as "Two" and is deleted as "TWO".
    Line("reg.deletevalue.other_case", "rc=%d", static_cast<int>(RegDeleteValueA(key, "TWO")));
    // The null name and then the empty name both target the default value, so the second call
    // finds it already deleted if the first succeeded.
    Line("reg.deletevalue.default_null", "rc=%d", static_cast<int>(RegDeleteValueA(key, nullptr)));
    Line("reg.deletevalue.default_again", "rc=%d", static_cast<int>(RegDeleteValueA(key, "")));
    Line("reg.deletevalue.never_existed", "rc=%d", static_cast<int>(RegDeleteValueA(key, "absent")));
    // Lists whatever values are left after all the deletes above.
    Line("reg.deletevalue.left", "%s", ValueList(key).c_str());
    Close(key);
}

void DeleteKeyCases()
{
    // Tree\A gets two branches, one three levels deep, plus a value, so the delete must remove a
    // populated tree.
    Close(Create("Tree\\A\\B\\C"));
    Close(Create("Tree\\A\\D"));
    HKEY values = Create("Tree\\A");
    SetSz(values, "v", "x");
    Close(values);
    Line("reg.shdelete.tree", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str())));
    // Expected gone, while its parent Tree is still there.
    Close(OpenCase("reg.shdelete.tree_gone", HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str()));
    Close(OpenCase("reg.shdelete.parent_kept", HKEY_LOCAL_MACHINE, Sub("Tree").c_str()));
    // The same delete repeated now that A is gone, then a path whose parent never existed.
    Line("reg.shdelete.missing", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str())));
    Line("reg.shdelete.missing_parent",
         "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("NoSuch\\Child").c_str())));
    Close(Create("Tree\\Other"));
    // A hard-coded path in different letter case, ending in a backslash.
    Line("reg.shdelete.other_case_trailing_backslash", "rc=%d",
         static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\pellsweepprobe\\TREE\\OTHER\\")));
    // SHDeleteKeyA is given a name relative to an open handle that is not a root, and the subkeys
    // left under that handle are then listed.
    HKEY tree = Create("Tree");
    Close(Create("Tree\\Rel\\Deep"));
    Line("reg.shdelete.relative", "rc=%d then=%s", static_cast<int>(SHDeleteKeyA(tree, "Rel")),
         SubkeyList(tree).c_str());
    Close(tree);
}

void MultiStringCases()
{
    HKEY key = Create("Multi");
    // Each row rewrites the one value "m" and reads it back into 16 bytes, showing the first 10.
    // "a\0bb\0" is 6 bytes with the literal's own NUL, so size 6 keeps the closing empty string, 5
    // drops it, and 4 of "a\0bb" drops every trailing NUL.
    struct Row {
        const char* name;
        const char* bytes;
        DWORD size;
    } rows[] = {
        {"reg.multi.two_entries", "a\0bb\0", 6},
        {"reg.multi.no_final_nul", "a\0bb\0", 5},
        {"reg.multi.no_nul_at_all", "a\0bb", 4},
        {"reg.multi.empty_list", "\0", 1},
        {"reg.multi.empty_entry_inside", "a\0\0b\0", 6},
        {"reg.multi.zero_bytes", "", 0},
    };
    for (const Row& row : rows) {
        // The set result is reported, because some of these byte layouts may be refused.
        LSTATUS set = RegSetValueExA(key, "m", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(row.bytes), row.size);
        BYTE data[16];
        memset(data, kFill, sizeof data);
        DWORD size = sizeof data;
        DWORD type = kPoison;
        LSTATUS code = RegQueryValueExA(key, "m", nullptr, &type, data, &size);
        Line(row.name, "set=%d rc=%d type=%s size=%s data=%s", static_cast<int>(set), static_cast<int>(code),
             D(type).c_str(), D(size).c_str(), Escape(data, 10).c_str());
    }
    Close(key);
}

void DeletedKeyCases()
{
    // Doomed has a child subkey and a value. Both Doomed and Doomed\Child are held open while the
    // tree is deleted by path from the machine root.
    Close(Create("Doomed\\Child"));
    HKEY doomed = Create("Doomed");
    SetSz(doomed, "v", "x");
    HKEY child = Create("Doomed\\Child");
    LSTATUS deleted = SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Doomed").c_str());
    Line("reg.deleted.shdelete", "rc=%d", static_cast<int>(deleted));

    BYTE data[8];
    DWORD size = sizeof data;
    DWORD type = kPoison;
    memset(data, kFill, sizeof data);
    // Each call from here on goes through the handle to the deleted key, and its code is reported.
    LSTATUS code = RegQueryValueExA(doomed, "v", nullptr, &type, data, &size);
    Line("reg.deleted.query", "rc=%d type=%s size=%s", static_cast<int>(code), D(type).c_str(), D(size).c_str());
    char name[16];
    DWORD nameSize = sizeof name;
    code = RegEnumKeyExA(doomed, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    Line("reg.deleted.enumkey", "rc=%d namesize=%s", static_cast<int>(code), D(nameSize).c_str());
    nameSize = sizeof name;
    code = RegEnumValueA(doomed, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    Line("reg.deleted.enumvalue", "rc=%d namesize=%s", static_cast<int>(code), D(nameSize).c_str());
    code = RegSetValueExA(doomed, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2);
    Line("reg.deleted.setvalue", "rc=%d", static_cast<int>(code));
    Line("reg.deleted.deletevalue", "rc=%d", static_cast<int>(RegDeleteValueA(doomed, "v")));
    // Opening and creating below the deleted key through its handle. A created key is closed only
    // on success.
    Close(OpenCase("reg.deleted.open_below", doomed, "Child"));
    HKEY created = kPoisonKey;
    code = RegCreateKeyExA(doomed, "New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                           nullptr);
    Line("reg.deleted.create_below", "rc=%d", static_cast<int>(code));
    if (code == ERROR_SUCCESS)
        Close(created);
    // Data, type and size are all NULL, so this asks only whether the value can be looked up
    // through the child's handle.
    code = RegQueryValueExA(child, "v", nullptr, nullptr, nullptr, nullptr);
    Line("reg.deleted.child_handle", "rc=%d", static_cast<int>(code));
    // RegCloseKey is called directly, not through Close, so its own return code is reported.
    Line("reg.deleted.close", "rc=%d", static_cast<int>(RegCloseKey(doomed)));
    Line("reg.deleted.close_child", "rc=%d", static_cast<int>(RegCloseKey(child)));
    // Reopens by path once both handles are closed.
    Close(OpenCase("reg.deleted.reopen", HKEY_LOCAL_MACHINE, Sub("Doomed").c_str()));
}

void RegistryCleanup()
{
    // Removes the whole scratch tree, whatever the cases left in it.
    LSTATUS removed = SHDeleteKeyA(HKEY_LOCAL_MACHINE, kScratch);
    Line("cleanup.registry", "rc=%d", static_cast<int>(removed));
}

}  // namespace probe
