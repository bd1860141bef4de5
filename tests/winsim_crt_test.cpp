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

// On a drive that fills up the runtime fails as its buffer does: a write that stays in
// the buffer succeeds and the flush or close that writes it returns EOF; a write that
// fills the buffer is written at once and counts the items that landed. Either way the
// drive keeps what fitted and the stream's error indicator is set.
TEST_F(WinsimCrt, AFullDriveShowsInTheCountTheFlushAndTheErrorIndicator)
{
    M().files.AddDirectory("D:\\T");
    const struct {
        const char* label;
        const char* mode;
        size_t capacity;
        std::string bytes;
        size_t itemSize;
        size_t count;     // what fwrite returns
        int flush;        // what the fflush after it returns
        std::string kept;  // the file's content after fclose
    } rows[] = {
        {"buffered, fits", "wb", 10, "0123456789", 1, 10, 0, "0123456789"},
        {"buffered, too much", "wb", 10, "0123456789AB", 1, 12, EOF, "0123456789"},
        {"text mode counts the carriage returns", "w", 9, "0123\n5678", 1, 9, EOF, "0123\r\n567"},
        {"a full buffer, whole items", "wb", 5000, std::string(6000, 'x'), 100, 50, 0, std::string(5000, 'x')},
        {"a full buffer that fits", "wb", 6000, std::string(6000, 'x'), 100, 60, 0, std::string(6000, 'x')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        M().files.SetCapacity('D', row.capacity);
        FILE* file = fopen("D:\\T\\out.bin", row.mode);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(row.count, fwrite(row.bytes.data(), row.itemSize, row.bytes.size() / row.itemSize, file));
        bool full = row.count * row.itemSize < row.bytes.size();
        EXPECT_EQ(full, ferror(file) != 0) << "after fwrite";
        EXPECT_EQ(row.flush, fflush(file));
        EXPECT_EQ(full || row.flush == EOF, ferror(file) != 0) << "after fflush";
        EXPECT_EQ(0, fflush(file)) << "nothing is left to write";
        EXPECT_EQ(0, fclose(file));
        EXPECT_EQ(row.kept, M().files.Content("D:\\T\\out.bin"));
    }

    // What fprintf leaves in the buffer fails at fclose, and the bytes that fitted stay.
    EXPECT_TRUE(DeleteFileA("D:\\T\\out.bin"));
    M().files.SetCapacity('D', 4);
    FILE* file = fopen("D:\\T\\log.txt", "w");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(6, fprintf(file, "%s", "abcdef"));
    EXPECT_EQ(0, ferror(file));
    EXPECT_EQ(EOF, fclose(file));
    EXPECT_EQ("abcd", M().files.Content("D:\\T\\log.txt"));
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
