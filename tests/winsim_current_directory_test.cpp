// Conformance of the simulated machine's current directory, the drive-relative paths
// resolved against it, and the program's own file name.
#include "winsim_fixture.h"

#include <functional>
#include <string>

namespace {

class WinsimCurrentDirectory : public WinsimTest {
protected:
    // Reads the directory into a buffer pre-filled with a filler value and keeps the reported
    // length; a result of MAX_PATH or more is a size request with nothing written, shown as "(too
    // long)".
    std::u16string CurrentW()
    {
        std::u16string buffer(MAX_PATH, u'\x7A7A');
        DWORD length = GetCurrentDirectoryW(MAX_PATH, &buffer[0]);
        return length < MAX_PATH ? buffer.substr(0, length) : u"(too long)";
    }
};

// "C:" is drive C's own directory: the current one when C is its drive, otherwise what
// "=C:" holds, else the root. GetFullPathName shows it, with the backslash that
// follows a directory when nothing comes after it.
TEST_F(WinsimCurrentDirectory, DriveRelativePathsResolveAgainstTheDrivesOwnDirectory)
{
    M().files.currentDirectory = "C:\\run";
    // "d:x.txt" with no variable resolves to the drive root and keeps the lower-case letter, while
    // with "=d:" set the variable's value supplies "D:\data"; "=C:" is ignored because C's
    // directory comes from currentDirectory. filePart is where the last component starts, e.g. 7
    // in "C:\run\x.txt"; a result ending in a backslash has none.
    const struct {
        const char* label;
        const char* variable;  // the name of a per-drive variable set for the row, or nullptr
        const char* value;
        std::string path;
        std::string full;
        int filePart;  // index in the full form; -1: none
    } rows[] = {
        {"current drive alone", nullptr, nullptr, "C:", "C:\\run\\", -1},
        {"current drive, lower case", nullptr, nullptr, "c:", "C:\\run\\", -1},
        {"a name on the current drive", nullptr, nullptr, "c:x.txt", "C:\\run\\x.txt", 7},
        {"dot dot on the current drive", nullptr, nullptr, "C:..\\y", "C:\\y", 3},
        {"dot on the current drive", nullptr, nullptr, "C:.", "C:\\run", 3},
        {"relative", nullptr, nullptr, "x.txt", "C:\\run\\x.txt", 7},
        {"root-relative", nullptr, nullptr, "\\x.txt", "C:\\x.txt", 3},
        {"other drive without its variable", nullptr, nullptr, "D:", "D:\\", -1},
        {"other drive's name, letter kept", nullptr, nullptr, "d:x.txt", "d:\\x.txt", 3},
        {"other drive with its variable", "=D:", "D:\\data", "D:", "D:\\data\\", -1},
        {"other drive's name with its variable", "=d:", "D:\\data", "d:x\\..\\y.txt", "D:\\data\\y.txt", 8},
        {"the current drive's variable is not read", "=C:", "C:\\elsewhere", "C:x.txt", "C:\\run\\x.txt", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Cleared per row, so only that row's per-drive variable is visible.
        M().environment.clear();
        if (row.variable)
            M().environment[row.variable] = row.value;
        std::u16string wide = winsim::Utf8ToUtf16(row.path);
        WCHAR buffer[MAX_PATH];
        // part starts at buffer + 1, an index no row expects, so a call that leaves it unset fails
        // the check.
        WCHAR* part = reinterpret_cast<WCHAR*>(&buffer[1]);
        SetLastError(kPoison);
        // The length excludes the terminator, e.g. 7 for "C:\run\".
        EXPECT_EQ(row.full.size(), GetFullPathNameW(wide.c_str(), MAX_PATH, buffer, &part));
        EXPECT_EQ(winsim::Utf8ToUtf16(row.full), buffer);
        EXPECT_EQ(row.filePart < 0 ? nullptr : buffer + row.filePart, part);
        char narrow[MAX_PATH];
        // The narrow call must give the same text and length; it is given no file-part pointer.
        EXPECT_EQ(row.full.size(), GetFullPathNameA(row.path.c_str(), MAX_PATH, narrow, nullptr));
        EXPECT_EQ(row.full, narrow);
        // Neither call touches the last error on success.
        EXPECT_EQ(kPoison, GetLastError());
    }
}

// The file calls resolve the same spellings to the same places, their listings too.
TEST_F(WinsimCurrentDirectory, EveryPathCallResolvesDriveRelativePathsAlike)
{
    M().files.AddFile("C:\\run\\a.txt", "a");
    M().files.AddFile("C:\\run\\b.txt", "b");
    M().files.AddDirectory("D:\\data");
    M().files.currentDirectory = "C:\\run";
    M().environment["=D:"] = "D:\\data";

    // "C:" alone is C:\run itself, a directory.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(u"C:"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(u"c:a.txt"));
    // "C:made" is created inside C:\run.
    EXPECT_TRUE(CreateDirectoryW(u"C:made", nullptr));
    EXPECT_TRUE(M().files.IsDirectory("C:\\run\\made"));
    // "D:copy.txt" lands in D:\data through the "=D:" variable.
    EXPECT_TRUE(CopyFileW(u"C:a.txt", u"D:copy.txt", TRUE));
    EXPECT_EQ("a", M().files.Content("D:\\data\\copy.txt"));
    EXPECT_TRUE(MoveFileExW(u"C:b.txt", u"D:b.txt", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ("b", M().files.Content("D:\\data\\b.txt"));
    HANDLE file = CreateFileA("C:new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(M().files.Exists("C:\\run\\new.txt"));
    EXPECT_TRUE(DeleteFileW(u"C:new.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:made"));
    EXPECT_TRUE(MoveFileExA("C:a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ((Names{"\\??\\C:\\run\\a.txt", ""}), M().PendingFileRenames());

    DWORD error = 0;
    // "C:*" lists C:\run, dots included; by now b.txt has moved and new.txt and made are gone.
    EXPECT_EQ((Names{".", "..", "a.txt"}), List("C:*", &error));
    EXPECT_EQ((Names{"a.txt"}), List("*.txt", &error)) << "a pattern without a separator lies in the current directory";
    // The lower-case drive in the pattern still resolves through "=D:".
    EXPECT_EQ((Names{"b.txt", "copy.txt"}), List("d:*.txt", &error));
    // error holds ERROR_NO_MORE_FILES, the usual end of an enumeration, after the last listing.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_FILES), error);
    // a.txt stays, since the delayed delete is only recorded.
    EXPECT_EQ("file A C:\\run\\a.txt\n", M().files.Listing("C:\\run"));
    EXPECT_EQ("file A D:\\data\\b.txt\n"
              "file A D:\\data\\copy.txt\n",
              M().files.Listing("D:\\data"));
}

TEST_F(WinsimCurrentDirectory, SetCurrentDirectoryKeepsTheFullFormAsSpelt)
{
    M().files.AddDirectory("C:\\Run\\Sub");
    M().files.AddFile("C:\\Run\\f.txt");
    M().files.AddDirectory("D:\\");
    M().files.AddLink("C:\\Link", "C:\\Run");
    // "C:\L\" is 5 characters: with "\" + 252 the directory is 258, the longest that fits
    // with its backslash and NUL.
    const std::string fits = "C:\\L\\" + std::string(253, 'f');
    // One character more, 259, which must fail with ERROR_FILENAME_EXCED_RANGE.
    const std::string over = "C:\\L\\" + std::string(254, 'o');
    ASSERT_EQ(258u, fits.size());
    M().files.AddDirectory(fits);
    M().files.AddDirectory(over);
    const struct {
        const char* label;
        std::string from;  // the current directory before
        std::string path;
        DWORD error;  // 0: set
        std::string after;
    } rows[] = {
        {"full path", "C:\\", "C:\\Run\\Sub", 0, "C:\\Run\\Sub"},
        {"relative dot dot", "C:\\Run\\Sub", "..", 0, "C:\\Run"},
        {"relative name", "C:\\Run", "Sub\\", 0, "C:\\Run\\Sub"},
        {"as spelt, not as stored", "C:\\", "c:/RUN//sub/.", 0, "c:\\RUN\\sub"},
        {"drive root", "C:\\Run", "D:\\", 0, "D:\\"},
        {"the current drive alone", "D:\\", "D:", 0, "D:\\"},
        {"another drive alone", "D:\\", "C:", 0, "C:\\"},
        {"through a link", "C:\\", "C:\\Link\\Sub", 0, "C:\\Link\\Sub"},
        {"verbatim, kept plain", "C:\\", "\\\\?\\C:\\Run", 0, "C:\\Run"},
        {"258 characters", "C:\\", fits, 0, fits},
        {"a file", "C:\\Run", "C:\\Run\\f.txt", ERROR_DIRECTORY, "C:\\Run"},
        {"missing", "C:\\Run", "none", ERROR_FILE_NOT_FOUND, "C:\\Run"},
        {"missing parent", "C:\\Run", "C:\\None\\x", ERROR_PATH_NOT_FOUND, "C:\\Run"},
        {"empty", "C:\\Run", "", ERROR_INVALID_NAME, "C:\\Run"},
        {"259 characters", "C:\\Run", over, ERROR_FILENAME_EXCED_RANGE, "C:\\Run"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        M().files.currentDirectory = row.from;
        SetLastError(kPoison);
        std::u16string wide = winsim::Utf8ToUtf16(row.path);
        EXPECT_EQ(row.error == 0, SetCurrentDirectoryW(wide.c_str()) != FALSE);
        // A failure sets the row's error; a success leaves kPoison.
        EXPECT_EQ(row.error ? row.error : kPoison, GetLastError());
        EXPECT_EQ(winsim::Utf8ToUtf16(row.after), CurrentW());
    }
    // The A call reads its path through the code page and keeps it the same way.
    M().files.AddDirectory(u8"C:\\\u00C9t\u00E9");
    // Bytes 0xC9 and 0xE9 become U+00C9 and U+00E9 in the ANSI code page, matching the name stored
    // above in UTF-8.
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\\xC9t\xE9"));
    EXPECT_EQ(std::u16string(u"C:\\\u00C9t\u00E9"), CurrentW());
}

TEST_F(WinsimCurrentDirectory, GetCurrentDirectoryFollowsTheBufferRules)
{
    M().files.currentDirectory = u8"C:\\\u00C9t\u00E9\\";
    const std::u16string expected = u"C:\\\u00C9t\u00E9";  // no backslash after it
    // When the buffer fits, the result is the length without the NUL, 6, and the text is written;
    // when it is too small, or absent with size 0, the result is the size needed with the NUL, 7,
    // and the buffer is untouched.
    const struct {
        const char* label;
        DWORD size;
        bool buffer;
        DWORD result;
        bool written;
    } rows[] = {
        {"large", MAX_PATH, true, 6, true},
        {"exact", 7, true, 6, true},
        {"no room for the NUL", 6, true, 7, false},
        {"one", 1, true, 7, false},
        {"no buffer", 0, false, 7, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::u16string wide(MAX_PATH, u'\x7A7A');
        SetLastError(kPoison);
        EXPECT_EQ(row.result, GetCurrentDirectoryW(row.size, row.buffer ? &wide[0] : nullptr));
        EXPECT_EQ(kPoison, GetLastError());
        // Success writes six units and a NUL and nothing past them, so the eighth unit keeps its
        // filler.
        EXPECT_EQ(row.written ? expected + u'\0' + u'\x7A7A' : std::u16string(8, u'\x7A7A'), wide.substr(0, 8));
        std::string narrow(MAX_PATH, static_cast<char>(kFill));
        EXPECT_EQ(row.result, GetCurrentDirectoryA(row.size, row.buffer ? &narrow[0] : nullptr));
        // The narrow form takes one byte per character, É and é included, so the same counts hold.
        EXPECT_EQ(row.written ? std::string("C:\\\xC9t\xE9") + '\0' + static_cast<char>(kFill)
                              : std::string(8, static_cast<char>(kFill)),
                  narrow.substr(0, 8));
    }
    M().files.currentDirectory = "D:\\";
    WCHAR root[8];
    EXPECT_EQ(3u, GetCurrentDirectoryW(8, root)) << "a root keeps its backslash";
    EXPECT_EQ(std::u16string(u"D:\\"), root);
}

// Changing drives remembers nothing of the drive left: a command shell keeps "=C:".
TEST_F(WinsimCurrentDirectory, ADriveLeftIsResolvedByItsVariableOrItsRoot)
{
    M().files.AddDirectory("C:\\run");
    M().files.AddDirectory("D:\\data");
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\run"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"D:\\data"));
    // Setting the directory on D stored nothing about the one left on C in a "=C:" variable.
    EXPECT_TRUE(M().environment.empty());
    WCHAR full[MAX_PATH];
    // Without "=C:" the path falls back to the root: "C:\x.txt", 8 characters.
    EXPECT_EQ(8u, GetFullPathNameW(u"C:x.txt", MAX_PATH, full, nullptr));
    EXPECT_EQ(std::u16string(u"C:\\x.txt"), full);
    M().environment["=C:"] = "C:\\run";
    EXPECT_EQ(12u, GetFullPathNameW(u"C:x.txt", MAX_PATH, full, nullptr));
    EXPECT_EQ(std::u16string(u"C:\\run\\x.txt"), full);
    // The current drive still resolves against the current directory.
    EXPECT_EQ(13u, GetFullPathNameW(u"D:x.txt", MAX_PATH, full, nullptr));
    EXPECT_EQ(std::u16string(u"D:\\data\\x.txt"), full);
}

// Windows before Vista fills a buffer that is too small without a NUL and says
// nothing; from Vista on the name is cut to leave room for the NUL and the call
// reports ERROR_INSUFFICIENT_BUFFER.
TEST_F(WinsimCurrentDirectory, ModuleFileNameTruncatesAsEachWindowsDoes)
{
    M().modulePath = u8"C:\\Pel\u00E9\\P.exe";  // 13 characters
    const std::u16string path = u"C:\\Pel\u00E9\\P.exe";
    const std::string narrowPath = "C:\\Pel\xE9\\P.exe";
    // written counts the units changed and nul says the last of them is a NUL: before Vista a size
    // of 13 gets all 13 characters without a NUL and returns 13, while from Vista it gets 12
    // characters and a NUL, still returns 13 and sets ERROR_INSUFFICIENT_BUFFER; a size of 0
    // writes nothing either way.
    const struct {
        const char* label;
        DWORD major;
        DWORD size;
        DWORD result;
        DWORD error;     // kPoison: untouched
        size_t written;  // units written
        bool nul;        // the last unit written is a NUL
    } rows[] = {
        {"2000, room to spare", 5, 20, 13, kPoison, 14, true},
        {"2000, exact", 5, 14, 13, kPoison, 14, true},
        {"2000, no room for the NUL", 5, 13, 13, kPoison, 13, false},
        {"2000, one", 5, 1, 1, kPoison, 1, false},
        {"2000, zero", 5, 0, 0, kPoison, 0, false},
        {"Vista, room to spare", 6, 20, 13, ERROR_SUCCESS, 14, true},
        {"Vista, no room for the NUL", 6, 13, 13, ERROR_INSUFFICIENT_BUFFER, 13, true},
        {"Vista, one", 6, 1, 1, ERROR_INSUFFICIENT_BUFFER, 1, true},
        {"Vista, zero", 6, 0, 0, ERROR_INSUFFICIENT_BUFFER, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        M().majorVersion = row.major;
        // Takes the first written units of the path and its NUL, then for a Vista cut turns the
        // last of them into the NUL.
        std::u16string expected = (path + u'\0').substr(0, row.written);
        if (row.nul)
            expected.back() = u'\0';
        std::u16string wide(24, u'\x7A7A');
        SetLastError(kPoison);
        EXPECT_EQ(row.result, GetModuleFileNameW(nullptr, &wide[0], row.size));
        // Before Vista the last error stays kPoison even when the name is cut; from Vista a full
        // fit sets ERROR_SUCCESS.
        EXPECT_EQ(row.error, GetLastError());
        // Every unit past the written ones keeps its filler.
        EXPECT_EQ(expected + std::u16string(24 - row.written, u'\x7A7A'), wide);
        std::string narrowExpected = (narrowPath + '\0').substr(0, row.written);
        if (row.nul)
            narrowExpected.back() = '\0';
        std::string narrow(24, static_cast<char>(kFill));
        SetLastError(kPoison);
        // é is one byte in the ANSI code page, so the narrow call gives the same counts.
        EXPECT_EQ(row.result, GetModuleFileNameA(nullptr, &narrow[0], row.size));
        EXPECT_EQ(row.error, GetLastError());
        EXPECT_EQ(narrowExpected + std::string(24 - row.written, static_cast<char>(kFill)), narrow);
    }

    HMODULE library = LoadLibraryA("setupapi.dll");
    ASSERT_NE(nullptr, library);
    char name[MAX_PATH];
    // A loaded system library reports its full path under the system directory in upper case, 32
    // characters.
    EXPECT_EQ(32u, GetModuleFileNameA(library, name, MAX_PATH));
    EXPECT_STREQ("C:\\WINDOWS\\system32\\SETUPAPI.DLL", name);
    EXPECT_TRUE(FreeLibrary(library));
    SetLastError(kPoison);
    // Once freed, the handle names no module: the call returns 0 and sets ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(0u, GetModuleFileNameA(library, name, MAX_PATH)) << "a module no longer loaded";
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
}

// The image lies at the module path for as long as the helper lives; the machine is
// then as it was, folders made for the image included, and a file already there stays.
TEST_F(WinsimCurrentDirectory, ProgramOnDiskLeavesTheMachineAsItFoundIt)
{
    M().modulePath = "C:\\Tools\\Run\\Pellsweep.exe";
    M().files.AddDirectory("C:\\Tools");
    // C:\Tools exists but C:\Tools\Run does not, so the helper must make Run for the image and
    // remove it again.
    const std::string before = M().files.Listing();
    {
        winsim::ProgramOnDisk program(M());
        EXPECT_EQ(winsim::ProgramOnDisk::kImage, M().files.Content(M().modulePath));
        char self[MAX_PATH];
        // While the helper lives, the reported module path is a real file, so it can be copied.
        ASSERT_NE(0u, GetModuleFileNameA(nullptr, self, MAX_PATH));
        EXPECT_TRUE(CopyFileA(self, "C:\\Tools\\copy.exe", TRUE));
        EXPECT_EQ(winsim::ProgramOnDisk::kImage, M().files.Content("C:\\Tools\\copy.exe"));
        // The copy goes so that the listing compared below depends only on the helper's cleanup.
        EXPECT_TRUE(DeleteFileA("C:\\Tools\\copy.exe"));
    }
    EXPECT_EQ(before, M().files.Listing()) << "the image and the folder made for it are gone";
    EXPECT_TRUE(M().files.IsDirectory("C:\\Tools")) << "a folder that was there stays";

    // Deleted by the run meanwhile: nothing left to take away, nothing else touched.
    {
        winsim::ProgramOnDisk program(M());
        // The image goes during the run and a file appears in Run, so on leaving the helper finds
        // nothing to delete and must keep the folder.
        EXPECT_TRUE(DeleteFileA(M().modulePath.c_str()));
        M().files.AddFile("C:\\Tools\\Run\\log.txt", "kept");
    }
    EXPECT_EQ("kept", M().files.Content("C:\\Tools\\Run\\log.txt")) << "a folder that is not empty stays";

    // A file already at the module path is neither replaced by the image nor removed afterwards.
    M().files.AddFile(M().modulePath, "real image");
    {
        winsim::ProgramOnDisk program(M());
        EXPECT_EQ("real image", M().files.Content(M().modulePath));
    }
    EXPECT_EQ("real image", M().files.Content(M().modulePath)) << "a file it did not put there stays";
}

}  // namespace
