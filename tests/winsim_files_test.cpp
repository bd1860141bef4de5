// Conformance of the simulated file system with the file calls it stands in for.
#include "winsim_fixture.h"

#include <functional>
#include <string>

#include "winsim/scenario.h"

namespace {

class WinsimFiles : public WinsimTest {};

TEST_F(WinsimFiles, FindListsDotsThenUpperCasedNameOrder)
{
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
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_EQ(kFill, static_cast<BYTE>(data.cFileName[0]));
    SetLastError(kPoison);
    EXPECT_FALSE(FindNextFileA(find, &data)) << "the end stays the end";
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), GetLastError());

    const Names expected = {".", "..", "a1", "ab", "A_b", "b.txt", "Sub", "Zeta"};
    ASSERT_EQ(expected.size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(expected[i], entries[i].name);
        bool directory = i < 2 || expected[i] == "Sub";
        EXPECT_EQ(directory, (entries[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        EXPECT_EQ(directory ? 0u : 5u, entries[i].size);
    }
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(handlesBefore, M().OpenHandleCount());
    SetLastError(kPoison);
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
        EXPECT_EQ(c.names, List(c.pattern, &error));
        EXPECT_EQ(c.error, error);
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
        c.arrange(M());
        SetLastError(kPoison);
        BOOL ok = DeleteFileA(c.path.c_str());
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
        M().files.AddFile(file, "", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        M().files.AddDirectory(dir, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
        EXPECT_TRUE(SetFileAttributesA(c.path.c_str(), c.set));
        SetLastError(kPoison);
        EXPECT_EQ(c.readBack, GetFileAttributesA(c.path.c_str()));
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
        EXPECT_FALSE(M().files.Exists(m.path));
    }
}

TEST_F(WinsimFiles, PathSpellingsReachTheSameFile)
{
    M().files.AddFile("C:\\T\\Sub\\f.txt", "x", FILE_ATTRIBUTE_ARCHIVE);
    for (const char* path : {"C:\\T\\Sub\\f.txt", "C:\\\\T\\\\\\Sub\\f.txt", "C:/T/Sub/f.txt", "c:\\t\\SUB\\F.TXT",
                             "C:\\T\\Sub\\..\\Sub\\.\\f.txt"}) {
        SCOPED_TRACE(path);
        SetLastError(kPoison);
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path));
    }
    EXPECT_TRUE(DeleteFileA("C:/T//Sub\\f.txt"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub\\f.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\\\T/Sub"));
    EXPECT_FALSE(M().files.Exists("C:\\T\\Sub"));
}

TEST_F(WinsimFiles, PathsOfMaxPathCharactersAreRefused)
{
    // "C:\" + 120 + "\" + name: a name of 135 characters makes 259, one more makes MAX_PATH.
    const std::string dir = "C:\\" + std::string(120, 'd');
    const std::string fits = dir + "\\" + std::string(135, 'f');
    const std::string tooLong = fits + "g";
    ASSERT_EQ(259u, fits.size());
    ASSERT_EQ(size_t(MAX_PATH), tooLong.size());
    M().files.AddFile(fits);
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
        EXPECT_TRUE(c.call((std::string(tooLong.size() + 40, 'x').insert(0, "C:\\")).c_str()));
        EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    }
    EXPECT_TRUE(M().PendingFileRenames().empty());
    // One character shorter is an ordinary path again.
    const std::string missing = dir + "\\" + std::string(135, 'm');
    SetLastError(kPoison);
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
        Value value = Query(key, "PendingFileRenameOperations");
        EXPECT_EQ(ERROR_SUCCESS, value.code);
        EXPECT_EQ(DWORD(REG_MULTI_SZ), value.type);
        EXPECT_EQ(B(expected + '\0'), value.data);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
    EXPECT_TRUE(M().files.Exists("C:\\T\\busy.dll")) << "nothing happens before the restart";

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
        M().windowsDirectory = c.windir;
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
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
    // A listed name does not always lead back to its file, and may lead elsewhere.
    SetLastError(kPoison);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\LOGS\\Omega.txt"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\LOGS\\..\\Important"));
    // Windows-1252 letters reach their files, in either case.
    EXPECT_TRUE(DeleteFileA("C:\\LOGS\\\xC9T\xC9.TXT"));
    EXPECT_FALSE(M().files.Exists(u8"C:\\LOGS\\\u00E9t\u00E9.txt"));
}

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
        M().files.AddFile("C:\\T\\f.dat", "", FILE_ATTRIBUTE_READONLY);
        M().files.AddDirectory("C:\\T\\Dir");
        SetLastError(kPoison);
        EXPECT_FALSE(c.call(c.path));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY), M().files.Attributes("C:\\T\\f.dat"));
        EXPECT_TRUE(M().files.Exists("C:\\T\\Dir"));
    }
}

TEST_F(WinsimFiles, TrailingDotsAndSpacesOfTheLastComponentAreDropped)
{
    M().files.AddFile("C:\\T\\f.dat");
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\T\\f.dat. ."));
    SetLastError(kPoison);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\T.\\f.dat")) << "only the last component";
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_TRUE(DeleteFileA("C:\\T\\f.dat."));
    EXPECT_FALSE(M().files.Exists("C:\\T\\f.dat"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\T "));
    EXPECT_FALSE(M().files.Exists("C:\\T"));
}

TEST_F(WinsimFiles, PendingRenamesKeepTheDriveLetterAndMarkOnlyReplacingRenames)
{
    EXPECT_TRUE(MoveFileExA("c:\\T\\gone.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("c:\\T\\a.txt", "C:\\T\\b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("C:\\T\\a.txt", "d:\\T\\c.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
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
    EXPECT_EQ(link, GetFileAttributesA("C:\\P\\Link"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA("C:\\P\\Link\\"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA("C:\\P\\Link\\t.txt"));
    DWORD error = 0;
    EXPECT_EQ((Names{".", "..", "Link"}), List("C:\\P\\*", &error));
    EXPECT_EQ((Names{".", "..", "t.txt"}), List("C:\\P\\Link\\*", &error));
    SetLastError(kPoison);
    EXPECT_FALSE(DeleteFileA("C:\\P\\Link"));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(link | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("C:\\P\\Link"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\P\\Link")) << "read-only";
    EXPECT_TRUE(SetFileAttributesA("C:\\P\\Link", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryA("C:\\P\\Link"));
    EXPECT_FALSE(M().files.Exists("C:\\P\\Link"));
    EXPECT_TRUE(M().files.Exists("C:\\Target\\t.txt"));
    // Links that lead round in a circle end the lookup.
    M().files.AddLink("C:\\A", "C:\\B\\x");
    M().files.AddLink("C:\\B", "C:\\A\\y");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\A\\y\\z"));
}

TEST_F(WinsimFiles, FullAndLongPathNames)
{
    M().files.AddDirectory("C:\\Program Files\\XQS");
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char buffer[MAX_PATH];
        memset(buffer, kFill, sizeof buffer);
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
        if (c.fullResult >= sizeof small) {
            EXPECT_EQ(c.fullResult + 1, GetFullPathNameA(c.path, sizeof small, small, nullptr));
            EXPECT_EQ(kFill, static_cast<BYTE>(small[0]));
        }
        memset(buffer, kFill, sizeof buffer);
        SetLastError(kPoison);
        DWORD result = GetLongPathNameA(c.full, buffer, sizeof buffer);
        if (c.longPath) {
            EXPECT_EQ(strlen(c.longPath), result);
            EXPECT_STREQ(c.longPath, buffer);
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
    EXPECT_EQ(19u, GetSystemDirectoryA(buffer, sizeof buffer));
    EXPECT_STREQ("C:\\WINDOWS\\system32", buffer);
    EXPECT_EQ(20u, GetSystemDirectoryA(buffer, 19));
    M().windowsDirectory = "D:\\WINNT";
    EXPECT_EQ(DWORD(26), ExpandEnvironmentStringsA("%SystemDrive%\\Users|%windir%|%UNSET%", buffer, sizeof buffer));
    EXPECT_STREQ("D:\\Users|D:\\WINNT|%UNSET%", buffer) << "an unset variable stays";
    char text[] = "abc\xE9\xFF\x9A\xF7";
    EXPECT_EQ(7u, CharUpperBuffA(text, 7));
    EXPECT_STREQ("ABC\xC9\x9F\x8A\xF7", text);
}

TEST_F(WinsimFiles, ScenarioDirectoryKeepsItsAttributesWhenFilesAreAddedBelow)
{
    winsim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(winsim::ApplyFileList(M(),
                                      "dir A C:\\X\n"
                                      "file - C:\\X\\f\n"
                                      "dir RS C:\\X\\Y\n"
                                      "file R C:\\X\\Y\\Z\\g\n"
                                      "link - C:\\X\\L => C:\\Target\n",
                                      &scenario, &error))
        << error;
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes("C:\\X"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM),
              M().files.Attributes("C:\\X\\Y"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), M().files.Attributes("C:\\X\\Y\\Z"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), M().files.Attributes("C:\\X\\L"));
    EXPECT_EQ("file - C:\\X\\f\n"
              "link - C:\\X\\L => C:\\Target\n"
              "dir RS C:\\X\\Y\n"
              "dir - C:\\X\\Y\\Z\n"
              "file R C:\\X\\Y\\Z\\g\n",
              M().files.Listing("C:\\X"));
}

}  // namespace
