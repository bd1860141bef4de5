// The C runtime of the simulated machine: files opened with fopen, and printf.
#include "winsim_fixture.h"

#include <cerrno>
#include <string>

namespace {

class WinsimCrt : public WinsimTest {};

TEST_F(WinsimCrt, AppendModeWritesTextModeLinesAcrossOpens)
{
    const char* const log = "C:\\T\\run.log";
    M().files.AddFile(log, "old\r\n");
    FILE* file = fopen(log, "a+");
    ASSERT_NE(nullptr, file);
    fprintf(file, "one\n%d\n", 2);
    SetLastError(kPoison);
    EXPECT_FALSE(DeleteFileA(log)) << "the runtime opens files without delete sharing";
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ(0, fclose(file));
    EXPECT_EQ("old\r\none\r\n2\r\n", M().files.Content(log));

    file = fopen(log, "a+");
    ASSERT_NE(nullptr, file);
    fprintf(file, "three\n");
    EXPECT_EQ(0, fclose(file));
    EXPECT_EQ("old\r\none\r\n2\r\nthree\r\n", M().files.Content(log));

    // A new file is created, archive bit set; binary mode keeps bare line feeds.
    file = fopen("C:\\T\\new.bin", "ab");
    ASSERT_NE(nullptr, file);
    fprintf(file, "raw\n");
    EXPECT_EQ(0, fclose(file));
    EXPECT_EQ("raw\n", M().files.Content("C:\\T\\new.bin"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), M().files.Attributes("C:\\T\\new.bin"));
    EXPECT_TRUE(DeleteFileA(log)) << "closed files can go";
}

TEST_F(WinsimCrt, FopenRefusals)
{
    M().files.AddFile("C:\\T\\locked.log", "keep");
    M().files.Lock("C:\\T\\locked.log");
    M().files.AddFile("C:\\T\\readonly.log", "keep", FILE_ATTRIBUTE_READONLY);
    const std::string before = M().files.Listing();
    struct Case {
        const char* label;
        const char* path;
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
    EXPECT_EQ(6, printf("a %s %d\n", "b", 3));
    EXPECT_EQ(0, printf("%s", ""));
    printf("no newline");
    EXPECT_EQ("a b 3\nno newline", M().console);
    EXPECT_EQ(filesBefore, M().files.Listing());
}

}  // namespace
