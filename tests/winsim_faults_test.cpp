// Fault injection: a chosen call of the simulated machine fails with a chosen code.
#include "winsim_fixture.h"

#include <functional>

namespace {

// Adds nothing to WinsimTest, whose helpers and poison values these tests use.
class WinsimFaults : public WinsimTest {};

TEST_F(WinsimFaults, FailCallFailsMatchingCallsTheGivenNumberOfTimes)
{
    M().files.AddFile("C:\\T\\victim.txt");
    M().files.AddFile("C:\\T\\bystander.txt");
    // The key exists, so without the fault RegOpenKeyExA would succeed.
    M().registry.Create("HKLM\\SOFTWARE\\Pelltest");
    WIN32_FIND_DATAA data;
    // Starts poisoned; that row's check expects a failed open to have set it to nullptr.
    HKEY key = kPoisonKey;
    char windir[MAX_PATH];
    // Each call returns the error it left (0 on success).
    struct Case {
        const char* label;
        const char* call;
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
             // Filled first, so a failed call that wrote nothing leaves kFill in the first byte.
             memset(windir, kFill, sizeof windir);
             return GetWindowsDirectoryA(windir, sizeof windir) ? 0 : GetLastError();
         },
         [&] { return static_cast<BYTE>(windir[0]) == kFill; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The argument matches within the call's path regardless of case ("VICTIM" in victim.txt,
        // "pelltest" in SOFTWARE\\Pelltest). A count of 2 fails exactly the two attempts below.
        M().FailCall(c.call, c.code, c.argument, 2);
        for (int attempt = 0; attempt < 2; attempt++) {
            SetLastError(kPoison);
            EXPECT_EQ(c.code, c.act()) << "attempt " << attempt;
            EXPECT_TRUE(c.untouched());
        }
        // The third call succeeds and the used-up fault is dropped. For DeleteFileA this deletes
        // the file, so the file is added again below.
        EXPECT_EQ(0u, c.act()) << "the fault is used up";
        EXPECT_TRUE(M().faults.empty());
    }
    // A fault for one argument leaves calls on other paths alone.
    M().files.AddFile("C:\\T\\victim.txt");
    // With no count given, the fault stays for all three attempts below.
    M().FailCall("DeleteFileA", ERROR_SHARING_VIOLATION, "victim");
    EXPECT_TRUE(DeleteFileA("C:\\T\\bystander.txt"));
    for (int attempt = 0; attempt < 3; attempt++) {
        SetLastError(kPoison);
        // The upper-case name still matches "victim".
        EXPECT_FALSE(DeleteFileA("C:\\T\\VICTIM.TXT"));
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    }
    EXPECT_TRUE(M().files.Exists("C:\\T\\victim.txt"));
}

TEST_F(WinsimFaults, FindNextFileFault)
{
    M().files.AddFile("C:\\T\\a");
    M().files.AddFile("C:\\T\\b");
    // Fails once: the first listing stops after its first name, ".", with the fault's error.
    M().FailCall("FindNextFileA", ERROR_NOT_ENOUGH_MEMORY, "", 1);
    DWORD error = 0;
    EXPECT_EQ(Names{"."}, List("C:\\T\\*", &error));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), error);
    // The next listing runs through and ends with ERROR_NO_MORE_FILES.
    EXPECT_EQ((Names{".", "..", "a", "b"}), List("C:\\T\\*", &error));
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
}

}  // namespace
