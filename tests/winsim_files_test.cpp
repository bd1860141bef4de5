// Conformance of the simulated file system with the file calls it stands in for.
#include "winsim_fixture.h"

#include <functional>
#include <string>

#include "winsim/scenario.h"

namespace {

// Fixture for these tests. Its two W-side helpers turn a whole listing, or one attribute lookup,
// into a single value that can be compared. Each test can then state what it expects as a literal
// vector or number.
class WinsimFiles : public WinsimTest {
protected:
    // One listed name with its attributes. operator== lets EXPECT_EQ compare and print a whole
    // std::vector<Entry> as one value.
    struct Entry {
        std::u16string name;
        DWORD attributes;
        bool operator==(const Entry& other) const { return name == other.name && attributes == other.attributes; }
    };
    // Every entry a W find handle yields, and the error that ended the listing.
    std::vector<Entry> ListW(const std::u16string& pattern, DWORD* endError)
    {
        // Stays empty when the first call fails, so a failed search compares equal to an expected
        // empty list.
        std::vector<Entry> entries;
        WIN32_FIND_DATAW data;
        // Every byte of the record gets kFill, so the checks below can tell whether a call wrote
        // anything into it.
        memset(&data, kFill, sizeof data);
        // With the last error poisoned first, the error read afterwards must have been set by this
        // search's failing call, not left over from before.
        SetLastError(kPoison);
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        // No handle exists on this path, so nothing is closed and callers can expect
        // OpenHandleCount to be unchanged.
        if (find == INVALID_HANDLE_VALUE) {
            *endError = GetLastError();
            // cFileName holds WCHARs, but every byte was filled with kFill, so the low byte of its
            // first unit still equals kFill only if nothing was written there.
            EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "a failed search wrote its output";
            return entries;
        }
        // Each entry is copied out before the record is refilled and the error repoisoned, so the
        // final, failing FindNextFileW is judged on its own output and error.
        do {
            entries.push_back({data.cFileName, data.dwFileAttributes});
            memset(&data, kFill, sizeof data);
            SetLastError(kPoison);
        } while (FindNextFileW(find, &data));
        *endError = GetLastError();
        // After the loop the record holds whatever the failing FindNextFileW left, which must
        // still be the fill.
        EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0])) << "the end of a search wrote its output";
        // Closing happens only on this path. Tests compare OpenHandleCount before and after a
        // listing to catch a handle left open.
        EXPECT_TRUE(FindClose(find));
        return entries;
    }
    // The attributes a W path reaches, or the error that refused it (as a negative number).
    int64_t AttributesW(const std::u16string& path)
    {
        // Poisoned so that a failure which sets no error shows up as kPoison negated rather than
        // as a stale code.
        SetLastError(kPoison);
        DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES marks failure. Negating the error into int64_t lets one column
        // hold both outcomes: a directory gives 16 (0x10), while ERROR_FILE_NOT_FOUND gives -2.
        return attributes == INVALID_FILE_ATTRIBUTES ? -static_cast<int64_t>(GetLastError()) : attributes;
    }
};

// UTF-16 of UTF-8 text, for names too awkward to write as u"" literals.
std::u16string U(const std::string& utf8)
{
    return winsim::Utf8ToUtf16(utf8);
}

// Five files and one directory under C:\D are listed through the A calls, in upper-cased name
// order. "A_b" (upper "A_B") follows "ab" (upper "AB") because '_' is 0x5F and 'B' is 0x42. A
// lower-case sort would put it first, since 'b' is 0x62.
TEST_F(WinsimFiles, FindListsDotsThenUpperCasedNameOrder)
{
    for (const char* name : {"b.txt", "A_b", "ab", "a1", "Zeta"})
        M().files.AddFile(std::string("C:\\D\\") + name, "12345");
    M().files.AddDirectory("C:\\D\\Sub");
    // Taken after the files are added, so only handles opened by this listing can change the
    // count.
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
        // Only nFileSizeLow is kept. Each file holds the five bytes "12345".
        entries.push_back({data.cFileName, data.dwFileAttributes, data.nFileSizeLow});
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileA(find, &data));
    // The loop ends on the first failing FindNextFileA. That failure must set ERROR_NO_MORE_FILES
    // and leave the refilled record as it was.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0]));
    SetLastError(kPoison);
    // Calling again after the end fails once more with the same error instead of starting the
    // listing over.
    EXPECT_FALSE(FindNextFileA(find, &data)) << "the end stays the end";
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());

    const Names expected = {".", "..", "a1", "ab", "A_b", "b.txt", "Sub", "Zeta"};
    ASSERT_EQ(expected.size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(expected[i], entries[i].name);
        // Indexes 0 and 1 are the dot entries, which are directories, as is Sub. Directories
        // report size 0, files 5.
        bool directory = i < 2 || expected[i] == "Sub";
        EXPECT_EQ(directory, (entries[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        EXPECT_EQ(directory ? 0u : 5u, entries[i].size);
    }
    // Closing must release the search handle, bringing the count back to handlesBefore.
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    SetLastError(kPoison);
    // A handle that is already closed is refused with ERROR_INVALID_HANDLE and returns FALSE.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
}

// Each row gives a pattern and the names expected, in order. When names is empty, error is the
// first call's failure, otherwise the error that ended the listing.
TEST_F(WinsimFiles, FindFirstFilePatterns)
{
    for (const char* name : {"b.txt", "c.TXT", "ab", "a1"})
        M().files.AddFile(std::string("C:\\D\\") + name);
    M().files.AddDirectory("C:\\D\\Empty");
    // E: holds only its root, for the row that lists an empty drive root and gets
    // ERROR_FILE_NOT_FOUND.
    M().files.AddDirectory("E:\\");
    struct Case {
        const char* label;
        const char* pattern;
        Names names;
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
    // All rows share the state built above. Listing changes no files, so the rows need no reset
    // between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t handlesBefore = M().OpenHandleCount();
        DWORD error = 0;
        // The A listing returns the names in order and writes the error that ended it, or the
        // first call's error.
        EXPECT_EQ(c.names, List(c.pattern, &error));
        EXPECT_EQ(c.error, error);
        // Every row, whether it fails at the first call or runs to the end, must leave no handle
        // open.
        EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    }
}

// Each row resets the machine, builds its own state, then calls DeleteFileA once and checks the
// BOOL, the error and whether C:\T\f.dat is still there.
TEST_F(WinsimFiles, DeleteFileOutcomes)
{
    // Every row checks existence at this path, even rows whose call path differs, such as "parent
    // is a file" with file + "\x".
    const std::string file = "C:\\T\\f.dat";
    struct Case {
        const char* label;
        // Receives the freshly reset machine and adds what the row needs before the call.
        std::function<void(winsim::Machine&)> arrange;
        std::string path;
        DWORD error;  // 0 = deleted
        // Whether C:\T\f.dat exists after the call, whatever path the call was given.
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
             // The lock makes DeleteFileA fail with ERROR_SHARING_VIOLATION and keeps the file.
             m.files.Lock(file);
         },
         file, ERROR_SHARING_VIOLATION, true},
        {"empty path", [&](winsim::Machine& m) { m.files.AddFile(file); }, "", ERROR_PATH_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset before each row, so no row sees files made or deleted by another.
        winsim::Reset();
        c.arrange(M());
        SetLastError(kPoison);
        BOOL ok = DeleteFileA(c.path.c_str());
        // Success is judged from the BOOL alone. The error is compared only when the row expects a
        // failure.
        EXPECT_EQ(c.error == 0, ok != FALSE);
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError());
        }
        EXPECT_EQ(c.remains, M().files.Exists(file));
        // Catches a delete that removes more than the one name, such as a whole directory.
        EXPECT_TRUE(M().files.IsDirectory("C:\\WINDOWS")) << "nothing else goes";
    }
}

// Same row shape as the delete test. Here error 0 means removed, and remains is checked at C:\T\E
// whatever spelling the call used.
TEST_F(WinsimFiles, RemoveDirectoryOutcomes)
{
    // Rows either make this directory with given attributes, fill it, put a file at its path, or
    // leave it or its parent missing.
    const std::string dir = "C:\\T\\E";
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::string path;
        DWORD error;  // 0 = removed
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
    // Each row resets the machine so earlier removals and fillings do not carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        c.arrange(M());
        SetLastError(kPoison);
        BOOL ok = RemoveDirectoryA(c.path.c_str());
        // As in the delete test, the BOOL decides success and the error is checked only on
        // failure.
        EXPECT_EQ(c.error == 0, ok != FALSE);
        if (c.error) {
            EXPECT_EQ(c.error, GetLastError());
        }
        // For "a file" the path still exists, as a file, because RemoveDirectoryA refuses it with
        // ERROR_DIRECTORY.
        EXPECT_EQ(c.remains, M().files.Exists(dir));
    }
}

// SetFileAttributesA replaces the stored attributes. Both GetFileAttributesA and the file table
// must then report the same value.
TEST_F(WinsimFiles, SetFileAttributesReadsBack)
{
    // Each row targets either the file or the directory, both recreated with other attributes
    // before every row.
    const std::string file = "C:\\T\\f.dat", dir = "C:\\T\\D";
    struct Case {
        const char* label;
        std::string path;
        DWORD set;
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
        // The starting attributes differ from every row's value, so the read-back shows a
        // replacement, not an OR. For "file, nothing", 0 set on READONLY|HIDDEN|ARCHIVE reads back
        // as FILE_ATTRIBUTE_NORMAL alone.
        M().files.AddFile(file, "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        // The directory starts read-only and system. "directory, normal" then reads back as
        // FILE_ATTRIBUTE_DIRECTORY only, so NORMAL is not stored on a directory.
        M().files.AddDirectory(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
        EXPECT_TRUE(SetFileAttributesA(c.path.c_str(), c.set));
        SetLastError(kPoison);
        EXPECT_EQ(c.readBack, GetFileAttributesA(c.path.c_str()));
        // Both the call and the stored state are compared, so the reported value has to match what
        // was kept.
        EXPECT_EQ(c.readBack, M().files.Attributes(c.path));
    }

    // A missing name in an existing directory gives ERROR_FILE_NOT_FOUND. A missing directory on
    // the way gives ERROR_PATH_NOT_FOUND.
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
        // The refused SetFileAttributesA must not create the path.
        EXPECT_FALSE(M().files.Exists(m.path));
    }
}

// Five spellings of one path must reach the same file. Then the file and its directory are removed
// through further mixed spellings.
TEST_F(WinsimFiles, PathSpellingsReachTheSameFile)
{
    // ARCHIVE is set explicitly, so a lookup that reaches this file reads back exactly that value.
    M().files.AddFile("C:\\T\\Sub\\f.txt", "x", FILE_ATTRIBUTE_ARCHIVE);
    // The spellings use doubled backslashes, forward slashes, other case, and "." and ".."
    // components.
    for (const char* path : {"C:\\T\\Sub\\f.txt", "C:\\\\T\\\\\\Sub\\f.txt", "C:/T/Sub/f.txt", "c:\\t\\SUB\\F.TXT",
                             "C:\\T\\Sub\\..\\Sub\\.\\f.txt"}) {
        SCOPED_TRACE(path);
        SetLastError(kPoison);
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path));
    }
    // The file goes first. RemoveDirectoryA below then succeeds only because Sub is empty by then.
    EXPECT_TRUE(DeleteFileA("C:/T//Sub\\f.txt"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub\\f.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\\\T/Sub"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub"));
}

TEST_F(WinsimFiles, PathsOfMaxPathCharactersAreRefused)
{
    // "C:\" + 120 + "\" + name: a name of 135 characters makes 259, one more makes MAX_PATH.
    const std::string dir = "C:\\" + std::string(120, 'd');
    // dir is 123 characters ("C:\" plus 120), so fits is 123 + 1 + 135 = 259.
    const std::string fits = dir + "\\" + std::string(135, 'f');
    const std::string tooLong = fits + "g";
    ASSERT_EQ(259u, fits.size());
    // MAX_PATH is 260, so tooLong is the first length refused.
    ASSERT_EQ(size_t(MAX_PATH), tooLong.size());
    M().files.AddFile(fits);
    // One below the limit, the path still reaches its file.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(fits.c_str()));

    // Shared through the FindFirstFileA lambda, which captures it by reference.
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
    // Every A call is tried with the 260-character path and with a 303-character one. Both must
    // fail with ERROR_FILENAME_EXCED_RANGE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetLastError(kPoison);
        EXPECT_TRUE(c.call(tooLong.c_str()));
        EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
        SetLastError(kPoison);
        // 300 'x' characters after "C:\" give 303 characters. That is far past the limit, and
        // nothing exists at the path.
        EXPECT_TRUE(c.call((std::string(tooLong.size() + 40, 'x').insert(0, "C:\\")).c_str()));
        EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    }
    // None of the refused MoveFileExA calls may add to the pending rename list.
    EXPECT_TRUE(M().PendingFileRenames().empty());
    // One character shorter is an ordinary path again.
    const std::string missing = dir + "\\" + std::string(135, 'm');
    SetLastError(kPoison);
    EXPECT_FALSE(DeleteFileA(missing.c_str()));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // fits, at 259 characters, can also be deleted. This also removes the file the test added.
    EXPECT_TRUE(DeleteFileA(fits.c_str()));
}

// Delayed deletions are written to the Session Manager value and applied only by Restart. Busy
// files, empty and full directories, and missing paths are all accepted.
TEST_F(WinsimFiles, MoveFileExSchedulesDeletionAtRestart)
{
    // The lock does not stop the deletion from being scheduled, nor from happening at restart.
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
    // Grows with each row into the value expected after that many calls.
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(kPoison);
        EXPECT_TRUE(MoveFileExA(c.path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        expected += c.recorded + std::string(1, '\0') + std::string(1, '\0');
        // Each call appends a source and an empty target in front of the list's final NUL.
        HKEY key = Open("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
        // The value is reread after each call, so every intermediate list is checked, not only the
        // last one.
        Value value = Query(key, "PendingFileRenameOperations");
        EXPECT_EQ(ERROR_SUCCESS, value.code);
        EXPECT_EQ(DWORD(REG_MULTI_SZ), value.type);
        // A trailing '\0' is appended to expected for the list's closing NUL.
        EXPECT_EQ(B(expected + '\0'), value.data);
        // Each row opens its own key and closes it before the next row.
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
    EXPECT_TRUE(M().files.Exists("C:\\T\\busy.dll")) << "nothing happens before the restart";

    // Applies the pending list: the locked file and the empty directory go.
    M().Restart();
    EXPECT_FALSE(M().files.Exists("C:\\T\\busy.dll"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Empty"));
    EXPECT_TRUE(M().files.Exists("C:\\T\\Full\\keep.txt")) << "a directory goes at restart only when empty";
    // The applied value is removed, while the Session Manager key itself stays.
    EXPECT_FALSE(M().registry.HasValue(winsim::kSessionManagerKey, "PendingFileRenameOperations"));
    EXPECT_TRUE(M().registry.Exists(winsim::kSessionManagerKey));
}

// A lock lasts only until restart. A file that was locked but never scheduled survives the restart
// and can be deleted afterwards.
TEST_F(WinsimFiles, RestartReleasesLocks)
{
    M().files.AddFile("C:\\T\\held.db");
    M().files.Lock("C:\\T\\held.db");
    // Refused while the lock holds.
    EXPECT_FALSE(DeleteFileA("C:\\T\\held.db"));
    M().Restart();
    EXPECT_TRUE(M().files.Exists("C:\\T\\held.db")) << "not scheduled, so not deleted";
    // The restart dropped the lock, so the same call now succeeds.
    EXPECT_TRUE(DeleteFileA("C:\\T\\held.db"));
}

// "C:\WINDOWS" is 10 characters. A buffer of 11 holds it with its NUL and the call returns 10.
// With 10, 0 or no buffer, the call returns 11, the size needed, and writes nothing.
TEST_F(WinsimFiles, GetWindowsDirectoryBufferSizes)
{
    struct Case {
        const char* label;
        const char* windir;
        bool buffer;
        UINT size;
        UINT result;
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
        // The directory is set per row, so the D:\WINNT row returns 8.
        M().windowsDirectory = c.windir;
        // One byte beyond MAX_PATH, so the check after the terminator stays in the array.
        char buffer[MAX_PATH + 1];
        memset(buffer, kFill, sizeof buffer);
        // A null buffer is passed only for the "no buffer" row, always with size 0.
        EXPECT_EQ(c.result, GetWindowsDirectoryA(c.buffer ? buffer : nullptr, c.size));
        if (c.text) {
            EXPECT_STREQ(c.text, buffer);
            // The byte after the NUL keeps kFill. The call writes the text and its terminator and
            // nothing beyond.
            EXPECT_EQ(kFill, static_cast<BYTE>(buffer[strlen(c.text) + 1]));
        } else {
            // For every row that expects no text, even the first byte must keep the fill.
            EXPECT_EQ(kFill, static_cast<BYTE>(buffer[0]));
        }
    }
}

// Names are Unicode on the machine; the "A" calls see them through the ANSI code page.
TEST_F(WinsimFiles, ListedNamesGoThroughTheCodePagesBestFit)
{
    // The name begins with fullwidth full stops and a fullwidth backslash. The code page's best
    // fit turns them into "..\", so the A side sees a name that reads as a parent path.
    M().files.AddFile(u8"C:\\LOGS\\\uFF0E\uFF0E\uFF3Ccanary.txt");
    M().files.AddDirectory(u8"C:\\LOGS\\\uFF0E\uFF0E\uFF3CImportant");
    M().files.AddFile(u8"C:\\LOGS\\\u65E5\u672C.txt");
    M().files.AddFile(u8"C:\\LOGS\\\u03A9mega.txt");
    M().files.AddFile(u8"C:\\LOGS\\\u00E9t\u00E9.txt");
    // Exists so that the listed "..\Important" can be shown to reach a directory outside C:\LOGS.
    M().files.AddFile("C:\\Important\\keep.txt");
    DWORD error = 0;
    // Listed in Unicode upper-case order, each name as the code page shows it.
    EXPECT_EQ((Names{".", "..", "\xE9t\xE9.txt", "Omega.txt", "??.txt", "..\\canary.txt", "..\\Important"}),
              List("C:\\LOGS\\*", &error));
    // The listing is ordered by stored name: U+00C9 (upper of é) before U+03A9 (Ω), then U+65E5,
    // then the fullwidth U+FF0E. The two fullwidth names share their first three units and split
    // on C before I.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
    // A listed name does not always lead back to its file, and may lead elsewhere.
    SetLastError(kPoison);
    // "Omega.txt" is how the Greek file looks on the A side, but no stored name matches it.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\LOGS\\Omega.txt"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // The listed name, used as a path, resolves ".." and lands on C:\Important.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\LOGS\\..\\Important"));
    // Windows-1252 letters reach their files, in either case.
    EXPECT_TRUE(DeleteFileA("C:\\LOGS\\\xC9T\xC9.TXT"));
    // The deletion used upper-case code page bytes and still removed the lower-case stored name.
    EXPECT_FALSE(M().files.Exists(u8"C:\\LOGS\\\u00E9t\u00E9.txt"));
}

// Wildcards in a path, or a trailing backslash after a file name, are refused before anything
// changes. Each row reports its own error.
TEST_F(WinsimFiles, WildcardsAndTrailingBackslashesAreInvalidNamesOutsideAListing)
{
    struct Case {
        const char* label;
        std::function<BOOL(const char*)> call;
        const char* path;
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
        // The file is read-only, so a SetFileAttributesA that went through would show up in the
        // attribute check below.
        M().files.AddFile("C:\\T\\f.dat", "", FILE_ATTRIBUTE_READONLY);
        M().files.AddDirectory("C:\\T\\Dir");
        SetLastError(kPoison);
        // Every row's call must fail. GetFileAttributesA is wrapped to return FALSE when it yields
        // INVALID_FILE_ATTRIBUTES.
        EXPECT_FALSE(c.call(c.path));
        // GetFileAttributesA differs on "f.dat\": it gives ERROR_PATH_NOT_FOUND, not
        // ERROR_INVALID_NAME.
        EXPECT_EQ(c.error, GetLastError());
        // Neither the file's attributes nor the directory may change.
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY), M().files.Attributes("C:\\T\\f.dat"));
        EXPECT_TRUE(M().files.Exists("C:\\T\\Dir"));
    }
}

// Trailing dots and spaces are stripped from the last component only. In any earlier component
// they stay part of the name.
TEST_F(WinsimFiles, TrailingDotsAndSpacesOfTheLastComponentAreDropped)
{
    M().files.AddFile("C:\\T\\f.dat");
    // ". ." after the name is dropped whole, reaching f.dat.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\T\\f.dat. ."));
    SetLastError(kPoison);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\T.\\f.dat")) << "only the last component";
    // "T." keeps its dot as an earlier component, so no such directory exists.
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    // The deletion also strips the trailing dot.
    EXPECT_TRUE(DeleteFileA("C:\\T\\f.dat."));
    EXPECT_FALSE(M().files.Exists("C:\\T\\f.dat"));
    // Works only because f.dat is gone. The trailing space on the directory name is dropped as
    // well.
    EXPECT_TRUE(RemoveDirectoryA("C:\\T "));
    EXPECT_FALSE(M().files.Exists("C:\\T"));
}

TEST_F(WinsimFiles, PendingRenamesKeepTheDriveLetterAndMarkOnlyReplacingRenames)
{
    // The lower-case "c:" is recorded as written, and the missing file is accepted.
    EXPECT_TRUE(MoveFileExA("c:\\T\\gone.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // A rename without MOVEFILE_REPLACE_EXISTING records its target with no marker.
    EXPECT_TRUE(MoveFileExA("c:\\T\\a.txt", "C:\\T\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    // With MOVEFILE_REPLACE_EXISTING the target is recorded with a leading "!".
    EXPECT_TRUE(MoveFileExA("C:\\T\\a.txt", "d:\\T\\c.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // Six entries, a source and a target per call. "" is the target of the delayed deletion.
    EXPECT_EQ((Names{"\\??\\c:\\T\\gone.dll", "", "\\??\\c:\\T\\a.txt", "\\??\\C:\\T\\b.txt", "\\??\\C:\\T\\a.txt",
                     "!\\??\\d:\\T\\c.txt"}),
              M().PendingFileRenames());
}

// A junction or directory link: the link is itself for the calls that name it,
// its target for the paths that pass through it.
TEST_F(WinsimFiles, ReparsePointsLeadElsewhereAndGoByThemselves)
{
    // The file under C:\Target shows whether paths through the link reach the target.
    M().files.AddFile("C:\\Target\\t.txt");
    // C:\P\Link becomes a directory link to C:\Target.
    M().files.AddLink("C:\\P\\Link", "C:\\Target");
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Named itself, the link reports DIRECTORY and REPARSE_POINT.
    EXPECT_EQ(link, GetFileAttributesA("C:\\P\\Link"));
    // With a trailing backslash the path passes through the link, giving the target's plain
    // DIRECTORY.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\P\\Link\\"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\P\\Link\\t.txt"));
    DWORD error = 0;
    // Listing the parent shows the link by its own name. Listing through it shows the target's
    // contents.
    EXPECT_EQ((Names{".", "..", "Link"}), List("C:\\P\\*", &error));
    EXPECT_EQ((Names{".", "..", "t.txt"}), List("C:\\P\\Link\\*", &error));
    SetLastError(kPoison);
    // DeleteFileA refuses the link as it does a directory.
    EXPECT_FALSE(DeleteFileA("C:\\P\\Link"));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // The attributes change on the link itself: its DIRECTORY and REPARSE_POINT bits stay and
    // READONLY is added.
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(link | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("C:\\P\\Link"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\P\\Link")) << "read-only";
    // Clearing READONLY is what lets the removal below succeed.
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryA("C:\\P\\Link"));
    EXPECT_FALSE(M().files.Exists("C:\\P\\Link"));
    // Removing the link leaves the target's contents alone.
    EXPECT_TRUE(M().files.Exists("C:\\Target\\t.txt"));
    // Links that lead round in a circle end the lookup.
    M().files.AddLink("C:\\A", "C:\\B\\x");
    M().files.AddLink("C:\\B", "C:\\A\\y");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\A\\y\\z"));
}

TEST_F(WinsimFiles, FullAndLongPathNames)
{
    M().files.AddDirectory("C:\\Program Files\\XQS");
    // The relative row resolves against this directory.
    M().files.currentDirectory = "C:\\Program Files";
    struct Case {
        const char* label;
        const char* path;
        DWORD fullResult;
        const char* full;
        const char* filePart;  // nullptr: none
        DWORD longResult;
        const char* longPath;  // nullptr: the call fails with longError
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
    // Each row checks GetFullPathNameA and its file part, the too-small case, then
    // GetLongPathNameA on the full form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[MAX_PATH];
        memset(buffer, kFill, sizeof buffer);
        // part starts at a non-null place inside the buffer. A row that expects nullptr then
        // cannot pass by the call leaving it alone.
        LPSTR part = reinterpret_cast<LPSTR>(&buffer[1]);
        // The result excludes the NUL: 20 for "C:\Program Files\XQS" (3 + 13 + 1 + 3). The short
        // name is not expanded, so "c:\progra~1\xqs" gives 15.
        EXPECT_EQ(c.fullResult, GetFullPathNameA(c.path, sizeof buffer, buffer, &part));
        EXPECT_STREQ(c.full, buffer);
        if (c.filePart)
            EXPECT_STREQ(c.filePart, part);
        else
            EXPECT_EQ(nullptr, part);
        // Too small a buffer: the size needed with the NUL, nothing written.
        char small[4];
        memset(small, kFill, sizeof small);
        // Only full forms of 4 or more characters overflow the 4-byte buffer. "C:\" (3) fits, so
        // it is skipped.
        if (c.fullResult >= sizeof small) {
            // Returns the length plus the NUL and leaves the buffer untouched.
            EXPECT_EQ(c.fullResult + 1, GetFullPathNameA(c.path, sizeof small, small, nullptr));
            EXPECT_EQ(kFill, static_cast<BYTE>(small[0]));
        }
        memset(buffer, kFill, sizeof buffer);
        SetLastError(kPoison);
        // Asked for the full form rather than the row's path, so the relative row's long form
        // equals the plain row's.
        DWORD result = GetLongPathNameA(c.full, buffer, sizeof buffer);
        if (c.longPath) {
            EXPECT_EQ(strlen(c.longPath), result);
            EXPECT_STREQ(c.longPath, buffer);
            // With a 2-byte buffer the call returns the size needed, counting the NUL.
            EXPECT_EQ(strlen(c.longPath) + 1, GetLongPathNameA(c.full, small, 2));
        } else {
            // The missing path fails with 0 and sets the row's error.
            EXPECT_EQ(0u, result);
            EXPECT_EQ(c.longError, GetLastError());
        }
    }
}

TEST_F(WinsimFiles, SystemDirectoryEnvironmentAndUpperCase)
{
    char buffer[MAX_PATH];
    // 19 = "C:\WINDOWS" (10) + "\system32" (9).
    EXPECT_EQ(19u, GetSystemDirectoryA(buffer, sizeof buffer));
    EXPECT_STREQ("C:\\WINDOWS\\system32", buffer);
    // 19 bytes leave no room for the NUL, so the call returns 20.
    EXPECT_EQ(20u, GetSystemDirectoryA(buffer, 19));
    // Moving the Windows directory to D: also makes %SystemDrive% expand to "D:".
    M().windowsDirectory = "D:\\WINNT";
    // 26 counts the NUL: "D:\Users" 8 + 1 + "D:\WINNT" 8 + 1 + "%UNSET%" 7 = 25 characters.
    EXPECT_EQ(DWORD(26), ExpandEnvironmentStringsA("%SystemDrive%\\Users|%windir%|%UNSET%", buffer, sizeof buffer));
    EXPECT_STREQ("D:\\Users|D:\\WINNT|%UNSET%", buffer) << "an unset variable stays";
    char text[] = "abc\xE9\xFF\x9A\xF7";
    // Returns the count processed, 7. The bytes are changed in place.
    EXPECT_EQ(7u, CharUpperBuffA(text, 7));
    // The three ASCII letters and three of the high bytes take new values. The last byte is left
    // as it was.
    EXPECT_STREQ("ABC\xC9\x9F\x8A\xF7", text);
}

TEST_F(WinsimFiles, ScenarioDirectoryKeepsItsAttributesWhenFilesAreAddedBelow)
{
    // Passed by pointer to ApplyFileList with the list text.
    winsim::Scenario scenario;
    std::string error;
    // Each line is kind, attribute letters ("-" for none), then path. A link adds "=> target". As
    // read back below, A is archive, R read-only and S system.
    ASSERT_TRUE(winsim::ApplyFileList(M(),
                                      "dir A C:\\X\n"
                                      "file - C:\\X\\f\n"
                                      "dir RS C:\\X\\Y\n"
                                      "file R C:\\X\\Y\\Z\\g\n"
                                      "link - C:\\X\\L => C:\\Target\n",
                                      &scenario, &error))
        << error;
    // C:\X keeps the ARCHIVE from its own line after the file below it is added.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes("C:\\X"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM),
              M().files.Attributes("C:\\X\\Y"));
    // Z had no line of its own. It was made as a plain directory to hold g.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), M().files.Attributes("C:\\X\\Y\\Z"));
    // A link line gives DIRECTORY and REPARSE_POINT, whatever its letters.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), M().files.Attributes("C:\\X\\L"));
    // The listing covers everything below C:\X, sorted by name within each directory, with a
    // directory's contents right after it. The implicit Z is written as "dir -".
    EXPECT_EQ("file - C:\\X\\f\n"
              "link - C:\\X\\L => C:\\Target\n"
              "dir RS C:\\X\\Y\n"
              "dir - C:\\X\\Y\\Z\n"
              "file R C:\\X\\Y\\Z\\g\n",
              M().files.Listing("C:\\X"));
}

// ---------------------------------------------------------------- the W calls

// The W calls hand names out as they are stored, each entry with its own attributes;
// the A calls see them through the code page's best fit, where two names can meet.
TEST_F(WinsimFiles, WideListingGivesStoredNamesWhereTheCodePageMergesThem)
{
    M().files.AddFile(u8"C:\\N\\\u65E5\u672C.txt");
    // The Greek file is hidden. That lets its entry be told apart from the Latin "Omega.txt" that
    // the A side merges with it.
    M().files.AddFile(u8"C:\\N\\\u03A9mega.txt", "", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    M().files.AddFile("C:\\N\\Omega.txt");
    // Fullwidth letters, whose best fit is "full".
    M().files.AddFile(u8"C:\\N\\\uFF46\uFF55\uFF4C\uFF4C.txt");
    M().files.AddDirectory(u8"C:\\N\\\u03A9dir");
    // Counted after setup, so only the listings below can change it.
    const size_t handlesBefore = M().OpenHandleCount();
    const DWORD dir = FILE_ATTRIBUTE_DIRECTORY, file = FILE_ATTRIBUTE_ARCHIVE, hidden = file | FILE_ATTRIBUTE_HIDDEN;

    DWORD error = 0;
    // Ordered by upper case: "OMEGA" (U+004F) before the Greek names (U+03A9), which split on D
    // before M. Then comes U+65E5, then the fullwidth name, upper U+FF26.
    EXPECT_EQ((std::vector<Entry>{{u".", dir},
                                  {u"..", dir},
                                  {u"Omega.txt", file},
                                  {u"\u03A9dir", dir},
                                  {u"\u03A9mega.txt", hidden},
                                  {u"\u65E5\u672C.txt", file},
                                  {u"\uFF46\uFF55\uFF4C\uFF4C.txt", file}}),
              ListW(u"C:\\N\\*", &error));
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
    EXPECT_EQ((Names{".", "..", "Omega.txt", "Odir", "Omega.txt", "??.txt", "full.txt"}), List("C:\\N\\*", &error));
    // Both listings closed their handles.
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    // The A listing's second "Omega.txt" carries the Greek file's attributes, not the Latin one's.
    WIN32_FIND_DATAA narrow;
    // "?mega.txt" matches the Latin file first and the Greek one second. Only the attributes tell
    // them apart.
    HANDLE find = FindFirstFileA("C:\\N\\?mega.txt", &narrow);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_EQ(file, narrow.dwFileAttributes);
    ASSERT_TRUE(FindNextFileA(find, &narrow));
    EXPECT_STREQ("Omega.txt", narrow.cFileName);
    EXPECT_EQ(hidden, narrow.dwFileAttributes);
    EXPECT_TRUE(FindClose(find));

    const struct {
        const char* label;
        std::u16string path;
        int64_t expected;  // attributes, or minus the error
    } rows[] = {
        {"Greek name", u"C:\\N\\\u03A9mega.txt", hidden},
        {"Greek name in other case", u"C:\\N\\\u03C9MEGA.TXT", hidden},
        {"its Latin look-alike", u"C:\\N\\Omega.txt", file},
        {"fullwidth name upper-cased", u"C:\\N\\\uFF26\uFF35\uFF2C\uFF2C.TXT", file},
        {"fullwidth name's best fit", u"C:\\N\\full.txt", -ERROR_FILE_NOT_FOUND},
        {"fullwidth name's best fit upper-cased", u"C:\\N\\FULL.TXT", -ERROR_FILE_NOT_FOUND},
        {"CJK name", u"C:\\N\\\u65E5\u672C.txt", file},
        {"CJK name's default characters", u"C:\\N\\??.txt", -ERROR_INVALID_NAME},
        {"Greek directory", u"C:\\N\\\u03C9DIR", dir},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.expected, AttributesW(row.path));
    }
    // The code page's spelling of the Greek name reaches the Latin file, and deletes it.
    EXPECT_EQ(file, GetFileAttributesA("C:\\N\\Omega.txt"));
    // On the A side, "Omega.txt" reaches the Latin file, with plain ARCHIVE and not hidden.
    SetLastError(kPoison);
    // The upper-case Greek spelling reaches only the Greek file and deletes it, leaving the Latin
    // one.
    EXPECT_TRUE(DeleteFileW(u"C:\\N\\\u03A9MEGA.TXT"));
    EXPECT_FALSE(M().files.Exists(u8"C:\\N\\\u03A9mega.txt"));
    EXPECT_TRUE(M().files.Exists("C:\\N\\Omega.txt"));
    EXPECT_EQ(kPoison, GetLastError()) << "success leaves the last error alone";
}

// "\\?\" passes a path on as written: a trailing dot or space is part of the name,
// and what the plain rules would resolve is refused.
TEST_F(WinsimFiles, VerbatimPathsTakeEveryComponentAsWritten)
{
    // "dot" is hidden, so each lookup below shows which of the two files it reached.
    M().files.AddFile("C:\\V\\dot", "", FILE_ATTRIBUTE_HIDDEN);
    M().files.AddFile("C:\\V\\made.tmp", "x");
    // The verbatim target keeps its trailing dot, creating "dot." beside "dot" with made.tmp's
    // ARCHIVE.
    ASSERT_TRUE(MoveFileExW(u"C:\\V\\made.tmp", u"\\\\?\\C:\\V\\dot.", 0));
    EXPECT_EQ("file H C:\\V\\dot\n"
              "file A C:\\V\\dot.\n",
              M().files.Listing("C:\\V"));
    // Used for the rows that reach a directory rather than a file.
    const DWORD dir = FILE_ATTRIBUTE_DIRECTORY;
    const struct {
        const char* label;
        std::u16string path;
        int64_t expected;  // attributes, or minus the error
    } rows[] = {
        {"name with its trailing dot", u"\\\\?\\C:\\V\\dot.", FILE_ATTRIBUTE_ARCHIVE},
        {"plain path drops the dot", u"C:\\V\\dot.", FILE_ATTRIBUTE_HIDDEN},
        {"lower-case drive", u"\\\\?\\c:\\V\\dot.", FILE_ATTRIBUTE_ARCHIVE},
        {"trailing backslash", u"\\\\?\\C:\\V\\", dir},
        {"drive root", u"\\\\?\\C:\\", dir},
        {"dot dot is no name", u"\\\\?\\C:\\V\\..\\V", -ERROR_INVALID_NAME},
        {"dot is no name", u"\\\\?\\C:\\.\\V", -ERROR_INVALID_NAME},
        {"empty component", u"\\\\?\\C:\\V\\\\dot", -ERROR_INVALID_NAME},
        {"slash is no separator", u"\\\\?\\C:/V", -ERROR_FILE_NOT_FOUND},
        {"slash inside a name", u"\\\\?\\C:\\V/dot", -ERROR_INVALID_NAME},
        {"device path is resolved", u"\\\\.\\C:\\V\\..\\V/dot.", FILE_ATTRIBUTE_HIDDEN},
        {"network path", u"\\\\server\\share\\V", -ERROR_BAD_NETPATH},
        {"verbatim network path", u"\\\\?\\UNC\\server\\share\\V", -ERROR_BAD_NETPATH},
        {"empty path", u"", -ERROR_PATH_NOT_FOUND},
        {"wildcard", u"C:\\V\\d*", -ERROR_INVALID_NAME},
    };
    // Each row's path goes through AttributesW, giving attributes or the negated error.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.expected, AttributesW(row.path));
    }
    DWORD error = 0;
    // The pattern follows the prefix. Both names match "dot*", each with its own attributes.
    EXPECT_EQ((std::vector<Entry>{{u"dot", FILE_ATTRIBUTE_HIDDEN}, {u"dot.", FILE_ATTRIBUTE_ARCHIVE}}),
              ListW(u"\\\\?\\C:\\V\\dot*", &error));
    // The A listing shows both names as well.
    EXPECT_EQ((Names{"dot", "dot."}), List("C:\\V\\dot*", &error));
    // The plain path deletes the other file; only the verbatim one reaches the name with the dot.
    SetLastError(kPoison);
    // The plain "dot." drops its dot, so it resets the hidden "dot" and then deletes it.
    EXPECT_TRUE(SetFileAttributesW(u"C:\\V\\dot.", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\V\\dot."));
    // Only the file named with the dot remains.
    EXPECT_EQ("file A C:\\V\\dot.\n", M().files.Listing("C:\\V"));
    // Only the verbatim path reaches "dot.".
    EXPECT_TRUE(DeleteFileW(u"\\\\?\\C:\\V\\dot."));
    EXPECT_EQ("", M().files.Listing("C:\\V"));
    // A directory with a trailing space, made and removed the same way.
    EXPECT_TRUE(CreateDirectoryW(u"\\\\?\\C:\\V\\sub ", nullptr));
    SetLastError(kPoison);
    // The directory was made through a verbatim path with its trailing space. The plain spelling
    // drops the space and names a "sub" that does not exist.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\V\\sub "));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ("dir - C:\\V\\sub \n", M().files.Listing("C:\\V"));
    // The verbatim spelling keeps the space and removes it.
    EXPECT_TRUE(RemoveDirectoryW(u"\\\\?\\C:\\V\\sub "));
    EXPECT_EQ("", M().files.Listing("C:\\V"));
}

// Without "\\?\" a W path's full form must be shorter than MAX_PATH, and a directory
// made through it no longer than 248 characters; with it, up to 32767 units.
TEST_F(WinsimFiles, PathsBeyondMaxPathNeedTheVerbatimPrefix)
{
    // Prepended to reach paths past the plain limits.
    const std::u16string verbatim = u"\\\\?\\";
    const std::u16string d1 = u"C:\\L\\" + std::u16string(120, 'd');  // 125 characters
    const std::u16string d2 = d1 + u"\\" + std::u16string(120, 'e');   // 246
    const std::u16string d3 = d2 + u"\\" + std::u16string(20, 'g');    // 267
    // 246 + 1 + 20 + 4 = 271, past MAX_PATH.
    const std::u16string file = d2 + u"\\" + std::u16string(20, 'f') + u".txt";
    ASSERT_EQ(271u, file.size());
    // Only C:\L exists at first. Each row builds on those before it, so their order matters.
    M().files.AddDirectory("C:\\L");
    const struct {
        const char* label;
        std::u16string path;
        DWORD error;  // 0: made
    } directories[] = {
        {"plain, 125", d1, 0},
        {"plain, 246", d2, 0},
        {"plain, 248", d2 + u"\\a", 0},
        {"plain, 249: no room for an 8.3 name", d2 + u"\\ab", ERROR_FILENAME_EXCED_RANGE},
        {"plain, 267", d3, ERROR_PATH_NOT_FOUND},
        {"verbatim, 267", verbatim + d3, 0},
        {"verbatim, again", verbatim + d3, ERROR_ALREADY_EXISTS},
        {"verbatim, 32767", verbatim + d3 + u"\\" + std::u16string(32767 - 272, 'x'), ERROR_FILENAME_EXCED_RANGE},
        {"plain, 32767", d3 + u"\\" + std::u16string(32767 - 268, 'x'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& row : directories) {
        SCOPED_TRACE(row.label);
        SetLastError(kPoison);
        // Success must leave the error at kPoison. A failure must set the row's error.
        EXPECT_EQ(row.error == 0, CreateDirectoryW(row.path.c_str(), nullptr) != FALSE);
        EXPECT_EQ(row.error ? row.error : kPoison, GetLastError());
    }
    // The refused 249-character row made nothing.
    EXPECT_FALSE(M().files.Exists(winsim::Utf16ToUtf8(d2.c_str(), d2.size()) + "\\ab"));

    // Source for the moves below.
    M().files.AddFile("C:\\L\\made.tmp", "x");
    SetLastError(kPoison);
    // The plain 271-character target is refused with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(MoveFileExW(u"C:\\L\\made.tmp", file.c_str(), 0));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    // The verbatim target is accepted, moving the file into d2.
    ASSERT_TRUE(MoveFileExW(u"C:\\L\\made.tmp", (verbatim + file).c_str(), 0));
    // The stored name is the path's UTF-8 form without the prefix.
    const std::string stored = winsim::Utf16ToUtf8(file.c_str(), file.size());
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes(stored));

    EXPECT_EQ(-int64_t(ERROR_PATH_NOT_FOUND), AttributesW(file));
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(verbatim + file));
    // The written path is longer than 260, but its full form is short. Four ".." climb from d3 to
    // C:\, giving "C:\L".
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_DIRECTORY), AttributesW(d3 + u"\\..\\..\\..\\..\\L")) << "the full form is short";
    SetLastError(kPoison);
    // The A call on the same path gets ERROR_FILENAME_EXCED_RANGE, where the W call gets
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(winsim::Utf8ToAnsi(stored).c_str()));
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    DWORD error = 0;
    // d2 + "\*" is 248 characters. The entries are "a" (from the 248 row), the file, and the g
    // directory, in upper-case order.
    EXPECT_EQ((std::vector<Entry>{{u".", FILE_ATTRIBUTE_DIRECTORY},
                                  {u"..", FILE_ATTRIBUTE_DIRECTORY},
                                  {u"a", FILE_ATTRIBUTE_DIRECTORY},
                                  {std::u16string(20, 'f') + u".txt", FILE_ATTRIBUTE_ARCHIVE},
                                  {std::u16string(20, 'g'), FILE_ATTRIBUTE_DIRECTORY}}),
              ListW(d2 + u"\\*", &error))
        << "the directory's own path is short enough";
    // Listing the file by its plain path is refused.
    EXPECT_TRUE(ListW(file, &error).empty());
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), error);
    // Through the prefix, the one file is found.
    EXPECT_EQ(1u, ListW(verbatim + file, &error).size());
    // GetFullPathNameW has no such limit; GetLongPathNameW has, as the other calls.
    std::vector<WCHAR> buffer(400);
    // 271 units, returned without the NUL. No length limit applies.
    EXPECT_EQ(271u, GetFullPathNameW(file.c_str(), 400, buffer.data(), nullptr));
    EXPECT_EQ(file, buffer.data());
    // 275 = 4 + 271. The long form keeps the prefix.
    EXPECT_EQ(275u, GetLongPathNameW((verbatim + file).c_str(), buffer.data(), 400));
    EXPECT_EQ(verbatim + file, buffer.data());
    SetLastError(kPoison);
    // Without the prefix the long form is refused like the other calls.
    EXPECT_EQ(0u, GetLongPathNameW(file.c_str(), buffer.data(), 400));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());

    // Deleted and removed through "\\?\" only; the plain calls leave everything as it was.
    SetLastError(kPoison);
    // Each plain call below fails with ERROR_PATH_NOT_FOUND and leaves the file and d3 unchanged.
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    SetLastError(kPoison);
    EXPECT_FALSE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    SetLastError(kPoison);
    EXPECT_FALSE(RemoveDirectoryW(d3.c_str()));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes(stored));
    EXPECT_TRUE(M().files.IsDirectory(winsim::Utf16ToUtf8(d3.c_str(), d3.size())));
    // The file goes first, so d3 is empty when it is removed.
    EXPECT_TRUE(DeleteFileW((verbatim + file).c_str()));
    EXPECT_TRUE(RemoveDirectoryW((verbatim + d3).c_str()));
    EXPECT_FALSE(M().files.Exists(stored));
    EXPECT_FALSE(M().files.Exists(winsim::Utf16ToUtf8(d3.c_str(), d3.size())));
    // Only d3 went. Its parent remains.
    EXPECT_TRUE(M().files.IsDirectory(winsim::Utf16ToUtf8(d2.c_str(), d2.size())));
}

// The plain limit counts the full form: 259 characters reach a file, 260 do not.
TEST_F(WinsimFiles, PlainWidePathsStopOneShortOfMaxPath)
{
    // dir is 203 characters ("C:\" plus 200). fits is 203 + 1 + 55 = 259, and over is 260.
    const std::u16string dir = u"C:\\" + std::u16string(200, 'd');
    const std::u16string fits = dir + u"\\" + std::u16string(55, 'n');
    const std::u16string over = fits + u"n";
    ASSERT_EQ(259u, fits.size());
    // Both files exist, so refusing "over" is about its length alone.
    for (const std::u16string* path : {&fits, &over})
        M().files.AddFile(winsim::Utf16ToUtf8(path->c_str(), path->size()));
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(fits));
    EXPECT_EQ(-int64_t(ERROR_PATH_NOT_FOUND), AttributesW(over));
    // The prefix lifts the limit and reaches the 260-character file.
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(u"\\\\?\\" + over));
    // A relative path counts with the current directory it is resolved against.
    M().files.currentDirectory = winsim::Utf16ToUtf8(dir.c_str(), dir.size());
    // The current directory is 203 characters, so 55 'n' resolve to 259 characters and 56 to 260.
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(std::u16string(55, 'n')));
    EXPECT_EQ(-int64_t(ERROR_PATH_NOT_FOUND), AttributesW(std::u16string(56, 'n')));
}

// A directory link: the W calls see the link itself, and RemoveDirectoryW takes the
// link away without touching the directory it leads to.
TEST_F(WinsimFiles, RemoveDirectoryWRemovesALinkAndLeavesItsTarget)
{
    M().files.AddFile("C:\\Target\\t.txt", "kept");
    // The link has a Greek name, reached through the W calls.
    M().files.AddLink(u8"C:\\P\\\u03A9link", "C:\\Target");
    const std::u16string link = u"C:\\P\\\u03A9link";
    // Named itself, the link shows DIRECTORY and REPARSE_POINT. With a trailing backslash it gives
    // the target's DIRECTORY.
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), AttributesW(link));
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_DIRECTORY), AttributesW(link + u"\\"));
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(link + u"\\t.txt"));
    // DeleteFileW refuses both the link and its target directory with ERROR_ACCESS_DENIED.
    for (const std::u16string& directory : {link, std::u16string(u"C:\\Target")}) {
        SetLastError(kPoison);
        EXPECT_FALSE(DeleteFileW(directory.c_str()));
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    }
    SetLastError(kPoison);
    // Removed through the verbatim spelling. Success leaves the last error as it was.
    EXPECT_TRUE(RemoveDirectoryW((u"\\\\?\\" + link).c_str()));
    EXPECT_EQ(kPoison, GetLastError());
    // C:\P is empty, while the target keeps its file and content.
    EXPECT_EQ("", M().files.Listing("C:\\P"));
    EXPECT_EQ("file A C:\\Target\\t.txt\n", M().files.Listing("C:\\Target"));
    EXPECT_EQ("kept", M().files.Content("C:\\Target\\t.txt"));
}

// The pending list keeps names in Unicode: the W read gives them back exactly, the A
// read through the code page; the restart deletes each by its exact name.
TEST_F(WinsimFiles, DelayedDeletionsKeepNamesOutsideTheCodePage)
{
    M().files.AddFile(u8"C:\\T\\\u65E5\u672C.txt");
    M().files.AddFile("C:\\T\\dot");
    M().files.AddFile("C:\\T\\made.tmp");
    // Makes "dot." beside "dot", as in the verbatim test.
    ASSERT_TRUE(MoveFileExW(u"C:\\T\\made.tmp", u"\\\\?\\C:\\T\\dot.", 0));
    SetLastError(kPoison);
    EXPECT_TRUE(MoveFileExW(u"C:\\T\\\u65E5\u672C.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // The fullwidth source was never added, yet the call succeeds. The lower-case drive is kept as
    // written.
    EXPECT_TRUE(MoveFileExW(u"c:\\T\\\uFF46\uFF55\uFF4C\uFF4C.txt", u"C:\\T\\\u03A9mega.txt",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(MoveFileExW(u"\\\\?\\C:\\T\\dot.", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // None of the three calls changed the last error.
    EXPECT_EQ(kPoison, GetLastError());
    // The table keeps UTF-8 names. "!" marks the target of the replacing rename.
    EXPECT_EQ((Names{u8"\\??\\C:\\T\\\u65E5\u672C.txt", "", u8"\\??\\c:\\T\\\uFF46\uFF55\uFF4C\uFF4C.txt",
                     u8"!\\??\\C:\\T\\\u03A9mega.txt", "\\??\\C:\\T\\dot.", ""}),
              M().PendingFileRenames());

    HKEY key = Open("SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    // The CJK source and its empty target give two NULs. The rename's source and "!" target end
    // with one each. "dot." ends with one, its empty target adds one, and the list end a third.
    const std::u16string expected = u"\\??\\C:\\T\\\u65E5\u672C.txt" + std::u16string(2, u'\0') +
                                    u"\\??\\c:\\T\\\uFF46\uFF55\uFF4C\uFF4C.txt" + std::u16string(1, u'\0') +
                                    u"!\\??\\C:\\T\\\u03A9mega.txt" + std::u16string(1, u'\0') + u"\\??\\C:\\T\\dot." +
                                    std::u16string(3, u'\0');
    // 512 bytes filled with kFill. size passes the room in bytes and comes back as the value's
    // length.
    std::vector<BYTE> data(512, kFill);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = kPoison;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, data.data(), &size));
    EXPECT_EQ(DWORD(REG_MULTI_SZ), type);
    // Two bytes for each UTF-16 unit, NULs included.
    ASSERT_EQ(expected.size() * 2, size);
    EXPECT_EQ(expected, std::u16string(reinterpret_cast<const char16_t*>(data.data()), expected.size()));
    EXPECT_EQ(B("\\??\\C:\\T\\??.txt\0\0\\??\\c:\\T\\full.txt\0!\\??\\C:\\T\\Omega.txt\0\\??\\C:\\T\\dot.\0\0\0"),
              Query(key, "PendingFileRenameOperations").data);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // The CJK file and "dot." go by their exact names while "dot" stays. The rename had no source
    // file to move.
    M().Restart();
    EXPECT_EQ("file A C:\\T\\dot\n", M().files.Listing("C:\\T"));
}

// CharUpperBuffW gives the upper case by which names compare: a name is found by
// the upper case of itself, whatever script it is in, and by no other spelling.
TEST_F(WinsimFiles, UpperCaseOfUtf16AgreesWithTheNameComparison)
{
    const struct {
        const char* label;
        std::u16string text;
        std::u16string upper;
    } rows[] = {
        {"fullwidth Latin", u"\uFF41\uFF46\uFF5A\uFF21", u"\uFF21\uFF26\uFF3A\uFF21"},
        {"Greek", u"\u03B1\u03C9\u03CA\u03AC\u03AF\u03CC\u03CE", u"\u0391\u03A9\u03AA\u0386\u038A\u038C\u038F"},
        {"Latin-1 and Extended-A", u"a\u00E9\u00FE\u00FF\u0101\u0133\u013E\u017E",
         u"A\u00C9\u00DE\u0178\u0100\u0132\u013D\u017D"},
        {"Cyrillic", u"\u0430\u044F\u0451\u045F\u0461\u04C2\u04D1", u"\u0410\u042F\u0401\u040F\u0460\u04C1\u04D0"},
        {"Armenian, Roman numerals, circled", u"\u0561\u1E01\u2170\u24D0", u"\u0531\u1E00\u2160\u24B6"},
        {"no one-letter capital", u"\u00B5\u00DF\u0131\u03C2\u017F", u"\u00B5\u00DF\u0131\u03C2\u017F"},
        {"a surrogate pair stays", u"\xD801\xDC28", u"\xD801\xDC28"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A U+7A7A after the text lies outside the length passed, so the call must leave it.
        std::u16string text = row.text + u'\x7A7A';
        // Returns the number of units processed, the text's length.
        EXPECT_EQ(row.text.size(), CharUpperBuffW(&text[0], static_cast<DWORD>(row.text.size())));
        EXPECT_EQ(row.upper + u'\x7A7A', text) << "nothing past the length";
        // Reset, so each row's file is the only one in C:\U.
        winsim::Reset();
        // Stored under the lower-case text. The lookup uses the row's upper form, which for the
        // unchanged rows equals the stored text.
        M().files.AddFile("C:\\U\\" + winsim::Utf16ToUtf8(row.text.c_str(), row.text.size()) + ".txt");
        EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(u"C:\\U\\" + row.upper + u".TXT"));
    }
    WCHAR untouched[] = {u'\uFF41', 0};
    // Length 0 returns 0 and changes nothing.
    EXPECT_EQ(0u, CharUpperBuffW(untouched, 0));
    EXPECT_EQ(u'\uFF41', untouched[0]);
    // Case folds within a script, never across to a look-alike.
    M().files.AddFile(u8"C:\\U\\\uFF46\uFF55\uFF4C\uFF4C.txt");
    // The fullwidth name is found by its fullwidth capitals but not by the ASCII look-alike
    // "full.txt".
    EXPECT_EQ(int64_t(FILE_ATTRIBUTE_ARCHIVE), AttributesW(u"C:\\U\\\uFF26\uFF35\uFF2C\uFF2C.TXT"));
    EXPECT_EQ(-int64_t(ERROR_FILE_NOT_FOUND), AttributesW(u"C:\\U\\full.txt"));
}

// Whether the default character was used is how a caller tells that a name does
// not survive the code page; best fit counts as surviving unless it is refused.
TEST_F(WinsimFiles, WideCharToMultiByteReportsTheDefaultCharacter)
{
    const struct {
        const char* label;
        std::u16string text;
        DWORD flags;
        // The expected bytes, with no NUL. The text length is passed explicitly, so no terminator
        // is converted.
        std::string bytes;
        BOOL usedDefault;
    } rows[] = {
        {"Greek with best fit", u"\u03A9mega", 0, "Omega", FALSE},
        {"Greek without best fit", u"\u03A9mega", WC_NO_BEST_FIT_CHARS, "?mega", TRUE},
        {"fullwidth with best fit", u"\uFF46\uFF55\uFF4C\uFF4C", 0, "full", FALSE},
        {"fullwidth without best fit", u"\uFF46\uFF55\uFF4C\uFF4C", WC_NO_BEST_FIT_CHARS, "????", TRUE},
        {"CJK has no fit", u"\u65E5\u672C", 0, "??", TRUE},
        {"code page letters", u"caf\u00E9 \u20AC", WC_NO_BEST_FIT_CHARS, "caf\xE9 \x80", FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // 16 bytes is room for every row's output.
        char bytes[16];
        memset(bytes, kFill, sizeof bytes);
        // Poisoned, so the row shows the call wrote the flag.
        BOOL used = static_cast<BOOL>(kPoison);
        // Returns the number of bytes written.
        EXPECT_EQ(int(row.bytes.size()), WideCharToMultiByte(CP_ACP, row.flags, row.text.c_str(),
                                                             int(row.text.size()), bytes, sizeof bytes, nullptr, &used));
        EXPECT_EQ(row.bytes, std::string(bytes, row.bytes.size()));
        // The byte after the output keeps kFill: nothing is written past the converted text.
        EXPECT_EQ(kFill, static_cast<BYTE>(bytes[row.bytes.size()]));
        EXPECT_EQ(row.usedDefault, used);
    }
}

// The full form resolves every spelling, "\\?\" included; the long form looks each
// component up, takes the stored spelling for an 8.3 one and keeps a long one as written.
TEST_F(WinsimFiles, FullLongAndShortFormsOfEveryWideSpelling)
{
    // Gives the long and short forms a directory with a spaced name to expand.
    M().files.AddDirectory("C:\\Program Files\\XQS");
    const struct {
        const char* label;
        std::u16string path;
        std::u16string full;
        int filePart;  // index in the full form; -1: none
    } fullRows[] = {
        {"verbatim", u"\\\\?\\C:\\Program Files\\..\\x.", u"\\\\?\\C:\\x", 7},
        {"device", u"\\\\.\\C:\\Program Files/..\\x", u"\\\\.\\C:\\x", 7},
        {"slashes", u"C:/Program Files//XQS/../XQS", u"C:\\Program Files\\XQS", 17},
        {"network", u"\\\\server\\share\\x\\..\\y", u"\\\\server\\share\\y", 15},
        {"trailing backslash", u"C:\\Program Files\\", u"C:\\Program Files\\", -1},
    };
    for (const auto& row : fullRows) {
        SCOPED_TRACE(row.label);
        WCHAR buffer[MAX_PATH];
        // part starts inside the buffer, so the trailing-backslash row proves the call set it to
        // nullptr.
        WCHAR* part = reinterpret_cast<WCHAR*>(&buffer[1]);
        SetLastError(kPoison);
        // Returns the length without the NUL.
        EXPECT_EQ(row.full.size(), GetFullPathNameW(row.path.c_str(), MAX_PATH, buffer, &part));
        EXPECT_EQ(row.full, buffer);
        // In "\\?\C:\x" the name sits at index 7, after the 4-unit prefix and "C:\".
        EXPECT_EQ(row.filePart < 0 ? nullptr : buffer + row.filePart, part);
        // A buffer one unit short gets nothing and the size it needs; an exact one the path.
        std::u16string small(row.full.size(), u'\x7A7A');
        // The buffer holds exactly the text, with no room for the NUL. The call returns
        // full.size() + 1 and writes nothing.
        EXPECT_EQ(row.full.size() + 1, GetFullPathNameW(row.path.c_str(), DWORD(row.full.size()), &small[0], nullptr));
        EXPECT_EQ(std::u16string(row.full.size(), u'\x7A7A'), small);
        // Neither call touched the last error.
        EXPECT_EQ(kPoison, GetLastError());
    }

    const struct {
        const char* label;
        std::u16string path;
        std::u16string longForm;  // empty: fails with error
        DWORD error;
    } longRows[] = {
        {"verbatim with aliases", u"\\\\?\\c:\\PROGRA~1\\xqs", u"\\\\?\\c:\\Program Files\\XQS", 0},
        {"a long name stays as written", u"\\\\?\\C:\\program files\\xqs\\", u"\\\\?\\C:\\program files\\XQS\\", 0},
        {"device", u"\\\\.\\C:\\progra~1", u"\\\\.\\C:\\Program Files", 0},
        {"plain with dot dot kept", u"C:\\progra~1\\..\\Program Files", u"C:\\Program Files\\..\\Program Files", 0},
        {"missing", u"\\\\?\\C:\\Program Files\\none", u"", ERROR_FILE_NOT_FOUND},
        {"dot dot after the prefix", u"\\\\?\\C:\\Program Files\\..\\XQS", u"", ERROR_INVALID_NAME},
    };
    for (const auto& row : longRows) {
        SCOPED_TRACE(row.label);
        WCHAR buffer[MAX_PATH];
        memset(buffer, kFill, sizeof buffer);
        SetLastError(kPoison);
        // Each long form is checked against the stored spellings. A failure must write nothing
        // into the filled buffer.
        DWORD result = GetLongPathNameW(row.path.c_str(), buffer, MAX_PATH);
        if (row.longForm.empty()) {
            EXPECT_EQ(0u, result);
            EXPECT_EQ(row.error, GetLastError());
            // A failed call leaves the first unit's low byte at kFill.
            EXPECT_EQ(kFill, static_cast<BYTE>(buffer[0]));
            continue;
        }
        EXPECT_EQ(row.longForm.size(), result);
        EXPECT_EQ(row.longForm, buffer);
        // With 3 units the call returns the size needed, counting the NUL.
        EXPECT_EQ(row.longForm.size() + 1, GetLongPathNameW(row.path.c_str(), buffer, 3));
    }

    WCHAR shortForm[MAX_PATH];
    // 19 = 4-unit prefix + "C:\PROGRA~1\XQS" (15). The prefix is kept.
    EXPECT_EQ(19u, GetShortPathNameW(u"\\\\?\\C:\\Program Files\\XQS", shortForm, MAX_PATH));
    EXPECT_EQ(std::u16string(u"\\\\?\\C:\\PROGRA~1\\XQS"), shortForm);
    // The slash becomes a backslash, giving "C:\PROGRA~1", 11 units.
    EXPECT_EQ(11u, GetShortPathNameW(u"C:/Program Files", shortForm, MAX_PATH));
    EXPECT_EQ(std::u16string(u"C:\\PROGRA~1"), shortForm);
}

TEST_F(WinsimFiles, WideFoldersAndEnvironmentFollowTheBufferRules)
{
    using Folder = UINT (*)(WCHAR*, UINT);
    const struct {
        const char* label;
        Folder call;
        std::u16string text;
    } folders[] = {
        {"Windows", GetWindowsDirectoryW, u"C:\\WINDOWS"},
        {"system", GetSystemDirectoryW, u"C:\\WINDOWS\\system32"},
        {"32-bit system", GetSystemWow64DirectoryW, u"C:\\WINDOWS\\SysWOW64"},
    };
    // On a 64-bit machine the SysWOW64 folder exists for the third row.
    M().MakeWindows64();
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.label);
        // Filled with U+7A7A, so the NUL written after the text can be checked.
        std::u16string buffer(MAX_PATH, u'\x7A7A');
        EXPECT_EQ(folder.text.size(), folder.call(&buffer[0], MAX_PATH));
        EXPECT_EQ(folder.text + u'\0', buffer.substr(0, folder.text.size() + 1));
        std::u16string small(4, u'\x7A7A');
        // A 3-unit buffer returns the text size plus one and writes nothing, the fourth unit
        // included.
        EXPECT_EQ(folder.text.size() + 1, folder.call(&small[0], 3));
        EXPECT_EQ(std::u16string(4, u'\x7A7A'), small);
        // A null buffer with size 0 returns the size needed, counting the NUL.
        EXPECT_EQ(folder.text.size() + 1, folder.call(nullptr, 0));
    }
    // After reset, GetSystemWow64DirectoryW fails, as on 32-bit Windows.
    winsim::Reset();
    SetLastError(kPoison);
    EXPECT_EQ(0u, GetSystemWow64DirectoryW(nullptr, 0)) << "32-bit Windows has no such folder";
    EXPECT_EQ(DWORD(ERROR_CALL_NOT_IMPLEMENTED), GetLastError());

    // A UTF-8 value holding one Greek and one CJK character, each a single UTF-16 unit.
    M().environment["NAME"] = u8"\u03A9\u65E5";
    WCHAR expanded[32];
    // 21 = "C:\WINDOWS" 10 + 1 + 2 + 1 + "%NONE%" 6, plus the NUL.
    EXPECT_EQ(21u, ExpandEnvironmentStringsW(u"%windir%|%NAME%|%NONE%", expanded, 32));
    EXPECT_EQ(std::u16string(u"C:\\WINDOWS|\u03A9\u65E5|%NONE%"), expanded);
    // Too small: the size it needs, and what fits cut short by a NUL.
    WCHAR small[4] = {u'\x7A7A', u'\x7A7A', u'\x7A7A', u'\x7A7A'};
    // Too small a buffer still returns 21.
    EXPECT_EQ(21u, ExpandEnvironmentStringsW(u"%windir%|%NAME%|%NONE%", small, 3));
    // Three units hold "C:" and a NUL. The fourth is left alone.
    EXPECT_EQ(std::u16string(u"C:"), small);
    EXPECT_EQ(u'\x7A7A', small[3]);
}

TEST_F(WinsimFiles, CreateFileWReadsByTheStoredNameAndCountsItsHandle)
{
    // Five bytes, read back below.
    M().files.AddFile(u8"C:\\T\\\u03A9mega.txt", "omega");
    M().files.AddFile("C:\\T\\held.txt", "held");
    M().files.Lock("C:\\T\\held.txt");
    // Taken after setup, so the check after each row shows that any handle it opened was closed.
    const size_t handlesBefore = M().OpenHandleCount();
    const struct {
        const char* label;
        std::u16string path;
        DWORD error;  // 0: opened
    } rows[] = {
        {"Greek name in other case", u"\\\\?\\C:\\T\\\u03C9MEGA.TXT", 0},
        {"held by another process", u"C:\\T\\held.txt", ERROR_SHARING_VIOLATION},
        {"missing", u"C:\\T\\none.txt", ERROR_FILE_NOT_FOUND},
        {"directory", u"C:\\T", ERROR_ACCESS_DENIED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kPoison);
        // OPEN_EXISTING, so a missing path fails instead of being created.
        HANDLE file = CreateFileW(row.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (row.error) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, file);
            EXPECT_EQ(row.error, GetLastError());
            // A failed open adds no handle.
            EXPECT_EQ(handlesBefore, M().OpenHandleCount());
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        // Counted by kind: exactly one file handle while it is open.
        EXPECT_EQ(1u, M().OpenHandleCount(winsim::Handle::File));
        char content[16] = {0};
        DWORD read = kPoison;
        // Asking for 16 bytes returns the 5 stored.
        EXPECT_TRUE(ReadFile(file, content, sizeof content, &read, nullptr));
        EXPECT_EQ(5u, read);
        EXPECT_STREQ("omega", content);
        // Closing brings the count back to handlesBefore.
        EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    }
}

// A test fails a W call by its own name, the path matched as the call was given it.
TEST_F(WinsimFiles, WideCallsTakeFaultsUnderTheirOwnNames)
{
    const struct {
        const char* call;
        std::function<bool()> failed;  // true when the call failed with the fault's code
    } rows[] = {
        {"DeleteFileW", [] { return !DeleteFileW(u"\\\\?\\C:\\T\\\u03A9mega.txt"); }},
        {"GetFileAttributesW", [] { return GetFileAttributesW(u"\\\\?\\C:\\T\\\u03A9mega.txt") == INVALID_FILE_ATTRIBUTES; }},
        {"SetFileAttributesW", [] { return !SetFileAttributesW(u"\\\\?\\C:\\T\\\u03A9mega.txt", 0); }},
        {"MoveFileExW",
         [] { return !MoveFileExW(u"\\\\?\\C:\\T\\\u03A9mega.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }},
        {"FindFirstFileW",
         [] {
             WIN32_FIND_DATAW data;
             return FindFirstFileW(u"\\\\?\\C:\\T\\\u03A9mega.txt", &data) == INVALID_HANDLE_VALUE;
         }},
        {"CreateFileW",
         [] {
             return CreateFileW(u"\\\\?\\C:\\T\\\u03A9mega.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr) == INVALID_HANDLE_VALUE;
         }},
        {"GetLongPathNameW",
         [] {
             WCHAR buffer[MAX_PATH];
             return GetLongPathNameW(u"\\\\?\\C:\\T\\\u03A9mega.txt", buffer, MAX_PATH) == 0;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        // Reset per row, so each row starts with only its own faults and the one file.
        winsim::Reset();
        M().files.AddFile(u8"C:\\T\\\u03A9mega.txt");
        // The plain spelling does not match a fault on the verbatim one, nor does the A twin's name.
        M().FailCall(row.call, ERROR_ACCESS_DENIED, u8"\\\\?\\C:\\T\\\u03A9");
        // Drops the trailing W and appends A, so "DeleteFileW" gives "DeleteFileA". Its
        // ERROR_WRITE_FAULT would show if the W call went by the A name.
        M().FailCall(std::string(row.call).substr(0, strlen(row.call) - 1) + "A", ERROR_WRITE_FAULT);
        // The plain spelling does not match the verbatim fault, so even the GetFileAttributesW
        // row's own call succeeds here.
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(u"C:\\T\\\u03A9MEGA.TXT"));
        SetLastError(kPoison);
        EXPECT_TRUE(row.failed());
        // The code is the W fault's ERROR_ACCESS_DENIED, not the A twin's.
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        // The faulted call changed nothing: the same attributes, no pending renames, no open
        // handles.
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes(u8"C:\\T\\\u03A9mega.txt"));
        EXPECT_TRUE(M().PendingFileRenames().empty());
        EXPECT_EQ(0u, M().OpenHandleCount());
    }
}

}  // namespace
