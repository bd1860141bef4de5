// Conformance probe: the calls winsim stands in for (registry, files, registry
// security and privileges, services, processes, the setup API, COM and WMI), each
// made with a poisoned last error and poisoned out-parameters, one line per case.
// Built with MinGW and run under Wine, and built natively against winsim; the two
// outputs are compared line by line (tests/conformance/compare_probe.py) and
// every difference must be listed in divergences.txt.
//
// Output, one line per case: "<case> <what the call returned and left behind>".
// "err=" is the last error, shown for the calls that report through it (never
// after a Reg* call, which returns its code). Buffers show their bytes: '.' is a
// poisoned byte the call did not touch, "\0" a NUL, "\xNN" anything else.
// The probe builds its own state under HKLM\SOFTWARE\PellsweepProbe and C:\probe
// and removes both at the end; it starts itself once more ("child") to have a
// process to open, wait for and end. The services it reads are those every fresh
// Wine prefix has; natively main() gives the simulated machine the same.
#include "platform/win32.h"
#ifndef _WIN32
#include "winsim/machine.h"
#endif

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const DWORD kPoison = 0xdeadbeef;
const BYTE kFill = 0xcc;
HKEY const kPoisonKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5a5a5a50));
void* const kPoisonPointer = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0x5a5a5a50));
const char kScratch[] = "SOFTWARE\\PellsweepProbe";
const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPending[] = "PendingFileRenameOperations";

int g_cases = 0;

// stdout, not printf: natively printf is the simulated machine's console.
void Line(const char* name, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fputs(name, stdout);
    fputs(" ", stdout);
    fputs(text, stdout);
    fputs("\n", stdout);
    g_cases++;
}

std::string Escape(const void* bytes, size_t size)
{
    std::string out;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    for (size_t i = 0; i < size; i++) {
        BYTE c = p[i];
        char hex[8];
        if (c == kFill) {
            out += '.';
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '.' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c > 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// A DWORD out-parameter: its value, or "untouched" when the call left the poison.
std::string D(DWORD value)
{
    if (value == kPoison)
        return "untouched";
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return text;
}

std::string Hex(DWORD value)
{
    if (value == kPoison)
        return "untouched";
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

unsigned Err()
{
    return static_cast<unsigned>(GetLastError());
}

// ---------------------------------------------------------------- registry helpers

std::string Sub(const char* rest)
{
    return std::string(kScratch) + (*rest ? "\\" : "") + rest;
}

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
    if (key)
        RegCloseKey(key);
}

void SetRaw(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

void SetSz(HKEY key, const char* name, const char* text)
{
    SetRaw(key, name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
}

// Opens kScratch\rest and reports the outcome; the handle comes back for later cases.
HKEY OpenCase(const char* name, HKEY root, const char* subKey)
{
    HKEY key = kPoisonKey;
    LSTATUS code = RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key);
    const char* handle = key == kPoisonKey ? "untouched" : key ? "set" : "null";
    Line(name, "rc=%d handle=%s", static_cast<int>(code), handle);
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
    for (; index < 64; index++) {
        char name[256];
        DWORD size = sizeof name;
        code = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (code != ERROR_SUCCESS)
            break;
        names += std::string(index ? "," : "") + name;
    }
    return "[" + names + "] end=" + std::to_string(code);
}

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
    memset(data, kFill, sizeof data);
    DWORD type = kPoison;
    DWORD size = bufferSize < 0 ? kPoison : static_cast<DWORD>(bufferSize);
    LSTATUS code = RegQueryValueExA(key, valueName, nullptr, &type, bufferSize < 0 ? nullptr : data,
                                    passSize ? &size : nullptr);
    size_t shown = bufferSize < 0 ? 0 : static_cast<size_t>(bufferSize) + 2;
    Line(name, "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         passSize ? D(size).c_str() : "none", Escape(data, shown).c_str());
}

// ---------------------------------------------------------------- file helpers

bool MakeFile(const std::string& path, const char* content = "x")
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    fputs(content, file);
    fclose(file);
    return true;
}

std::string Attr(const std::string& path)
{
    SetLastError(kPoison);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        char text[32];
        snprintf(text, sizeof text, "missing(%u)", Err());
        return text;
    }
    return Hex(attributes);
}

// Removes a tree the probe made, whatever attributes it was left with.
void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

struct Listing {
    HANDLE first = INVALID_HANDLE_VALUE;
    unsigned firstError = 0;
    std::vector<std::string> names;
    std::vector<DWORD> attributes;
    unsigned endError = 0;
    bool poisonKept = true;  // a failed call left the find data alone
};

Listing List(const std::string& pattern)
{
    Listing listing;
    WIN32_FIND_DATAA data;
    memset(&data, kFill, sizeof data);
    SetLastError(kPoison);
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    listing.first = find;
    if (find == INVALID_HANDLE_VALUE) {
        listing.firstError = Err();
        listing.poisonKept = static_cast<BYTE>(data.cFileName[0]) == kFill;
        return listing;
    }
    do {
        listing.names.push_back(data.cFileName);
        listing.attributes.push_back(data.dwFileAttributes);
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileA(find, &data));
    listing.endError = Err();
    listing.poisonKept = static_cast<BYTE>(data.cFileName[0]) == kFill;
    FindClose(find);
    return listing;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The names found, sorted by upper-cased name so that the host's directory order does not show.
std::string SortedNames(const Listing& listing)
{
    std::vector<std::string> names = listing.names;
    for (size_t i = 1; i < names.size(); i++) {
        for (size_t j = i; j > 0 && Upper(names[j]) < Upper(names[j - 1]); j--)
            names[j].swap(names[j - 1]);
    }
    std::string out;
    for (size_t i = 0; i < names.size(); i++)
        out += (i ? "," : "") + names[i];
    return out;
}

void FindCase(const char* name, const std::string& pattern)
{
    Listing listing = List(pattern);
    if (listing.first == INVALID_HANDLE_VALUE) {
        Line(name, "handle=invalid err=%u data=%s", listing.firstError, listing.poisonKept ? "untouched" : "written");
        return;
    }
    Line(name, "names=[%s] end=%u data=%s", SortedNames(listing).c_str(), listing.endError,
         listing.poisonKept ? "untouched" : "written");
}

// A file call's result and last error, taken at once so that later calls cannot touch them.
struct Outcome {
    BOOL result;
    unsigned error;
};

Outcome Took(BOOL result)
{
    return Outcome{result, Err()};
}

void BoolCase(const char* name, Outcome outcome, const std::string& after)
{
    BOOL result = outcome.result;
    unsigned error = outcome.error;
    Line(name, "ret=%d err=%s then=%s", result ? 1 : 0, error == kPoison ? "untouched" : std::to_string(error).c_str(),
         after.c_str());
}

// ================================================================ registry cases

void RegistrySetup()
{
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kScratch);

    HKEY key = kPoisonKey;
    DWORD disposition = kPoison;
    LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kScratch, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                   nullptr, &key, &disposition);
    Line("reg.create.new", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
    key = kPoisonKey;
    disposition = kPoison;
    code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\PELLSWEEPPROBE", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("reg.create.existing", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
    key = kPoisonKey;
    disposition = kPoison;
    code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, Sub("Made\\In\\One").c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("reg.create.nested", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(key);
}

void OpenCases()
{
    Close(Create("Alpha\\Inner"));
    Close(OpenCase("reg.open.exact", HKEY_LOCAL_MACHINE, Sub("Alpha\\Inner").c_str()));
    Close(OpenCase("reg.open.other_case", HKEY_LOCAL_MACHINE, "software\\pellsweepprobe\\ALPHA\\inner"));
    Close(OpenCase("reg.open.trailing_backslash", HKEY_LOCAL_MACHINE, Sub("Alpha\\").c_str()));
    Close(OpenCase("reg.open.trailing_backslashes", HKEY_LOCAL_MACHINE, Sub("Alpha\\\\\\").c_str()));
    Close(OpenCase("reg.open.doubled_backslash", HKEY_LOCAL_MACHINE, "SOFTWARE\\\\PellsweepProbe\\\\Alpha"));
    Close(OpenCase("reg.open.leading_backslash", HKEY_LOCAL_MACHINE, ("\\" + Sub("Alpha")).c_str()));
    Close(OpenCase("reg.open.missing_leaf", HKEY_LOCAL_MACHINE, Sub("Nope").c_str()));
    Close(OpenCase("reg.open.missing_middle", HKEY_LOCAL_MACHINE, Sub("Nope\\Inner").c_str()));
    Close(OpenCase("reg.open.missing_root_part", HKEY_LOCAL_MACHINE, "SOFTWAREX\\PellsweepProbe"));
    HKEY probe = OpenCase("reg.open.scratch", HKEY_LOCAL_MACHINE, kScratch);
    Close(OpenCase("reg.open.relative", probe, "Alpha\\Inner"));
    Close(OpenCase("reg.open.empty_subkey", probe, ""));
    Close(OpenCase("reg.open.null_subkey", probe, nullptr));
    Close(OpenCase("reg.open.relative_leading_backslash", probe, "\\Alpha"));
    Close(OpenCase("reg.open.dot_part", probe, "Alpha\\.\\Inner"));
    Close(OpenCase("reg.open.space_part", probe, "Alpha \\Inner"));
    Close(probe);

    // Non-ASCII letters: created with a small e acute, opened with the capital.
    Close(Create("Caf\xe9"));
    Close(OpenCase("reg.open.accent_other_case", HKEY_LOCAL_MACHINE, Sub("CAF\xc9").c_str()));
    Close(OpenCase("reg.open.accent_same_case", HKEY_LOCAL_MACHINE, Sub("caf\xe9").c_str()));
}

void QueryCases()
{
    HKEY key = Create("Values");
    SetSz(key, "sz", "hello");                    // 6 bytes with the NUL
    SetRaw(key, "nonul", REG_SZ, "abc", 3);       // the count leaves out the NUL that follows
    SetRaw(key, "cut", REG_SZ, "abcd", 3);        // a string cut short: no NUL within or after
    SetRaw(key, "empty", REG_SZ, "", 0);          // no bytes at all
    DWORD number = 0x01020304;
    SetRaw(key, "dw", REG_DWORD, &number, 4);
    SetRaw(key, "bin", REG_BINARY, "\x01\x00\x02", 3);
    SetRaw(key, "multi", REG_MULTI_SZ, "one\0two\0", 9);
    SetRaw(key, "expand", REG_EXPAND_SZ, "%SystemRoot%\\x", 15);

    QueryCase("reg.query.sz.large", key, "sz", 10);
    QueryCase("reg.query.sz.exact", key, "sz", 6);
    QueryCase("reg.query.sz.one_short", key, "sz", 5);
    QueryCase("reg.query.sz.zero", key, "sz", 0);
    QueryCase("reg.query.sz.null_data", key, "sz", -1);
    QueryCase("reg.query.sz.other_case_name", key, "SZ", 10);
    QueryCase("reg.query.nonul.large", key, "nonul", 10);
    QueryCase("reg.query.nonul.exact", key, "nonul", 3);
    QueryCase("reg.query.nonul.null_data", key, "nonul", -1);
    QueryCase("reg.query.cut.large", key, "cut", 10);
    QueryCase("reg.query.cut.exact", key, "cut", 3);
    QueryCase("reg.query.empty.large", key, "empty", 4);
    QueryCase("reg.query.empty.null_data", key, "empty", -1);
    QueryCase("reg.query.dword.exact", key, "dw", 4);
    QueryCase("reg.query.dword.short", key, "dw", 2);
    QueryCase("reg.query.binary", key, "bin", 4);
    QueryCase("reg.query.binary.short", key, "bin", 2);
    QueryCase("reg.query.multi", key, "multi", 12);
    QueryCase("reg.query.expand", key, "expand", 20);
    QueryCase("reg.query.missing.large", key, "absent", 10);
    QueryCase("reg.query.missing.null_data", key, "absent", -1);
    QueryCase("reg.query.default_missing", key, nullptr, 10);
    QueryCase("reg.query.default_missing_empty_name", key, "", 10);
    QueryCase("reg.query.null_data_null_size", key, "sz", -1, false);

    BYTE data[8];
    memset(data, kFill, sizeof data);
    DWORD reserved = 0;
    DWORD size = sizeof data;
    DWORD type = kPoison;
    LSTATUS code = RegQueryValueExA(key, "sz", &reserved, &type, data, &size);
    Line("reg.query.reserved_pointer", "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         D(size).c_str(), Escape(data, sizeof data).c_str());
    Close(key);
}

// The wide read of values set through the ANSI calls: strings come back in UTF-16,
// characters of the code page above ASCII included.
void WideQueryCase(const char* name, HKEY key, const char* valueName, int bufferSize)
{
    std::vector<WCHAR> wide;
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

void WideQueryCases()
{
    HKEY key = Create("Wide");
    SetSz(key, "sz", "hello");
    SetRaw(key, "cut", REG_SZ, "abcd", 3);
    SetSz(key, "latin", "caf\xe9");
    SetSz(key, "euro", "\x80");
    SetRaw(key, "multi", REG_MULTI_SZ, "a\0b\0", 5);
    DWORD number = 0x01020304;
    SetRaw(key, "dw", REG_DWORD, &number, 4);
    WideQueryCase("reg.queryw.sz.large", key, "sz", 16);
    WideQueryCase("reg.queryw.sz.short", key, "sz", 4);
    WideQueryCase("reg.queryw.sz.null_data", key, "sz", -1);
    WideQueryCase("reg.queryw.cut", key, "cut", 10);
    WideQueryCase("reg.queryw.latin", key, "latin", 12);
    WideQueryCase("reg.queryw.euro", key, "euro", 6);
    WideQueryCase("reg.queryw.multi", key, "multi", 12);
    WideQueryCase("reg.queryw.dword", key, "dw", 4);
    WideQueryCase("reg.queryw.missing", key, "absent", 4);
    Close(key);
}

void EnumKeyCases()
{
    // Created out of order; names chosen around the upper-case letters and the
    // punctuation between 'Z' and 'a'.
    const char* names[] = {"beta", "Alpha", "zeta", "_under", "[bracket", "^caret", "Mid", "a1", "B2"};
    for (const char* name : names)
        Close(Create((std::string("Keys\\") + name).c_str()));
    HKEY keys = Create("Keys");
    Line("reg.enumkey.order", "%s", SubkeyList(keys).c_str());

    HKEY key = Create("EnumKey");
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
        LSTATUS code = RegEnumKeyExA(key, 3, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.end", "rc=%d namesize=%s name=%s", static_cast<int>(code), D(nameSize).c_str(),
             Escape(name, 4).c_str());
        nameSize = sizeof name;
        code = RegEnumKeyExA(key, 100, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.far_past_end", "rc=%d namesize=%s", static_cast<int>(code), D(nameSize).c_str());
    }
    // Deleting the subkey at index 0 moves the next one there.
    {
        char name[16];
        DWORD nameSize = sizeof name;
        RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        LSTATUS deleted = SHDeleteKeyA(key, name);
        nameSize = sizeof name;
        memset(name, kFill, sizeof name);
        LSTATUS code = RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        Line("reg.enumkey.delete_at_index", "delete=%d rc=%d name=%s then=%s", static_cast<int>(deleted),
             static_cast<int>(code), code == ERROR_SUCCESS ? name : "-", SubkeyList(key).c_str());
    }
    Close(key);
    Close(keys);
}

void EnumValueCases()
{
    HKEY key = Create("EnumValue");
    SetSz(key, "zulu", "z");
    SetSz(key, "Alpha", "alphadata");
    SetSz(key, "mike", "m");
    SetSz(key, "_under", "u");
    SetSz(key, "Bravo", "b");
    Line("reg.enumvalue.order", "%s", ValueList(key).c_str());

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
        DWORD dataSize = row.dataSize < 0 ? kPoison : static_cast<DWORD>(row.dataSize);
        LSTATUS code = RegEnumValueA(key, row.index, name, &nameSize, nullptr, &type,
                                     row.dataSize < 0 ? nullptr : data, &dataSize);
        size_t nameShown = row.nameSize + 1 < sizeof name ? row.nameSize + 1 : sizeof name;
        size_t dataShown = row.dataSize < 0 ? 0 : static_cast<size_t>(row.dataSize) + 1;
        Line(row.name, "rc=%d namesize=%s name=%s type=%s datasize=%s data=%s", static_cast<int>(code),
             D(nameSize).c_str(), Escape(name, nameShown).c_str(), D(type).c_str(), D(dataSize).c_str(),
             Escape(data, dataShown).c_str());
    }
    // Deleting the value at index 1 moves the next one there, whatever the order is.
    {
        char name[16];
        DWORD nameSize = sizeof name;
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
    HKEY key = Create("DeleteValue");
    SetSz(key, "one", "1");
    SetSz(key, "Two", "2");
    SetSz(key, "", "default");
    Line("reg.deletevalue.existing", "rc=%d", static_cast<int>(RegDeleteValueA(key, "one")));
    Line("reg.deletevalue.again", "rc=%d", static_cast<int>(RegDeleteValueA(key, "one")));
    Line("reg.deletevalue.other_case", "rc=%d", static_cast<int>(RegDeleteValueA(key, "TWO")));
    Line("reg.deletevalue.default_null", "rc=%d", static_cast<int>(RegDeleteValueA(key, nullptr)));
    Line("reg.deletevalue.default_again", "rc=%d", static_cast<int>(RegDeleteValueA(key, "")));
    Line("reg.deletevalue.never_existed", "rc=%d", static_cast<int>(RegDeleteValueA(key, "absent")));
    Line("reg.deletevalue.left", "%s", ValueList(key).c_str());
    Close(key);
}

void DeleteKeyCases()
{
    Close(Create("Tree\\A\\B\\C"));
    Close(Create("Tree\\A\\D"));
    HKEY values = Create("Tree\\A");
    SetSz(values, "v", "x");
    Close(values);
    Line("reg.shdelete.tree", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str())));
    Close(OpenCase("reg.shdelete.tree_gone", HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str()));
    Close(OpenCase("reg.shdelete.parent_kept", HKEY_LOCAL_MACHINE, Sub("Tree").c_str()));
    Line("reg.shdelete.missing", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Tree\\A").c_str())));
    Line("reg.shdelete.missing_parent",
         "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("NoSuch\\Child").c_str())));
    Close(Create("Tree\\Other"));
    Line("reg.shdelete.other_case_trailing_backslash", "rc=%d",
         static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\pellsweepprobe\\TREE\\OTHER\\")));
    HKEY tree = Create("Tree");
    Close(Create("Tree\\Rel\\Deep"));
    Line("reg.shdelete.relative", "rc=%d then=%s", static_cast<int>(SHDeleteKeyA(tree, "Rel")),
         SubkeyList(tree).c_str());
    Close(tree);
}

void MultiStringCases()
{
    HKEY key = Create("Multi");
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

// A name as the A call spells it (bytes escaped) or as the W call gives it (UTF-16 units).
std::string WideUnits(const WCHAR* name, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; i++) {
        char unit[8];
        snprintf(unit, sizeof unit, i ? " %04x" : "%04x", static_cast<unsigned>(name[i]));
        out += unit;
    }
    return out;
}

// Names outside the code page, made with the W calls. The A calls hand them back
// through the code page (a best fit: Ω as O, ｈ as h; else the default character,
// 日本 as ??), and that spelling then names another key or value, or none; the W
// calls hand them back as they are, and find, read and delete them by it.
void NameCases()
{
    HKEY key = Create("Names");
    const WCHAR omega[] = {0x3A9, 'm', 'e', 'g', 'a', 0};
    const WCHAR nihon[] = {0x65E5, 0x672C, 0};
    const WCHAR fullwidth[] = {0xFF48, 0xFF54, 0xFF54, 0xFF50, 0xFF44, 0};
    const WCHAR* const names[] = {omega, nihon, fullwidth};
    DWORD one = 1;
    for (const WCHAR* name : names) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        HKEY sub = nullptr;
        if (RegCreateKeyExW(key, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr) == ERROR_SUCCESS)
            Close(sub);
    }
    std::string a, w;
    for (DWORD index = 0; index < 8; index++) {
        char narrow[64];
        DWORD size = sizeof narrow;
        if (RegEnumValueA(key, index, narrow, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        a += (index ? "," : "") + Escape(narrow, size);
    }
    for (DWORD index = 0; index < 8; index++) {
        WCHAR wide[64];
        DWORD size = 64;
        if (RegEnumValueW(key, index, wide, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        w += (index ? "," : "") + WideUnits(wide, size);
    }
    Line("names.enumvalue.a", "%s", a.c_str());
    Line("names.enumvalue.w", "%s", w.c_str());
    a.clear();
    w.clear();
    for (DWORD index = 0; index < 8; index++) {
        char narrow[64];
        DWORD size = sizeof narrow;
        if (RegEnumKeyExA(key, index, narrow, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        a += (index ? "," : "") + Escape(narrow, size);
    }
    for (DWORD index = 0; index < 8; index++) {
        WCHAR wide[64];
        DWORD size = 64;
        if (RegEnumKeyExW(key, index, wide, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        w += (index ? "," : "") + WideUnits(wide, size);
    }
    Line("names.enumkey.a", "%s", a.c_str());
    Line("names.enumkey.w", "%s", w.c_str());
    HKEY opened = nullptr;
    LSTATUS code = RegOpenKeyExA(key, "Omega", 0, KEY_READ, &opened);
    Line("names.open.a_spelling", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? opened : nullptr);
    code = RegOpenKeyExW(key, omega, 0, KEY_READ, &opened);
    Line("names.open.w", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? opened : nullptr);
    DWORD size = 0;
    Line("names.query.a_spelling", "rc=%d", static_cast<int>(RegQueryValueExA(key, "??", nullptr, nullptr, nullptr, &size)));
    code = RegQueryValueExW(key, nihon, nullptr, nullptr, nullptr, &size);
    Line("names.query.w", "rc=%d size=%u", static_cast<int>(code), static_cast<unsigned>(size));
    Line("names.delete.a_spelling", "rc=%d", static_cast<int>(RegDeleteValueA(key, "httpd")));
    Line("names.delete.w", "rc=%d", static_cast<int>(RegDeleteValueW(key, fullwidth)));
    Line("names.shdelete.a_spelling", "rc=%d", static_cast<int>(SHDeleteKeyA(key, "Omega")));
    code = SHDeleteKeyW(key, omega);
    Line("names.shdelete.w", "rc=%d then=%s", static_cast<int>(code), SubkeyList(key).c_str());
    // A list value in UTF-16: the A read gives the code page's spelling, the W read every character.
    const WCHAR list[] = {0x3A9, 'f', 0, 0x65E5, 0, 0};
    const WCHAR listName[] = {'l', 'i', 's', 't', 0};
    RegSetValueExW(key, listName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
    BYTE data[32];
    memset(data, kFill, sizeof data);
    size = sizeof data;
    code = RegQueryValueExA(key, "list", nullptr, nullptr, data, &size);
    Line("names.multi.a", "rc=%d size=%u data=%s", static_cast<int>(code), static_cast<unsigned>(size),
         Escape(data, size).c_str());
    memset(data, kFill, sizeof data);
    size = sizeof data;
    code = RegQueryValueExW(key, listName, nullptr, nullptr, data, &size);
    Line("names.multi.w", "rc=%d size=%u data=%s", static_cast<int>(code), static_cast<unsigned>(size),
         Escape(data, size).c_str());
    Close(key);
}

// The registry views of 64-bit Windows, as a 64-bit program reaches them: the
// 32-bit view of SOFTWARE below SOFTWARE\Wow6432Node, of the classes below
// SOFTWARE\Classes\Wow6432Node. The probe runs as a 64-bit program on 64-bit Windows.
HKEY ViewOpenCase(const char* name, HKEY root, const char* subKey, REGSAM view)
{
    HKEY key = kPoisonKey;
    LSTATUS code = RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS | view, &key);
    Line(name, "rc=%d handle=%s", static_cast<int>(code), key == kPoisonKey ? "untouched" : key ? "set" : "null");
    if (code == ERROR_SUCCESS)
        return key;
    return nullptr;
}

void ViewCases()
{
    const char* path = "SOFTWARE\\PellsweepProbe\\View";
    HKEY key = kPoisonKey;
    DWORD disposition = kPoison;
    LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, &disposition);
    Line("view.create_32", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);
    Close(ViewOpenCase("view.open_32", HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
    Close(ViewOpenCase("view.open_64", HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
    Close(ViewOpenCase("view.open_wow6432node_path", HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Wow6432Node\\PellsweepProbe\\View", 0));
    HKEY software = ViewOpenCase("view.open_software_32", HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_WOW64_32KEY);
    if (software)
        Close(ViewOpenCase("view.open_below_software_32", software, "PellsweepProbe\\View", 0));
    Close(software);

    code = RegCreateKeyExA(HKEY_CLASSES_ROOT, "PellsweepProbeClass", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    Line("view.create_class_32", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? key : nullptr);
    Close(ViewOpenCase("view.open_class_in_classes_wow6432node", HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Classes\\Wow6432Node\\PellsweepProbeClass", 0));
    Close(ViewOpenCase("view.open_class_64", HKEY_CLASSES_ROOT, "PellsweepProbeClass", KEY_WOW64_64KEY));

    Line("view.deletekeyex_with_subkey", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PellsweepProbe", KEY_WOW64_32KEY, 0)));
    Line("view.deletekeyex_64_missing", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0)));
    Line("view.deletekeyex_32", "rc=%d", static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0)));
    Close(ViewOpenCase("view.deletekeyex_32_gone", HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
    Line("view.deletekeyex_32_again", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0)));
    Line("view.cleanup", "rc=%d rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PellsweepProbe", KEY_WOW64_32KEY, 0)),
         static_cast<int>(RegDeleteKeyExA(HKEY_CLASSES_ROOT, "PellsweepProbeClass", KEY_WOW64_32KEY, 0)));
}

// Whether two open keys are one key: the system names each by its own place.
bool SameKey(HKEY a, HKEY b)
{
    std::vector<ULONG> first(4096), second(4096);
    ULONG length = 0;
    if (NtQueryObject(a, ObjectNameInformation, first.data(), static_cast<ULONG>(first.size() * sizeof(ULONG)),
                      &length) < 0 ||
        NtQueryObject(b, ObjectNameInformation, second.data(), static_cast<ULONG>(second.size() * sizeof(ULONG)),
                      &length) < 0)
        return false;
    const UNICODE_STRING& x = reinterpret_cast<OBJECT_NAME_INFORMATION*>(first.data())->Name;
    const UNICODE_STRING& y = reinterpret_cast<OBJECT_NAME_INFORMATION*>(second.data())->Name;
    return x.Length == y.Length && memcmp(x.Buffer, y.Buffer, x.Length) == 0;
}

// A key made in the 64-bit view, then opened in both: a key the views share is one
// key (AppID, App Paths); a redirected one (CLSID) is not there in the 32-bit view.
void SharedViewCase(const char* name, HKEY root, const char* path)
{
    HKEY made = nullptr;
    LSTATUS created = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &made, nullptr);
    Close(created == ERROR_SUCCESS ? made : nullptr);
    HKEY key64 = nullptr;
    HKEY key32 = nullptr;
    LSTATUS open64 = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key64);
    LSTATUS open32 = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_32KEY, &key32);
    bool same = open64 == ERROR_SUCCESS && open32 == ERROR_SUCCESS && SameKey(key64, key32);
    Line(name, "create=%d open64=%d open32=%d same_key=%s", static_cast<int>(created), static_cast<int>(open64),
         static_cast<int>(open32), same ? "yes" : "no");
    Close(open64 == ERROR_SUCCESS ? key64 : nullptr);
    Close(open32 == ERROR_SUCCESS ? key32 : nullptr);
    RegDeleteKeyExA(root, path, KEY_WOW64_64KEY, 0);
}

void SharedViewCases()
{
    SharedViewCase("view.shared.appid", HKEY_CLASSES_ROOT, "AppID\\PellsweepProbe");
    SharedViewCase("view.shared.app_paths", HKEY_LOCAL_MACHINE,
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PellsweepProbe.exe");
    SharedViewCase("view.redirected.clsid", HKEY_CLASSES_ROOT, "CLSID\\PellsweepProbe");
}

void DeletedKeyCases()
{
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
    Close(OpenCase("reg.deleted.open_below", doomed, "Child"));
    HKEY created = kPoisonKey;
    code = RegCreateKeyExA(doomed, "New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                           nullptr);
    Line("reg.deleted.create_below", "rc=%d", static_cast<int>(code));
    if (code == ERROR_SUCCESS)
        Close(created);
    code = RegQueryValueExA(child, "v", nullptr, nullptr, nullptr, nullptr);
    Line("reg.deleted.child_handle", "rc=%d", static_cast<int>(code));
    Line("reg.deleted.close", "rc=%d", static_cast<int>(RegCloseKey(doomed)));
    Line("reg.deleted.close_child", "rc=%d", static_cast<int>(RegCloseKey(child)));
    Close(OpenCase("reg.deleted.reopen", HKEY_LOCAL_MACHINE, Sub("Doomed").c_str()));
}

// ================================================================ access rights and named security

// The rights a registry handle carries are those it was opened with.
void HandleRightsCases()
{
    HKEY key = Create("Rights");
    SetSz(key, "v", "x");
    Close(key);
    struct Row {
        const char* name;
        REGSAM access;
    } rows[] = {
        {"reg.rights.read", KEY_READ},
        {"reg.rights.set_value_only", KEY_SET_VALUE},
        {"reg.rights.query_value_only", KEY_QUERY_VALUE},
    };
    for (const Row& row : rows) {
        HKEY opened = nullptr;
        LSTATUS open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub("Rights").c_str(), 0, row.access, &opened);
        LSTATUS set = RegSetValueExA(opened, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2);
        LSTATUS query = RegQueryValueExA(opened, "v", nullptr, nullptr, nullptr, nullptr);
        char name[16];
        DWORD nameSize = sizeof name;
        LSTATUS enumerate = RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        LSTATUS deleted = RegDeleteValueA(opened, "v");
        Line(row.name, "open=%d set=%d query=%d enumvalue=%d deletevalue=%d", static_cast<int>(open),
             static_cast<int>(set), static_cast<int>(query), static_cast<int>(enumerate), static_cast<int>(deleted));
        Close(opened);
    }
}

PSID NtSid(DWORD count, DWORD first, DWORD second)
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), first, second, 0, 0, 0, 0, 0, 0, &sid))
        return nullptr;
    return sid;
}

// A DACL of one entry that allows everything to the SID, inherited by subkeys.
PACL OneEntryAcl(PSID sid)
{
    EXPLICIT_ACCESS_A entry;
    memset(&entry, 0, sizeof entry);
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
    PACL acl = nullptr;
    if (SetEntriesInAclA(1, &entry, nullptr, &acl) != ERROR_SUCCESS)
        return nullptr;
    return acl;
}

std::string ObjectName(const char* rest)
{
    return "MACHINE\\" + Sub(rest);
}

DWORD SetDacl(const char* rest, PACL acl, SECURITY_INFORMATION extra)
{
    std::string name = ObjectName(rest);
    return SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | extra, nullptr, nullptr, acl,
                                 nullptr);
}

DWORD SetOwner(const char* rest, PSID owner)
{
    std::string name = ObjectName(rest);
    return SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                 nullptr);
}

LSTATUS OpenFor(const char* rest, REGSAM access)
{
    HKEY key = nullptr;
    LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub(rest).c_str(), 0, access, &key);
    if (code == ERROR_SUCCESS)
        RegCloseKey(key);
    return code;
}

// Switches a privilege of the probe's token; the last error tells whether it was held.
std::string Privilege(const char* name, bool enable)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return "no token";
    TOKEN_PRIVILEGES wanted;
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    std::string out = "no luid";
    if (LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) {
        SetLastError(kPoison);
        BOOL done = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
        out = std::string("adjust=") + (done ? "1" : "0") + " err=" + D(Err());
    }
    CloseHandle(token);
    return out;
}

void PrivilegeCases()
{
    struct Row {
        const char* name;
        const char* privilege;
    } rows[] = {
        {"priv.lookup.debug", "SeDebugPrivilege"},
        {"priv.lookup.other_case", "setakeownershipprivilege"},
        {"priv.lookup.unknown", "SeNoSuchPrivilege"},
    };
    for (const Row& row : rows) {
        LUID luid = {kPoison, static_cast<LONG>(kPoison)};
        SetLastError(kPoison);
        BOOL found = LookupPrivilegeValueA(nullptr, row.privilege, &luid);
        Line(row.name, "ret=%d err=%s luid=%s", found ? 1 : 0, D(Err()).c_str(), D(luid.LowPart).c_str());
    }
    HANDLE token = nullptr;
    BOOL opened = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
    // The previous state reports the privilege whose state changed, and only that.
    TOKEN_PRIVILEGES wanted, previous;
    wanted.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &wanted.Privileges[0].Luid);
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    for (int pass = 0; pass < 2; pass++) {
        memset(&previous, kFill, sizeof previous);
        DWORD length = kPoison;
        SetLastError(kPoison);
        BOOL done = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, &previous, &length);
        Line(pass ? "priv.adjust.enable_again" : "priv.adjust.enable", "token=%d ret=%d err=%s count=%s attributes=%s",
             opened ? 1 : 0, done ? 1 : 0, D(Err()).c_str(), D(previous.PrivilegeCount).c_str(),
             previous.PrivilegeCount == 1 ? Hex(previous.Privileges[0].Attributes).c_str() : "-");
    }
    wanted.Privileges[0].Attributes = 0;
    AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
    // A token opened without TOKEN_QUERY cannot report the previous state.
    HANDLE adjustOnly = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &adjustOnly);
    DWORD length = kPoison;
    SetLastError(kPoison);
    BOOL done = AdjustTokenPrivileges(adjustOnly, FALSE, &wanted, sizeof wanted, &previous, &length);
    Line("priv.adjust.previous_without_query", "ret=%d err=%s", done ? 1 : 0, D(Err()).c_str());
    CloseHandle(adjustOnly);
    CloseHandle(token);
}

// A key owned by the local system account whose DACL gives that account alone full
// control: only the take-ownership privilege opens it again. It lies outside the
// scratch key, since a system that refuses the ownership keeps it locked for good.
void TakeOwnershipOfLockedKey(PSID system, PSID admins, PACL systemOnly, PACL adminsAll)
{
    const char* path = "SOFTWARE\\PellsweepProbeLocked";
    std::string name = std::string("MACHINE\\") + path;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    Close(key);
    Privilege("SeRestorePrivilege", true);
    DWORD owner = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, system, nullptr,
                                        nullptr, nullptr);
    Privilege("SeRestorePrivilege", false);
    DWORD dacl = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, systemOnly, nullptr);
    Privilege(SE_TAKE_OWNERSHIP_NAME, true);
    DWORD taken = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, admins, nullptr,
                                        nullptr, nullptr);
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.owner.take_locked", "owner=%u dacl=%u take=%u", static_cast<unsigned>(owner),
         static_cast<unsigned>(dacl), static_cast<unsigned>(taken));
    SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, adminsAll, nullptr);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, 0, 0);
}

void NamedSecurityCases()
{
    PSID system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    PSID admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    PACL systemOnly = OneEntryAcl(system);
    PACL adminsAll = OneEntryAcl(admins);

    // A key whose own protected DACL gives the local system account alone full control.
    Close(Create("Sec\\Leaf"));
    Line("sec.lock.leaf", "rc=%u", static_cast<unsigned>(SetDacl("Sec\\Leaf", systemOnly,
                                                                  PROTECTED_DACL_SECURITY_INFORMATION)));
    Line("sec.lock.open_read", "rc=%d", static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));
    // "then" is the open after the call: 5 while the key is there, 2 once it is gone.
    LSTATUS code = SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec\\Leaf").c_str());
    Line("sec.lock.shdelete", "rc=%d then=%d", static_cast<int>(code),
         static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));
    code = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Leaf").c_str(), 0, 0);
    Line("sec.lock.deletekeyex", "rc=%d then=%d", static_cast<int>(code),
         static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));

    // A tree with a locked key in the middle of its subkeys.
    Close(Create("Sec\\Tree\\A"));
    Close(Create("Sec\\Tree\\M\\Below"));
    Close(Create("Sec\\Tree\\Z"));
    SetDacl("Sec\\Tree\\M", systemOnly, PROTECTED_DACL_SECURITY_INFORMATION);
    {
        code = SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec\\Tree").c_str());
        HKEY tree = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Tree").c_str(), 0, KEY_READ, &tree);
        Line("sec.lock.shdelete_tree", "rc=%d left=%s", static_cast<int>(code),
             tree ? SubkeyList(tree).c_str() : "none");
        Close(tree);
    }

    // A parent's new DACL reaches the subkeys that inherit from it.
    Close(Create("Sec\\Parent\\Child"));
    Line("sec.inherit.lock_parent", "rc=%u", static_cast<unsigned>(SetDacl("Sec\\Parent", systemOnly,
                                                                            PROTECTED_DACL_SECURITY_INFORMATION)));
    Line("sec.inherit.open_child", "rc=%d", static_cast<int>(OpenFor("Sec\\Parent\\Child", KEY_READ)));

    // Ownership: the owner may always rewrite the DACL; taking ownership needs the privilege.
    Close(Create("Sec\\Guarded"));
    SetDacl("Sec\\Guarded", systemOnly, PROTECTED_DACL_SECURITY_INFORMATION);
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.owner.without_privilege", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Guarded", admins)));
    Line("sec.owner.take_privilege", "%s", Privilege(SE_TAKE_OWNERSHIP_NAME, true).c_str());
    Line("sec.owner.take", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Guarded", admins)));
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    // Any SID but the caller's own becomes the owner only with the restore privilege.
    Close(Create("Sec\\Plain"));
    Line("sec.owner.system_without_restore", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Plain", system)));
    Line("sec.owner.restore_privilege", "%s", Privilege("SeRestorePrivilege", true).c_str());
    Close(Create("Sec\\Owned"));
    Line("sec.owner.system_with_restore", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Owned", system)));
    Privilege("SeRestorePrivilege", false);
    TakeOwnershipOfLockedKey(system, admins, systemOnly, adminsAll);

    {
        struct Row {
            const char* name;
            std::string object;
            SECURITY_INFORMATION info;
        } rows[] = {
            {"sec.get.owner_dacl", ObjectName("Sec"), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION},
            {"sec.get.group", ObjectName("Sec"), GROUP_SECURITY_INFORMATION},
            {"sec.get.doubled_backslash", "MACHINE\\SOFTWARE\\\\PellsweepProbe\\Sec", OWNER_SECURITY_INFORMATION},
            {"sec.get.lower_case_root", "machine\\software\\pellsweepprobe\\sec", OWNER_SECURITY_INFORMATION},
            {"sec.get.missing", ObjectName("Sec\\Nope"), OWNER_SECURITY_INFORMATION},
            {"sec.get.bad_root", "NOWHERE\\SOFTWARE", OWNER_SECURITY_INFORMATION},
        };
        for (const Row& row : rows) {
            PSID owner = kPoisonPointer;
            PSID group = kPoisonPointer;
            PACL dacl = static_cast<PACL>(kPoisonPointer);
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            DWORD code = GetNamedSecurityInfoA(row.object.c_str(), SE_REGISTRY_KEY, row.info, &owner, &group, &dacl,
                                               nullptr, &descriptor);
            auto shown = [](const void* p) { return p == kPoisonPointer ? "untouched" : p ? "set" : "null"; };
            Line(row.name, "rc=%u owner=%s group=%s dacl=%s", static_cast<unsigned>(code), shown(owner),
                 shown(group), shown(dacl));
            if (code == ERROR_SUCCESS)
                LocalFree(descriptor);
        }
    }

    // Put everything back so that the scratch key can go: ownership first, then the DACLs.
    Privilege(SE_TAKE_OWNERSHIP_NAME, true);
    // Under Wine the leaf is gone already (see sec.lock.deletekeyex): put back quietly.
    SetOwner("Sec\\Leaf", admins);
    SetDacl("Sec\\Leaf", adminsAll, UNPROTECTED_DACL_SECURITY_INFORMATION);
    const char* locked[] = {"Sec\\Guarded", "Sec\\Tree\\M", "Sec\\Parent", "Sec\\Owned", "Sec\\Plain"};
    std::string restored;
    for (const char* rest : locked) {
        restored += std::to_string(SetOwner(rest, admins)) + "/";
        restored += std::to_string(SetDacl(rest, adminsAll, UNPROTECTED_DACL_SECURITY_INFORMATION)) + " ";
    }
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.unlock", "%s", restored.c_str());
    Line("sec.unlock.deletekeyex", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Guarded").c_str(), 0, 0)));
    Line("sec.unlock.shdelete", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec").c_str())));
    LocalFree(systemOnly);
    LocalFree(adminsAll);
    FreeSid(system);
    FreeSid(admins);
}

// ================================================================ service control

// Services every fresh Wine prefix has: PlugPlay runs from boot, StiSvc has never run.
const char kRunningService[] = "PlugPlay";
const char kIdleService[] = "StiSvc";

// The status in full when it holds a state; "untouched" when the call left the poison,
// "invalid" when it wrote something that is no status.
void StatusLine(const char* name, BOOL result, unsigned error, const SERVICE_STATUS& status)
{
    const DWORD* fields = &status.dwServiceType;
    bool untouched = true;
    for (size_t i = 0; i < sizeof status / sizeof(DWORD); i++)
        untouched = untouched && fields[i] == kPoison;
    if (untouched || status.dwCurrentState < SERVICE_STOPPED || status.dwCurrentState > 7) {
        Line(name, "ret=%d err=%s status=%s", result ? 1 : 0, result ? "-" : D(error).c_str(),
             untouched ? "untouched" : "invalid");
        return;
    }
    Line(name, "ret=%d err=%s type=%s state=%s accepted=%s exit=%s specific=%s check=%s hint=%s", result ? 1 : 0,
         result ? "-" : D(error).c_str(), Hex(status.dwServiceType).c_str(), D(status.dwCurrentState).c_str(),
         Hex(status.dwControlsAccepted).c_str(), D(status.dwWin32ExitCode).c_str(),
         D(status.dwServiceSpecificExitCode).c_str(), D(status.dwCheckPoint).c_str(), D(status.dwWaitHint).c_str());
}

void PoisonStatus(SERVICE_STATUS* status)
{
    status->dwServiceType = status->dwCurrentState = status->dwControlsAccepted = kPoison;
    status->dwWin32ExitCode = status->dwServiceSpecificExitCode = kPoison;
    status->dwCheckPoint = status->dwWaitHint = kPoison;
}

const char* Shown(const void* handle)
{
    return handle ? "set" : "null";
}

void ServiceCases()
{
    struct ManagerRow {
        const char* name;
        const char* database;
    } managers[] = {
        {"svc.manager.default", nullptr},
        {"svc.manager.active", "ServicesActive"},
        {"svc.manager.active_other_case", "servicesactive"},
        {"svc.manager.failed_database", "ServicesFailed"},
        {"svc.manager.unknown_database", "PellsweepNoSuchDatabase"},
    };
    for (const ManagerRow& row : managers) {
        SetLastError(kPoison);
        SC_HANDLE manager = OpenSCManagerA(nullptr, row.database, SC_MANAGER_CONNECT);
        Line(row.name, "handle=%s err=%s", Shown(manager), manager ? "-" : D(Err()).c_str());
        if (manager)
            CloseServiceHandle(manager);
    }

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    struct OpenRow {
        const char* name;
        const char* service;
    } opens[] = {
        {"svc.open.exact", kIdleService},
        {"svc.open.other_case", "stisvc"},
        {"svc.open.missing", "PellsweepNoSuchService"},
        {"svc.open.null_name", nullptr},
    };
    for (const OpenRow& row : opens) {
        SetLastError(kPoison);
        SC_HANDLE service = OpenServiceA(manager, row.service, SERVICE_QUERY_STATUS);
        Line(row.name, "handle=%s err=%s", Shown(service), service ? "-" : D(Err()).c_str());
        if (service)
            CloseServiceHandle(service);
    }

    // Each row: the service, the rights its handle is opened with, the call.
    struct Row {
        const char* name;
        const char* service;
        DWORD access;
        DWORD control;  // 0: QueryServiceStatus
    } rows[] = {
        {"svc.query.never_started", kIdleService, SERVICE_QUERY_STATUS, 0},
        {"svc.query.stop_only_handle", kIdleService, SERVICE_STOP, 0},
        {"svc.query.generic_read", kIdleService, GENERIC_READ, 0},
        {"svc.control.stop_not_active", kIdleService, SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP},
        {"svc.control.interrogate_not_active", kIdleService, SERVICE_ALL_ACCESS, SERVICE_CONTROL_INTERROGATE},
        {"svc.control.stop_query_only_handle", kIdleService, SERVICE_QUERY_STATUS, SERVICE_CONTROL_STOP},
        {"svc.control.interrogate_running", kRunningService, SERVICE_INTERROGATE, SERVICE_CONTROL_INTERROGATE},
        // After the interrogation the manager holds what the service has just reported.
        {"svc.query.running", kRunningService, SERVICE_QUERY_STATUS, 0},
        {"svc.control.interrogate_without_right", kRunningService, SERVICE_QUERY_STATUS, SERVICE_CONTROL_INTERROGATE},
        {"svc.control.pause_not_accepted", kRunningService, SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PAUSE},
    };
    for (const Row& row : rows) {
        SC_HANDLE service = OpenServiceA(manager, row.service, row.access);
        SERVICE_STATUS status;
        PoisonStatus(&status);
        SetLastError(kPoison);
        BOOL result =
            row.control ? ControlService(service, row.control, &status) : QueryServiceStatus(service, &status);
        StatusLine(row.name, result, Err(), status);
        if (service)
            CloseServiceHandle(service);
    }
    SetLastError(kPoison);
    BOOL closed = CloseServiceHandle(nullptr);
    Line("svc.close.null", "ret=%d err=%s", closed ? 1 : 0, D(Err()).c_str());
    CloseServiceHandle(manager);
}

// ================================================================ processes

// A second process for the cases to open, wait for and end: under Windows the probe
// itself started again with "child" (it then sleeps); natively a process of the table.
DWORD StartChild()
{
#ifdef _WIN32
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self)
        return 0;
    std::string commandLine = std::string("\"") + self + "\" child";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return 0;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
#else
    return winsim::Current().processes.AddProcess("probe.exe", winsim::SimProcess::Open, "", GetCurrentProcessId()).id;
#endif
}

std::string Result(HANDLE handle)
{
    return handle ? "set" : "null err=" + D(Err());
}

void ProcessCases()
{
    DWORD child = StartChild();
    Line("proc.child.started", "%d", child != 0 ? 1 : 0);

    // The toolhelp snapshot of the NT family: the bare file name, the real parent, no usage count.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    memset(&entry, kFill, sizeof entry);
    entry.dwSize = sizeof entry;
    bool childListed = false, zeroListed = false;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == 0)
            zeroListed = true;
        if (entry.th32ProcessID == child && !childListed) {
            childListed = true;
            Line("proc.snapshot.child", "exe=%s usage=%s parent_is_probe=%d threads=%s", entry.szExeFile,
                 D(entry.cntUsage).c_str(), entry.th32ParentProcessID == GetCurrentProcessId() ? 1 : 0,
                 entry.cntThreads > 0 ? "some" : "none");
        }
        entry.dwSize = sizeof entry;
    }
    if (!childListed)
        Line("proc.snapshot.child", "not listed");
    CloseHandle(snapshot);
    {
        DWORD ids[1024];
        DWORD bytes = 0;
        bool enumerated = EnumProcesses(ids, sizeof ids, &bytes) != 0;
        bool zeroEnumerated = false, childEnumerated = false;
        for (DWORD i = 0; i < bytes / sizeof(DWORD); i++) {
            zeroEnumerated = zeroEnumerated || ids[i] == 0;
            childEnumerated = childEnumerated || ids[i] == child;
        }
        SetLastError(kPoison);
        HANDLE zero = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0);
        Line("proc.id_zero", "snapshot=%d enum=%d open=%s", zeroListed ? 1 : 0, zeroEnumerated ? 1 : 0,
             Result(zero).c_str());
        Line("proc.enum.child", "ret=%d listed=%d", enumerated ? 1 : 0, childEnumerated ? 1 : 0);
    }

    SetLastError(kPoison);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                 child);
    Line("proc.open.child", "%s", Result(process).c_str());
    {
        HMODULE module = nullptr;
        DWORD needed = 0;
        BOOL modules = EnumProcessModules(process, &module, sizeof module, &needed);
        char name[MAX_PATH];
        memset(name, kFill, sizeof name);
        DWORD length = modules ? GetModuleBaseNameA(process, module, name, sizeof name) : 0;
        Line("proc.module.child", "modules=%d name=%s length=%u", modules ? 1 : 0, length ? name : "-",
             static_cast<unsigned>(length));
    }
    HANDLE noSync = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    SetLastError(kPoison);
    DWORD waited = WaitForSingleObject(noSync, 0);
    Line("proc.wait.without_synchronize", "rc=%s err=%s", Hex(waited).c_str(), D(Err()).c_str());
    CloseHandle(noSync);

    DWORD exitCode = kPoison;
    SetLastError(kPoison);
    waited = WaitForSingleObject(process, 0);
    BOOL got = GetExitCodeProcess(process, &exitCode);
    Line("proc.running", "wait=%s exitcode_ret=%d exitcode=%s", Hex(waited).c_str(), got ? 1 : 0, D(exitCode).c_str());
    SetLastError(kPoison);
    BOOL terminated = TerminateProcess(process, 7);
    Line("proc.terminate", "ret=%d err=%s", terminated ? 1 : 0, D(Err()).c_str());
    waited = WaitForSingleObject(process, 10000);
    exitCode = kPoison;
    got = GetExitCodeProcess(process, &exitCode);
    Line("proc.ended", "wait=%s exitcode_ret=%d exitcode=%s", Hex(waited).c_str(), got ? 1 : 0, D(exitCode).c_str());
    SetLastError(kPoison);
    terminated = TerminateProcess(process, 8);
    Line("proc.terminate.ended", "ret=%d err=%s", terminated ? 1 : 0, D(Err()).c_str());

    // The ended process lives on while a handle to it is open.
    SetLastError(kPoison);
    HANDLE again = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    exitCode = kPoison;
    got = again ? GetExitCodeProcess(again, &exitCode) : FALSE;
    Line("proc.reopen.ended_while_open", "%s exitcode=%s", Result(again).c_str(), D(exitCode).c_str());
    if (again)
        CloseHandle(again);
    CloseHandle(process);
    SetLastError(kPoison);
    again = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    Line("proc.reopen.ended_after_close", "%s", Result(again).c_str());
    if (again)
        CloseHandle(again);
}

// ================================================================ setup API

void SetupCases()
{
    SetLastError(kPoison);
    HDEVINFO none = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    Line("setup.classdevs.no_class", "handle=%s err=%s", none == INVALID_HANDLE_VALUE ? "invalid" : "set",
         D(Err()).c_str());
    if (none != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(none);
    SetLastError(kPoison);
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    Line("setup.classdevs.all_present", "handle=%s", list == INVALID_HANDLE_VALUE ? "invalid" : "set");

    SP_DEVINFO_DATA device;
    memset(&device, kFill, sizeof device);
    device.cbSize = 0;
    SetLastError(kPoison);
    BOOL got = SetupDiEnumDeviceInfo(list, 0, &device);
    Line("setup.enum.size_zero", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());
    device.cbSize = sizeof device;
    SetLastError(kPoison);
    got = SetupDiEnumDeviceInfo(list, 100000, &device);
    Line("setup.enum.past_end", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());

    char text[256];
    SetLastError(kPoison);
    got = SetupDiGetDeviceRegistryPropertyA(list, nullptr, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(text),
                                            sizeof text, nullptr);
    Line("setup.property.null_device", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());
    SP_DEVINFO_DATA wrongSize;
    memset(&wrongSize, 0, sizeof wrongSize);
    wrongSize.cbSize = sizeof wrongSize + 4;
    SetLastError(kPoison);
    got = SetupDiGetDeviceRegistryPropertyA(list, &wrongSize, SPDRP_DEVICEDESC, nullptr,
                                            reinterpret_cast<PBYTE>(text), sizeof text, nullptr);
    Line("setup.property.wrong_size", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());

    SetLastError(kPoison);
    BOOL destroyed = SetupDiDestroyDeviceInfoList(list);
    Line("setup.destroy", "ret=%d", destroyed ? 1 : 0);
    SetLastError(kPoison);
    destroyed = SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE);
    Line("setup.destroy.invalid", "ret=%d err=%s", destroyed ? 1 : 0, D(Err()).c_str());
}

// ================================================================ COM and WMI

BSTR Bstr(const char* text)
{
    std::vector<OLECHAR> wide;
    for (const char* c = text; *c; c++)
        wide.push_back(static_cast<OLECHAR>(*c));
    wide.push_back(0);
    return SysAllocString(wide.data());
}

std::string Hr(HRESULT result)
{
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(result));
    return text;
}

// Every object an enumeration hands out, counted, and the result that ended it.
std::string Drain(IEnumWbemClassObject* enumerator)
{
    int count = 0;
    HRESULT result = S_OK;
    for (int i = 0; i < 10000; i++) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        result = enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
        if (returned == 0)
            break;
        count++;
        object->Release();
    }
    return "objects=" + std::to_string(count) + " end=" + Hr(result);
}

IWbemServices* ConnectCase(const char* name, IWbemLocator* locator, const char* path)
{
    BSTR resource = Bstr(path);
    IWbemServices* services = reinterpret_cast<IWbemServices*>(kPoisonPointer);
    HRESULT result = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(resource);
    Line(name, "hr=%s services=%s", Hr(result).c_str(),
         services == kPoisonPointer ? "untouched" : services ? "set" : "null");
    return SUCCEEDED(result) ? services : nullptr;
}

void ComCases()
{
    Line("com.init.mta", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)).c_str());
    Line("com.init.again", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)).c_str());
    Line("com.init.other_apartment", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)).c_str());
    HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                            RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
    Line("com.security", "hr=%s", Hr(security).c_str());
    security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_NONE, nullptr);
    Line("com.security.again", "hr=%s", Hr(security).c_str());
    IWbemLocator* locator = nullptr;
    HRESULT created = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                       reinterpret_cast<void**>(&locator));
    Line("com.locator", "hr=%s", Hr(created).c_str());
    if (SUCCEEDED(created)) {
        IWbemServices* missing = ConnectCase("wmi.connect.missing_namespace", locator, "root\\PellsweepNoSuch");
        if (missing)
            missing->Release();
        IWbemServices* services = ConnectCase("wmi.connect.cimv2", locator, "root\\cimv2");
        if (services) {
            HRESULT blanket = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                                RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                                EOAC_NONE);
            Line("wmi.blanket", "hr=%s", Hr(blanket).c_str());
            struct Row {
                const char* name;
                const char* className;
            } rows[] = {
                {"wmi.instances.missing_class", "PellsweepNoSuchClass"},
                {"wmi.instances.event_filter", "__EventFilter"},
            };
            for (const Row& row : rows) {
                BSTR className = Bstr(row.className);
                IEnumWbemClassObject* enumerator = nullptr;
                HRESULT result = services->CreateInstanceEnum(className, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_SHALLOW,
                                                              nullptr, &enumerator);
                SysFreeString(className);
                Line(row.name, "hr=%s %s", Hr(result).c_str(), enumerator ? Drain(enumerator).c_str() : "-");
                if (enumerator)
                    enumerator->Release();
            }
            IEnumWbemClassObject* classes = nullptr;
            HRESULT result = services->CreateClassEnum(nullptr, WBEM_FLAG_FORWARD_ONLY, nullptr, &classes);
            Line("wmi.classes.top", "hr=%s", Hr(result).c_str());
            if (classes)
                classes->Release();
            BSTR className = Bstr("PellsweepNoSuchClass");
            Line("wmi.deleteclass.missing", "hr=%s",
                 Hr(services->DeleteClass(className, 0, nullptr, nullptr)).c_str());
            SysFreeString(className);
            BSTR instance = Bstr("__EventFilter.Name=\"PellsweepNoSuchFilter\"");
            Line("wmi.deleteinstance.missing", "hr=%s",
                 Hr(services->DeleteInstance(instance, 0, nullptr, nullptr)).c_str());
            SysFreeString(instance);
            services->Release();
        }
        locator->Release();
    }
    CoUninitialize();
    CoUninitialize();
}

// ================================================================ file cases

const std::string kRoot = "C:\\probe";

std::string P(const char* rest)
{
    return kRoot + "\\" + rest;
}

void FileSetup()
{
    RemoveTree(kRoot);
    SetLastError(kPoison);
    Outcome made = Took(CreateDirectoryA(kRoot.c_str(), nullptr));
    BoolCase("file.setup.create_root", made, Attr(kRoot));
    SetLastError(kPoison);
    made = Took(CreateDirectoryA(kRoot.c_str(), nullptr));
    BoolCase("file.setup.create_root_again", made, Attr(kRoot));
    SetLastError(kPoison);
    made = Took(CreateDirectoryA(P("no\\such").c_str(), nullptr));
    BoolCase("file.setup.create_missing_parent", made, Attr(P("no")));
}

void FindCases()
{
    CreateDirectoryA(P("find").c_str(), nullptr);
    const char* names[] = {"b.txt", "A.dat", "noext", "_under", "c.d.e", "Zed.TXT", "x", "trail."};
    for (const char* name : names)
        MakeFile(P("find\\") + name);
    CreateDirectoryA(P("find\\Sub").c_str(), nullptr);
    CreateDirectoryA(P("empty").c_str(), nullptr);

    Listing all = List(P("find\\*"));
    // Dot entries first, then the names in upper-cased order, as NTFS lists them.
    std::vector<std::string> rest(all.names.begin() + (all.names.size() >= 2 ? 2 : 0), all.names.end());
    bool dotsFirst = all.names.size() >= 2 && all.names[0] == "." && all.names[1] == "..";
    bool sorted = true;
    for (size_t i = 1; i < rest.size(); i++)
        sorted = sorted && !(Upper(rest[i]) < Upper(rest[i - 1]));
    Line("file.find.order", "dots_first=%d name_order=%d", dotsFirst ? 1 : 0, sorted ? 1 : 0);
    {
        std::string attrs;
        Listing listing = List(P("find\\*"));
        for (size_t i = 0; i < listing.names.size(); i++) {
            if (listing.names[i] == "b.txt" || listing.names[i] == "Sub" || listing.names[i] == "..")
                attrs += listing.names[i] + "=" + Hex(listing.attributes[i]) + " ";
        }
        Line("file.find.attributes", "%s", attrs.c_str());
    }
    FindCase("file.find.star", P("find\\*"));
    FindCase("file.find.star_dot_star", P("find\\*.*"));
    FindCase("file.find.star_dot", P("find\\*."));
    FindCase("file.find.star_txt", P("find\\*.txt"));
    FindCase("file.find.question_txt", P("find\\?.txt"));
    FindCase("file.find.b_star", P("find\\b*"));
    FindCase("file.find.exact_name", P("find\\noext"));
    FindCase("file.find.exact_other_case", P("find\\NOEXT"));
    FindCase("file.find.name_with_dot_pattern", P("find\\noext."));
    FindCase("file.find.missing_name", P("find\\zzz*"));
    FindCase("file.find.missing_exact", P("find\\zzz"));
    FindCase("file.find.missing_dir", P("nodir\\*"));
    FindCase("file.find.empty_dir_star", P("empty\\*"));
    FindCase("file.find.empty_dir_txt", P("empty\\*.txt"));
    FindCase("file.find.dir_itself", P("empty"));
    FindCase("file.find.trailing_backslash", P("empty\\"));
    FindCase("file.find.file_as_dir", P("find\\b.txt\\*"));
    {
        Listing root = List("C:\\*");
        bool dots = false;
        for (const std::string& name : root.names)
            dots = dots || name == "." || name == "..";
        Line("file.find.root_has_dots", "found=%d dots=%d", root.first != INVALID_HANDLE_VALUE ? 1 : 0, dots ? 1 : 0);
    }
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(P("find\\b.txt").c_str(), &data);
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
        BOOL next = FindNextFileA(find, &data);
        Line("file.find.next_at_end", "ret=%d err=%u data=%s", next ? 1 : 0, Err(),
             static_cast<BYTE>(data.cFileName[0]) == kFill ? "untouched" : "written");
        FindClose(find);
    }
}

void DeleteFileCases()
{
    CreateDirectoryA(P("del").c_str(), nullptr);
    const char* names[] = {"plain.txt", "ro.txt", "slash.txt", "dots.txt", "space.txt", "wild.txt", "caf\xe9.txt"};
    for (const char* name : names)
        MakeFile(P("del\\") + name);
    CreateDirectoryA(P("del\\dir").c_str(), nullptr);
    // Archive kept, so that the line shows the refusal and not how each side reports that bit.
    SetFileAttributesA(P("del\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    struct Row {
        const char* name;
        const char* path;
        const char* check;
    } rows[] = {
        {"file.delete.plain", "del\\plain.txt", "del\\plain.txt"},
        {"file.delete.again", "del\\plain.txt", "del\\plain.txt"},
        {"file.delete.read_only", "del\\ro.txt", "del\\ro.txt"},
        {"file.delete.directory", "del\\dir", "del\\dir"},
        {"file.delete.missing_file", "del\\none.txt", "del"},
        {"file.delete.missing_parent", "nodir\\none.txt", "del"},
        {"file.delete.parent_is_file", "del\\slash.txt\\x", "del\\slash.txt"},
        {"file.delete.wildcard_star", "del\\w*.txt", "del\\wild.txt"},
        {"file.delete.wildcard_question", "del\\wil?.txt", "del\\wild.txt"},
        {"file.delete.trailing_backslash", "del\\slash.txt\\", "del\\slash.txt"},
        {"file.delete.trailing_dots", "del\\dots.txt..", "del\\dots.txt"},
        {"file.delete.trailing_spaces", "del\\space.txt  ", "del\\space.txt"},
        {"file.delete.accent_other_case", "del\\CAF\xc9.TXT", "del\\caf\xe9.txt"},
    };
    for (const Row& row : rows) {
        SetLastError(kPoison);
        Outcome result = Took(DeleteFileA(P(row.path).c_str()));
        BoolCase(row.name, result, Attr(P(row.check)));
    }
    SetLastError(kPoison);
    Outcome result = Took(DeleteFileA(""));
    BoolCase("file.delete.empty_path", result, "-");
    SetLastError(kPoison);
    result = Took(DeleteFileA("C:\\probe\\del\\..\\del\\wild.txt"));
    BoolCase("file.delete.dot_dot", result, Attr(P("del\\wild.txt")));
}

void RemoveDirectoryCases()
{
    CreateDirectoryA(P("rd").c_str(), nullptr);
    const char* dirs[] = {"empty", "full", "ro", "slash", "dots", "wild", "attr"};
    for (const char* dir : dirs)
        CreateDirectoryA((P("rd\\") + dir).c_str(), nullptr);
    MakeFile(P("rd\\full\\f.txt"));
    MakeFile(P("rd\\file.txt"));
    SetLastError(kPoison);
    Outcome set = Took(SetFileAttributesA(P("rd\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
    BoolCase("file.rmdir.set_read_only", set, Attr(P("rd\\ro")));

    struct Row {
        const char* name;
        const char* path;
        const char* check;
    } rows[] = {
        {"file.rmdir.empty", "rd\\empty", "rd\\empty"},
        {"file.rmdir.again", "rd\\empty", "rd\\empty"},
        {"file.rmdir.not_empty", "rd\\full", "rd\\full"},
        {"file.rmdir.read_only", "rd\\ro", "rd\\ro"},
        {"file.rmdir.a_file", "rd\\file.txt", "rd\\file.txt"},
        {"file.rmdir.missing", "rd\\none", "rd"},
        {"file.rmdir.missing_parent", "nodir\\none", "rd"},
        {"file.rmdir.parent_is_file", "rd\\file.txt\\sub", "rd\\file.txt"},
        {"file.rmdir.wildcard", "rd\\wil*", "rd\\wild"},
        {"file.rmdir.trailing_backslash", "rd\\slash\\", "rd\\slash"},
        {"file.rmdir.trailing_dots", "rd\\dots..", "rd\\dots"},
    };
    for (const Row& row : rows) {
        SetLastError(kPoison);
        Outcome result = Took(RemoveDirectoryA(P(row.path).c_str()));
        BoolCase(row.name, result, Attr(P(row.check)));
    }
}

void SetAttributesCases()
{
    CreateDirectoryA(P("attr").c_str(), nullptr);
    CreateDirectoryA(P("attr\\dir").c_str(), nullptr);
    MakeFile(P("attr\\f.txt"));
    MakeFile(P("attr\\dots.txt"));
    Line("file.attr.new_file", "%s", Attr(P("attr\\f.txt")).c_str());
    Line("file.attr.new_dir", "%s", Attr(P("attr\\dir")).c_str());

    struct Row {
        const char* name;
        const char* path;
        DWORD attributes;
        const char* check;
    } rows[] = {
        {"file.attr.file_read_only", "attr\\f.txt", FILE_ATTRIBUTE_READONLY, "attr\\f.txt"},
        {"file.attr.file_hidden_system", "attr\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "attr\\f.txt"},
        {"file.attr.file_archive", "attr\\f.txt", FILE_ATTRIBUTE_ARCHIVE, "attr\\f.txt"},
        {"file.attr.file_normal", "attr\\f.txt", FILE_ATTRIBUTE_NORMAL, "attr\\f.txt"},
        {"file.attr.file_zero", "attr\\f.txt", 0, "attr\\f.txt"},
        {"file.attr.file_directory_bit", "attr\\f.txt", FILE_ATTRIBUTE_DIRECTORY, "attr\\f.txt"},
        {"file.attr.file_archive_again", "attr\\f.txt", FILE_ATTRIBUTE_ARCHIVE, "attr\\f.txt"},
        {"file.attr.dir_read_only", "attr\\dir", FILE_ATTRIBUTE_READONLY, "attr\\dir"},
        {"file.attr.dir_archive", "attr\\dir", FILE_ATTRIBUTE_ARCHIVE, "attr\\dir"},
        {"file.attr.dir_system", "attr\\dir", FILE_ATTRIBUTE_SYSTEM, "attr\\dir"},
        {"file.attr.dir_hidden", "attr\\dir", FILE_ATTRIBUTE_HIDDEN, "attr\\dir"},
        {"file.attr.dir_normal", "attr\\dir", FILE_ATTRIBUTE_NORMAL, "attr\\dir"},
        {"file.attr.missing_file", "attr\\none.txt", FILE_ATTRIBUTE_NORMAL, "attr"},
        {"file.attr.missing_parent", "nodir\\none.txt", FILE_ATTRIBUTE_NORMAL, "attr"},
        {"file.attr.parent_is_file", "attr\\f.txt\\x", FILE_ATTRIBUTE_NORMAL, "attr\\f.txt"},
        {"file.attr.wildcard", "attr\\*.txt", FILE_ATTRIBUTE_HIDDEN, "attr\\f.txt"},
        {"file.attr.trailing_backslash", "attr\\f.txt\\", FILE_ATTRIBUTE_HIDDEN, "attr\\f.txt"},
        {"file.attr.trailing_dots", "attr\\dots.txt...", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         "attr\\dots.txt"},
    };
    for (const Row& row : rows) {
        SetLastError(kPoison);
        Outcome result = Took(SetFileAttributesA(P(row.path).c_str(), row.attributes));
        BoolCase(row.name, result, Attr(P(row.check)));
    }
}

void LengthCases()
{
    // "C:\probe\len\" is 13 characters; the name makes up the rest.
    CreateDirectoryA(P("len").c_str(), nullptr);
    std::string base = P("len\\");
    std::string path259 = base + std::string(259 - base.size(), 'n');
    std::string path260 = base + std::string(260 - base.size(), 'n');
    std::string path261 = base + std::string(261 - base.size(), 'n');
    bool made = MakeFile(path259);
    Line("file.length.make_259", "made=%d size=%u", made ? 1 : 0, static_cast<unsigned>(path259.size()));
    Line("file.length.attr_259", "%s", Attr(path259).c_str());
    Line("file.length.attr_260", "%s", Attr(path260).c_str());
    Line("file.length.attr_261", "%s", Attr(path261).c_str());
    FindCase("file.length.find_259", path259);
    FindCase("file.length.find_260", path260);
    SetLastError(kPoison);
    BoolCase("file.length.setattr_260", Took(SetFileAttributesA(path260.c_str(), FILE_ATTRIBUTE_NORMAL)), "-");
    SetLastError(kPoison);
    BoolCase("file.length.delete_260", Took(DeleteFileA(path260.c_str())), "-");
    SetLastError(kPoison);
    BoolCase("file.length.delete_261", Took(DeleteFileA(path261.c_str())), "-");
    SetLastError(kPoison);
    BoolCase("file.length.rmdir_260", Took(RemoveDirectoryA(path260.c_str())), "-");
    SetLastError(kPoison);
    Outcome deleted = Took(DeleteFileA(path259.c_str()));
    BoolCase("file.length.delete_259", deleted, Attr(path259));
}

std::string PendingBytes()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return "no key";
    std::vector<BYTE> data(4096, kFill);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = kPoison;
    LSTATUS code = RegQueryValueExA(key, kPending, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (code != ERROR_SUCCESS)
        return "rc=" + std::to_string(code);
    return "type=" + D(type) + " size=" + D(size) + " data=" + Escape(data.data(), size);
}

void PendingCases()
{
    // The value is put back as it was found, so that the probe leaves no restart work behind.
    HKEY session = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &session);
    std::vector<BYTE> saved(65536);
    DWORD savedSize = static_cast<DWORD>(saved.size());
    DWORD savedType = 0;
    bool hadValue = RegQueryValueExA(session, kPending, nullptr, &savedType, saved.data(), &savedSize) == ERROR_SUCCESS;
    RegDeleteValueA(session, kPending);

    CreateDirectoryA(P("mv").c_str(), nullptr);
    MakeFile(P("mv\\a.txt"));
    MakeFile(P("mv\\b.txt"));
    struct Row {
        const char* name;
        const char* from;
        const char* to;
        DWORD flags;
    } rows[] = {
        {"file.pending.delete", "C:\\probe\\mv\\a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT},
        {"file.pending.delete_lower_drive", "c:\\probe\\mv\\b.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT},
        {"file.pending.rename", "C:\\probe\\mv\\a.txt", "C:\\probe\\mv\\c.txt", MOVEFILE_DELAY_UNTIL_REBOOT},
        {"file.pending.replace", "C:\\probe\\mv\\b.txt", "C:\\probe\\mv\\a.txt",
         MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING},
        {"file.pending.delete_missing", "C:\\probe\\mv\\none.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT},
        {"file.pending.delete_directory", "C:\\probe\\mv", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT},
    };
    for (const Row& row : rows) {
        SetLastError(kPoison);
        Outcome result = Took(MoveFileExA(row.from, row.to, row.flags));
        BoolCase(row.name, result, Attr(row.from));
    }
    Line("file.pending.bytes", "%s", PendingBytes().c_str());

    RegDeleteValueA(session, kPending);
    if (hadValue)
        RegSetValueExA(session, kPending, 0, savedType, saved.data(), savedSize);
    RegCloseKey(session);
}

}  // namespace

int main(int argc, char** argv)
{
    // Started again by the process cases: wait there to be ended.
    if (argc > 1 && strcmp(argv[1], "child") == 0) {
        Sleep(30000);
        return 0;
    }
#ifndef _WIN32
    // Natively the probe stands for its Windows build under 64-bit Wine, with what
    // a fresh prefix has that the cases use.
    winsim::Machine& machine = winsim::Current();
    machine.MakeWindows64();
    machine.services.Add(kIdleService, SERVICE_STOPPED);
    winsim::SimService& plugPlay = machine.services.Add(kRunningService);
    plugPlay.type = SERVICE_WIN32_SHARE_PROCESS;
    // The idle process, listed under id 0 and never opened.
    machine.processes.nextId = 0;
    machine.processes.AddProcess("[System Process]", winsim::SimProcess::Never);
    machine.processes.nextId = 0x100;
#endif
    RegistrySetup();
    OpenCases();
    QueryCases();
    WideQueryCases();
    EnumKeyCases();
    EnumValueCases();
    DeleteValueCases();
    DeleteKeyCases();
    MultiStringCases();
    NameCases();
    DeletedKeyCases();
    ViewCases();
    SharedViewCases();
    HandleRightsCases();
    PrivilegeCases();
    NamedSecurityCases();
    ServiceCases();
    ProcessCases();
    SetupCases();
    ComCases();

    FileSetup();
    FindCases();
    DeleteFileCases();
    RemoveDirectoryCases();
    SetAttributesCases();
    LengthCases();
    PendingCases();

    // Clean up, and show that nothing is left.
    LSTATUS removed = SHDeleteKeyA(HKEY_LOCAL_MACHINE, kScratch);
    Line("cleanup.registry", "rc=%d", static_cast<int>(removed));
    RemoveTree(kRoot);
    Line("cleanup.files", "%s", Attr(kRoot).c_str());
    fprintf(stderr, "probe: %d cases\n", g_cases);
    return 0;
}
