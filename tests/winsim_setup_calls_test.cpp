/*
 * Checks the Win32 calls used to build registry and file state in the simulated machine:
 * RegCreateKeyExA with its disposition, how RegSetValueExA stores string lengths, case-insensitive
 * matching of bytes above 0x7f in registry and file names, and CreateDirectoryA results. The
 * fixture resets the machine before every test, so each test starts from an empty registry and
 * file system with no open handles. Table rows run in order, and later rows depend on the state
 * earlier ones leave behind.
 */
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "winsim/machine.h"

#include <cstring>
#include <string>

// The calls the conformance probe sets its state up with, and the string and
// name rules it measured against Wine where Windows takes Wine's side.

namespace {

// Sentinel for the last error and for out parameters, showing whether a call wrote them.
constexpr DWORD kPoison = 0xdeadbeef;
// Byte every buffer is filled with before a call, so untouched bytes can be told apart from
// written ones.
constexpr BYTE kFill = 0xcc;

class WinsimSetupCalls : public ::testing::Test {
protected:
    // Resetting before each test is what lets the handle count at the end of the first test be
    // expected to be zero.
    void SetUp() override { winsim::Reset(); }
    winsim::Machine& M() { return winsim::Current(); }
};

TEST_F(WinsimSetupCalls, CreateKeyExCreatesEachMissingNameAndSaysWhetherItDid)
{
    // The second row reopens, in another case, the key the first created. The third creates C
    // despite doubled and trailing separators, and the fourth rejects a leading backslash without
    // writing the disposition.
    struct Row {
        const char* subKey;
        LSTATUS code;
        DWORD disposition;
    } rows[] = {
        {"SOFTWARE\\Probe\\A\\B", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"software\\PROBE\\a\\b", ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"SOFTWARE\\\\Probe\\A\\\\C\\", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"\\SOFTWARE\\Probe", ERROR_BAD_PATHNAME, kPoison},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subKey);
        HKEY key = nullptr;
        DWORD disposition = kPoison;
        EXPECT_EQ(row.code, RegCreateKeyExA(HKEY_LOCAL_MACHINE, row.subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, &disposition));
        EXPECT_EQ(row.disposition, disposition);
        if (row.code == ERROR_SUCCESS)
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Probe\\A\\B"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Probe\\A\\C"));
    // Every handle created above was closed, so nothing may be left open.
    EXPECT_EQ(0u, M().OpenHandleCount());
}

// A handle to a deleted key cannot create a child, and the failed attempt must not bring the
// deleted parent back.
TEST_F(WinsimSetupCalls, CreateKeyExBelowADeletedKeyFails)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Doomed"));
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_KEY_DELETED, RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Doomed"));
    RegCloseKey(key);
}

TEST_F(WinsimSetupCalls, StringWithoutNulKeepsTheNulThatFollowsIt)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    // "abc" counted without its NUL: the NUL right after it is stored too.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "next", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
    // "abcd" cut to three bytes: no NUL within or right after them.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "cut", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcd"), 3));
    // Binary data is stored as given.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>("abc"), 3));
    // "abc" plus the NUL after it makes 4 bytes.
    EXPECT_EQ(4u, M().registry.GetValue("HKLM\\SOFTWARE\\Probe", "next")->data.size());
    EXPECT_EQ(3u, M().registry.GetValue("HKLM\\SOFTWARE\\Probe", "cut")->data.size());
    EXPECT_EQ(3u, M().registry.GetValue("HKLM\\SOFTWARE\\Probe", "bin")->data.size());

    // Read back, the cut string gets a NUL when the buffer has room for one, uncounted.
    struct Row {
        DWORD bufferSize;
        LSTATUS code;
        DWORD size;
        const char* bytes;  // the first four bytes of the buffer
    } rows[] = {
        {3, ERROR_SUCCESS, 3, "abc\xcc"},
        {4, ERROR_SUCCESS, 3, "abc\0"},
        {2, ERROR_MORE_DATA, 3, "\xcc\xcc\xcc\xcc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bufferSize);
        BYTE data[8];
        memset(data, kFill, sizeof data);
        DWORD size = row.bufferSize;
        EXPECT_EQ(row.code, RegQueryValueExA(key, "cut", nullptr, nullptr, data, &size));
        EXPECT_EQ(row.size, size);
        // Compares 4 bytes so the byte after the data shows whether a NUL was added.
        EXPECT_EQ(0, memcmp(data, row.bytes, 4));
    }
    RegCloseKey(key);
}

// The same case folding applies to registry key names and to file paths.
TEST_F(WinsimSetupCalls, AccentedLettersMatchEitherCase)
{
    M().registry.Create("HKLM\\SOFTWARE\\Caf\xe9");
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\CAF\xc9", 0, KEY_ALL_ACCESS, &key));
    RegCloseKey(key);
    M().files.AddFile("C:\\dir\\\xe9t\xe9.txt");
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\DIR\\\xc9T\xc9.TXT"));
    // Letters with no single upper-case form in the code page stay apart.
    EXPECT_NE(winsim::Upper("\xdf"), winsim::Upper("SS"));
    // Upper maps each byte on its own, so the result keeps the input's length.
    EXPECT_EQ(winsim::Upper("\xff\x9a\xe0"), "\x9f\x8a\xc0");
}

// Rows depend on earlier ones. "C:\new" fails because "C:\New" now exists under another case, and
// "C:\New\Inner" succeeds because its parent was just made. A missing parent fails without being
// created, and success leaves the last error at kPoison.
TEST_F(WinsimSetupCalls, CreateDirectoryOutcomes)
{
    struct Row {
        const char* path;
        BOOL result;
        DWORD error;
    } rows[] = {
        {"C:\\New", TRUE, kPoison},
        {"C:\\new", FALSE, ERROR_ALREADY_EXISTS},
        {"C:\\New\\Inner", TRUE, kPoison},
        {"C:\\Missing\\Inner", FALSE, ERROR_PATH_NOT_FOUND},
        {"", FALSE, ERROR_PATH_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        SetLastError(kPoison);
        EXPECT_EQ(row.result, CreateDirectoryA(row.path, nullptr));
        EXPECT_EQ(row.error, GetLastError());
    }
    // The new directory's attributes are exactly FILE_ATTRIBUTE_DIRECTORY, with no other bit set.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\New\\Inner"));
    EXPECT_FALSE(M().files.Exists("C:\\Missing"));
}

}  // namespace
