// Conformance of the simulated file system with the calls that make, write and copy
// files, and with a drive that fills up.
#include "winsim_fixture.h"

#include <functional>
#include <string>

namespace {

// Two helpers shared by the tests below, one for writing and one for reading back.
class WinsimFileWriting : public WinsimTest {
protected:
    // A write through a new handle, closed again: the call's result and last error.
    struct Written {
        BOOL result;
        DWORD error;
        DWORD count;
    };
    // Writes to a handle the caller opened and will close. The count starts as kPoison and the
    // result as FALSE, so the checks see what WriteFile itself set. The last error is poisoned
    // first, so a success that leaves it alone reads back as kPoison.
    Written WriteThrough(HANDLE file, const std::string& bytes)
    {
        Written written{FALSE, 0, kPoison};
        SetLastError(kPoison);
        written.result = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written.count, nullptr);
        written.error = GetLastError();
        return written;
    }
    // What a file holds, read through the W calls; empty when it cannot be read.
    std::string ContentW(const std::u16string& path)
    {
        // Opened with FILE_SHARE_READ, so a file that is locked or held by a writer reads as "".
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "";
        char bytes[64];
        DWORD read = 0;
        // One read of at most 64 bytes; content past 64 bytes is not returned.
        EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
        EXPECT_TRUE(CloseHandle(file));
        return std::string(bytes, read);
    }
};

// The one path the CreateFile rows work on.
const char* const kFile = "C:\\T\\f.txt";

// What stands at kFile before a CreateFile row runs.
enum Before { Nothing, Plain, ReadOnly, Hidden, System, Directory, Locked };

void Arrange(winsim::Machine& m, Before before)
{
    // The folder is always made, so Nothing means a missing file in an existing folder, not a
    // missing path.
    m.files.AddDirectory("C:\\T");
    const DWORD archive = FILE_ATTRIBUTE_ARCHIVE;
    switch (before) {
    case Nothing:
        break;
    // No attributes are given; the rows expect such a file to read back as FILE_ATTRIBUTE_ARCHIVE.
    case Plain:
        m.files.AddFile(kFile, "old-content");
        break;
    case ReadOnly:
        m.files.AddFile(kFile, "old-content", FILE_ATTRIBUTE_READONLY | archive);
        break;
    case Hidden:
        m.files.AddFile(kFile, "old-content", FILE_ATTRIBUTE_HIDDEN | archive);
        break;
    case System:
        m.files.AddFile(kFile, "old-content", FILE_ATTRIBUTE_SYSTEM | archive);
        break;
    case Directory:
        m.files.AddDirectory(kFile);
        break;
    case Locked:
        m.files.AddFile(kFile, "old-content");
        // CREATE_ALWAYS on the locked file then fails with ERROR_SHARING_VIOLATION.
        m.files.Lock(kFile);
        break;
    }
}

// Each disposition on a missing file and on each kind of existing file: the handle or the
// error, the last error of a success, and what a write through the handle leaves.
TEST_F(WinsimFileWriting, CreateFileDispositions)
{
    const DWORD normal = FILE_ATTRIBUTE_NORMAL, write = GENERIC_WRITE, archive = FILE_ATTRIBUTE_ARCHIVE;
    const DWORD hidden = FILE_ATTRIBUTE_HIDDEN, readOnly = FILE_ATTRIBUTE_READONLY;
    // A row gives the state before the call and the call's disposition, access and flags. It then
    // gives the expected last error, whether a handle came back, the content after the write and
    // the attributes, where 0 means no file. Opening without truncating keeps the tail: "NEW" over
    // "old-content" gives "NEW-content". CREATE_ALWAYS refuses a hidden file asked for as normal
    // but opens it asked for as hidden.
    const struct {
        const char* label;
        Before before;
        DWORD disposition;
        DWORD access;
        DWORD flags;
        DWORD error;       // of a failure, or the last error a success leaves
        bool opened;
        const char* content;  // after "NEW" was written through a handle open for writing
        DWORD attributes;
    } rows[] = {
        {"new, missing", Nothing, CREATE_NEW, write, normal, ERROR_SUCCESS, true, "NEW", archive},
        {"new, with attributes", Nothing, CREATE_NEW, write, readOnly | hidden, ERROR_SUCCESS, true, "NEW",
         readOnly | hidden | archive},
        {"new, existing", Plain, CREATE_NEW, write, normal, ERROR_FILE_EXISTS, false, "old-content", archive},
        {"new, a directory", Directory, CREATE_NEW, write, normal, ERROR_FILE_EXISTS, false, "",
         FILE_ATTRIBUTE_DIRECTORY},
        {"always, missing", Nothing, CREATE_ALWAYS, write, normal, ERROR_SUCCESS, true, "NEW", archive},
        {"always, existing", Plain, CREATE_ALWAYS, write, normal, ERROR_ALREADY_EXISTS, true, "NEW", archive},
        {"always, existing, new attributes", Plain, CREATE_ALWAYS, write, readOnly, ERROR_ALREADY_EXISTS, true, "NEW",
         readOnly | archive},
        {"always, read-only", ReadOnly, CREATE_ALWAYS, write, normal, ERROR_ACCESS_DENIED, false, "old-content",
         readOnly | archive},
        {"always, hidden as normal", Hidden, CREATE_ALWAYS, write, normal, ERROR_ACCESS_DENIED, false, "old-content",
         hidden | archive},
        {"always, hidden as hidden", Hidden, CREATE_ALWAYS, write, hidden, ERROR_ALREADY_EXISTS, true, "NEW",
         hidden | archive},
        {"always, system as normal", System, CREATE_ALWAYS, write, normal, ERROR_ACCESS_DENIED, false, "old-content",
         FILE_ATTRIBUTE_SYSTEM | archive},
        {"always, a directory", Directory, CREATE_ALWAYS, write, normal, ERROR_ACCESS_DENIED, false, "",
         FILE_ATTRIBUTE_DIRECTORY},
        {"always, locked", Locked, CREATE_ALWAYS, write, normal, ERROR_SHARING_VIOLATION, false, "old-content",
         archive},
        {"open always, missing", Nothing, OPEN_ALWAYS, write, normal, ERROR_SUCCESS, true, "NEW", archive},
        {"open always, existing keeps attributes", Hidden, OPEN_ALWAYS, write, normal, ERROR_ALREADY_EXISTS, true,
         "NEW-content", hidden | archive},
        {"existing, missing", Nothing, OPEN_EXISTING, write, normal, ERROR_FILE_NOT_FOUND, false, "", 0},
        {"existing, for writing", Plain, OPEN_EXISTING, write, normal, ERROR_SUCCESS, true, "NEW-content", archive},
        {"existing, read-only for writing", ReadOnly, OPEN_EXISTING, write, normal, ERROR_ACCESS_DENIED, false,
         "old-content", readOnly | archive},
        {"existing, read-only for reading", ReadOnly, OPEN_EXISTING, GENERIC_READ, normal, ERROR_SUCCESS, true,
         "old-content", readOnly | archive},
        {"truncate, existing", Hidden, TRUNCATE_EXISTING, write, hidden, ERROR_SUCCESS, true, "NEW", hidden | archive},
        {"truncate, missing", Nothing, TRUNCATE_EXISTING, write, normal, ERROR_FILE_NOT_FOUND, false, "", 0},
        {"truncate without the right to write", Plain, TRUNCATE_EXISTING, GENERIC_READ, normal,
         ERROR_INVALID_PARAMETER, false, "old-content", archive},
        {"no such disposition", Nothing, 6, write, normal, ERROR_INVALID_PARAMETER, false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh machine per row, so no row sees the file an earlier one made.
        winsim::Reset();
        Arrange(M(), row.before);
        SetLastError(kPoison);
        HANDLE file = CreateFileW(u"C:\\T\\f.txt", row.access, 0, nullptr, row.disposition, row.flags, nullptr);
        // Checked on success too: a success sets the last error to ERROR_SUCCESS or
        // ERROR_ALREADY_EXISTS rather than leaving the poison.
        EXPECT_EQ(row.error, GetLastError());
        EXPECT_EQ(row.opened, file != INVALID_HANDLE_VALUE);
        // An opened row holds exactly one file handle; a refused row holds none.
        EXPECT_EQ(row.opened ? 1u : 0u, M().OpenHandleCount(winsim::Handle::File));
        // Only a handle with write access is written to, so the read-only row that opens for
        // reading keeps "old-content".
        if (file != INVALID_HANDLE_VALUE && (row.access & GENERIC_WRITE)) {
            Written written = WriteThrough(file, "NEW");
            EXPECT_TRUE(written.result);
            EXPECT_EQ(3u, written.count);
            // A successful write leaves the last error as it found it.
            EXPECT_EQ(kPoison, written.error);
        }
        if (file != INVALID_HANDLE_VALUE)
            EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(0u, M().OpenHandleCount());
        EXPECT_EQ(row.content, M().files.Content(kFile));
        // A row's attributes of 0 stand for no file, which reads back as INVALID_FILE_ATTRIBUTES.
        EXPECT_EQ(row.attributes ? row.attributes : INVALID_FILE_ATTRIBUTES, M().files.Attributes(kFile));
    }
}

// One file pointer for reading and writing; a handle open for writing holds the file
// against deletion, moving and copying until it is closed; the count is zero before
// anything else is checked.
TEST_F(WinsimFileWriting, WriteFileThroughAHandleThatHoldsTheFile)
{
    M().files.AddFile(kFile, "0123456789");
    // Share mode 0: while this handle is open, the calls in the table below are refused.
    HANDLE file = CreateFileA(kFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    char head[4] = {0};
    DWORD read = 0;
    // Reading 3 bytes moves the shared pointer to offset 3.
    ASSERT_TRUE(ReadFile(file, head, 3, &read, nullptr));
    // The write starts at offset 3 and runs 7 bytes past the old end: "012" plus the 14 letters
    // make 17 bytes.
    Written written = WriteThrough(file, "abcdefghijklmn");
    EXPECT_TRUE(written.result);
    EXPECT_EQ(14u, written.count);
    EXPECT_EQ("012abcdefghijklmn", M().files.Content(kFile));
    // An empty write succeeds and counts 0.
    written = WriteThrough(file, "");
    EXPECT_TRUE(written.result);
    EXPECT_EQ(0u, written.count);
    SetLastError(kPoison);
    EXPECT_TRUE(FlushFileBuffers(file));
    // A successful flush leaves the last error alone.
    EXPECT_EQ(kPoison, GetLastError());

    M().files.AddFile("C:\\T\\src.txt", "src");
    // Calls that would change, replace or reopen the held file, each expected to fail with
    // ERROR_SHARING_VIOLATION.
    const struct {
        const char* label;
        std::function<BOOL()> call;
    } held[] = {
        {"DeleteFileW", [] { return DeleteFileW(u"C:\\T\\f.txt"); }},
        {"MoveFileExW", [] { return MoveFileExW(u"C:\\T\\f.txt", u"C:\\T\\g.txt", 0); }},
        {"CopyFileW", [] { return CopyFileW(u"C:\\T\\f.txt", u"C:\\T\\g.txt", TRUE); }},
        {"CopyFileW onto it", [] { return CopyFileW(u"C:\\T\\src.txt", u"C:\\T\\f.txt", FALSE); }},
        {"CreateFileW without sharing", [] {
             // Asks to share reading only, which the writer's share mode 0 denies.
             HANDLE second = CreateFileW(u"C:\\T\\f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                         nullptr);
             return BOOL(second != INVALID_HANDLE_VALUE);
         }},
    };
    for (const auto& row : held) {
        SCOPED_TRACE(row.label);
        SetLastError(kPoison);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
        EXPECT_EQ("012abcdefghijklmn", M().files.Content(kFile));
        // None of the refused calls made g.txt, not even the copy that names it as target.
        EXPECT_FALSE(M().files.Exists("C:\\T\\g.txt"));
    }
    EXPECT_TRUE(CloseHandle(file));
    // With the handle closed the copy goes through, and g.txt keeps the 17 bytes for the checks at
    // the end.
    EXPECT_TRUE(CopyFileW(u"C:\\T\\f.txt", u"C:\\T\\g.txt", TRUE)) << "closed, the file is free again";
    EXPECT_TRUE(DeleteFileW(u"C:\\T\\f.txt"));

    // Refused writes: the count is zero whatever refused them.
    HANDLE reader = CreateFileA("C:\\T\\g.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    const struct {
        const char* label;
        HANDLE handle;
        DWORD error;
    } refused[] = {
        {"a handle open for reading", reader, ERROR_ACCESS_DENIED},
        {"no handle", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5a5a5a50)), ERROR_INVALID_HANDLE},
        {"a null handle", nullptr, ERROR_INVALID_HANDLE},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.label);
        // The count is written as 0 even when the handle is refused; WriteThrough started it at
        // kPoison.
        written = WriteThrough(row.handle, "x");
        EXPECT_FALSE(written.result);
        EXPECT_EQ(row.error, written.error);
        EXPECT_EQ(0u, written.count);
        SetLastError(kPoison);
        // FlushFileBuffers refuses the same handles with the same error.
        EXPECT_FALSE(FlushFileBuffers(row.handle));
        EXPECT_EQ(row.error, GetLastError());
    }
    EXPECT_TRUE(CloseHandle(reader));
    // The refused writes left g.txt as it was copied.
    EXPECT_EQ("012abcdefghijklmn", M().files.Content("C:\\T\\g.txt"));
    EXPECT_EQ(0u, M().OpenHandleCount());
}

TEST_F(WinsimFileWriting, CopyFileOutcomes)
{
    const DWORD archive = FILE_ATTRIBUTE_ARCHIVE, hidden = FILE_ATTRIBUTE_HIDDEN, readOnly = FILE_ATTRIBUTE_READONLY;
    // Each row arranges the machine, copies one path onto another and states the result and the
    // target afterwards. The source must stay unchanged in every row.
    const struct {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        std::u16string from;
        std::u16string to;
        BOOL failIfExists;
        DWORD error;  // 0: copied
        std::string targetContent;
        DWORD targetAttributes;  // INVALID_FILE_ATTRIBUTES: no target
    } rows[] = {
        {"a new file, with the source's attributes and the archive one", [](winsim::Machine&) {},
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", TRUE, 0, "source", readOnly | hidden | archive},
        {"replacing a file", [](winsim::Machine& m) { m.files.AddFile("C:\\D\\new.txt", "old"); }, u"C:\\S\\src.txt",
         u"C:\\D\\new.txt", FALSE, 0, "source", readOnly | hidden | archive},
        {"onto another drive", [](winsim::Machine& m) { m.files.AddDirectory("D:\\"); }, u"C:\\S\\src.txt",
         u"d:\\new.txt", TRUE, 0, "source", readOnly | hidden | archive},
        {"verbatim names", [](winsim::Machine&) {}, u"\\\\?\\C:\\S\\src.txt", u"\\\\?\\C:\\D\\dot.", TRUE, 0, "source",
         readOnly | hidden | archive},
        {"an existing target, failing", [](winsim::Machine& m) { m.files.AddFile("C:\\D\\new.txt", "old"); },
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", TRUE, ERROR_FILE_EXISTS, "old", archive},
        {"a read-only target", [](winsim::Machine& m) { m.files.AddFile("C:\\D\\new.txt", "old", readOnly); },
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", FALSE, ERROR_ACCESS_DENIED, "old", readOnly},
        {"a hidden target", [](winsim::Machine& m) { m.files.AddFile("C:\\D\\new.txt", "old", hidden); },
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", FALSE, ERROR_ACCESS_DENIED, "old", hidden},
        {"a directory as target", [](winsim::Machine& m) { m.files.AddDirectory("C:\\D\\new.txt"); },
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", FALSE, ERROR_ACCESS_DENIED, "", FILE_ATTRIBUTE_DIRECTORY},
        {"a locked target", [](winsim::Machine& m) {
             m.files.AddFile("C:\\D\\new.txt", "old");
             m.files.Lock("C:\\D\\new.txt");
         },
         u"C:\\S\\src.txt", u"C:\\D\\new.txt", FALSE, ERROR_SHARING_VIOLATION, "old", archive},
        {"a locked source", [](winsim::Machine& m) { m.files.Lock("C:\\S\\src.txt"); }, u"C:\\S\\src.txt",
         u"C:\\D\\new.txt", TRUE, ERROR_SHARING_VIOLATION, "", INVALID_FILE_ATTRIBUTES},
        {"onto itself", [](winsim::Machine&) {}, u"C:\\S\\src.txt", u"c:\\s\\SRC.TXT", FALSE, ERROR_SHARING_VIOLATION,
         "source", readOnly | hidden},
        {"a directory as source", [](winsim::Machine&) {}, u"C:\\S", u"C:\\D\\new.txt", TRUE, ERROR_ACCESS_DENIED, "",
         INVALID_FILE_ATTRIBUTES},
        {"a missing source", [](winsim::Machine&) {}, u"C:\\S\\none.txt", u"C:\\D\\new.txt", TRUE,
         ERROR_FILE_NOT_FOUND, "", INVALID_FILE_ATTRIBUTES},
        {"a missing source folder", [](winsim::Machine&) {}, u"C:\\None\\src.txt", u"C:\\D\\new.txt", TRUE,
         ERROR_PATH_NOT_FOUND, "", INVALID_FILE_ATTRIBUTES},
        {"a missing target folder", [](winsim::Machine&) {}, u"C:\\S\\src.txt", u"C:\\None\\new.txt", TRUE,
         ERROR_PATH_NOT_FOUND, "", INVALID_FILE_ATTRIBUTES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        winsim::Reset();
        // Each row starts from a read-only, hidden source in C:\\S and an empty C:\\D.
        M().files.AddFile("C:\\S\\src.txt", "source", readOnly | hidden);
        M().files.AddDirectory("C:\\D");
        row.arrange(M());
        SetLastError(kPoison);
        // Success must match a row error of 0.
        EXPECT_EQ(row.error == 0, CopyFileW(row.from.c_str(), row.to.c_str(), row.failIfExists) != FALSE);
        EXPECT_EQ(row.error, GetLastError()) << "a copy leaves no error behind";
        // Unlocks the target so ContentW can open it; on the locked-target row it then reads
        // "old".
        M().files.Lock("C:\\D\\new.txt", false);  // to read what a locked target holds
        EXPECT_EQ(row.targetContent, ContentW(row.to));
        // Read through the wide call on the row's own path, so the other-drive and verbatim rows
        // are checked by the names they were written to.
        EXPECT_EQ(row.targetAttributes, GetFileAttributesW(row.to.c_str()));
        EXPECT_EQ("source", M().files.Content("C:\\S\\src.txt"));
        // The source keeps its attributes; no archive bit is added, even when it is copied onto
        // itself.
        EXPECT_EQ(DWORD(readOnly | hidden), M().files.Attributes("C:\\S\\src.txt"));
    }
}

TEST_F(WinsimFileWriting, GetFileAttributesExGivesAttributesAndSize)
{
    // 70000 bytes is more than 16 bits hold, yet the size still fits nFileSizeLow with a high part
    // of 0.
    M().files.AddFile(kFile, std::string(70000, 'x'), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // A link at C:\\T\\Link pointing to C:\\T.
    M().files.AddLink("C:\\T\\Link", "C:\\T");
    const struct {
        const char* label;
        std::u16string path;
        int level;
        DWORD error;  // 0: read
        DWORD attributes;
        DWORD size;
    } rows[] = {
        {"a file", u"C:\\T\\f.txt", GetFileExInfoStandard, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 70000},
        {"a directory", u"C:\\T", GetFileExInfoStandard, 0, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"a link as itself", u"C:\\T\\Link", GetFileExInfoStandard, 0,
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
        {"a link as its target", u"C:\\T\\Link\\", GetFileExInfoStandard, 0, FILE_ATTRIBUTE_DIRECTORY, 0},
        {"missing", u"C:\\T\\none", GetFileExInfoStandard, ERROR_FILE_NOT_FOUND, 0, 0},
        {"missing folder", u"C:\\None\\x", GetFileExInfoStandard, ERROR_PATH_NOT_FOUND, 0, 0},
        {"no such level", u"C:\\T\\f.txt", GetFileExMaxInfoLevel, ERROR_INVALID_PARAMETER, 0, 0},
    };
    // Without a trailing backslash the link reads as a directory with a reparse point; with one,
    // it reads as its target's plain directory.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        WIN32_FILE_ATTRIBUTE_DATA data;
        // Filled so that a failed call that writes nothing leaves kFill in the first byte.
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
        BOOL read = GetFileAttributesExW(row.path.c_str(), static_cast<GET_FILEEX_INFO_LEVELS>(row.level), &data);
        EXPECT_EQ(row.error == 0, read != FALSE);
        // A success leaves the last error as kPoison; a failure sets the row's code.
        EXPECT_EQ(row.error ? row.error : kPoison, GetLastError());
        if (!read) {
            EXPECT_EQ(kFill, reinterpret_cast<BYTE*>(&data)[0]) << "a failed call leaves the data alone";
            continue;
        }
        EXPECT_EQ(row.attributes, data.dwFileAttributes);
        EXPECT_EQ(0u, data.nFileSizeHigh);
        EXPECT_EQ(row.size, data.nFileSizeLow);
        // Files here carry a last write time of 0.
        EXPECT_EQ(0u, data.ftLastWriteTime.dwLowDateTime | data.ftLastWriteTime.dwHighDateTime);
    }
    WIN32_FILE_ATTRIBUTE_DATA narrow;
    // The narrow call finds the same file by a differently cased path.
    EXPECT_TRUE(GetFileAttributesExA("c:\\t\\F.TXT", GetFileExInfoStandard, &narrow));
    EXPECT_EQ(70000u, narrow.nFileSizeLow);
}

// A drive with a capacity: the bytes of its files may not exceed it. A write that would
// take it past writes what fits and fails; a copy that does not fit leaves no target.
TEST_F(WinsimFileWriting, ADriveThatFillsUp)
{
    M().files.AddFile("C:\\big.txt", std::string(12, 'b'));
    M().files.AddFile("C:\\nine.txt", std::string(9, 'n'));
    M().files.AddFile("D:\\four.txt", "4444");
    // The capacity is set on 'd' but read on 'D', so drive letters match regardless of case. D:
    // holds 4 bytes, so 6 of 10 remain.
    M().files.SetCapacity('d', 10);
    EXPECT_EQ(4u, M().files.UsedBytes('D'));
    EXPECT_EQ(6u, M().files.FreeBytes('D'));
    EXPECT_EQ(UINT64_MAX, M().files.FreeBytes('C')) << "no other drive has a limit";

    HANDLE file = CreateFileW(u"D:\\w.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // 8 bytes are asked for and 6 are free: the first 6 are written and the call fails.
    Written written = WriteThrough(file, "12345678");
    EXPECT_FALSE(written.result);
    EXPECT_EQ(DWORD(ERROR_DISK_FULL), written.error);
    EXPECT_EQ(6u, written.count) << "what fits is written";
    EXPECT_EQ("123456", M().files.Content("D:\\w.txt"));
    // Nothing is free, so the write counts 0 and fails the same way.
    written = WriteThrough(file, "x");
    EXPECT_FALSE(written.result);
    EXPECT_EQ(DWORD(ERROR_DISK_FULL), written.error);
    EXPECT_EQ(0u, written.count);
    EXPECT_TRUE(CloseHandle(file));
    // Bytes rewritten in place take no room.
    file = CreateFileW(u"D:\\w.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // "abc" replaces the first 3 of the 6 bytes, so the file keeps its size.
    written = WriteThrough(file, "abc");
    EXPECT_TRUE(written.result);
    EXPECT_EQ("abc456", M().files.Content("D:\\w.txt"));
    EXPECT_TRUE(CloseHandle(file));
    // The 4 bytes of four.txt and the 6 of w.txt fill the 10.
    EXPECT_EQ(0u, M().files.FreeBytes('D'));

    // A full drive still takes folders, empty files and renames.
    EXPECT_TRUE(CreateDirectoryW(u"D:\\dir", nullptr));
    file = CreateFileW(u"D:\\dir\\empty.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(CloseHandle(file));
    // A rename on the same drive needs no new bytes.
    EXPECT_TRUE(MoveFileExW(u"D:\\four.txt", u"D:\\dir\\four.txt", 0));

    // Copies onto the full drive: C:\\big.txt has 12 bytes, more than the drive's whole 10.
    const struct {
        const char* label;
        std::function<BOOL()> call;
        const char* target;
        bool copied;
    } copies[] = {
        {"a copy that does not fit", [] { return CopyFileW(u"C:\\big.txt", u"D:\\big.txt", TRUE); }, "D:\\big.txt",
         false},
        {"a copy that would replace a file goes with it",
         [] { return CopyFileW(u"C:\\big.txt", u"D:\\dir\\four.txt", FALSE); }, "D:\\dir\\four.txt", false},
        {"a move across drives is a copy",
         [] { return MoveFileExW(u"C:\\big.txt", u"D:\\big.txt", MOVEFILE_COPY_ALLOWED); }, "D:\\big.txt", false},
        {"the replaced file's bytes are freed first",
         [] { return CopyFileW(u"C:\\nine.txt", u"D:\\w.txt", FALSE); }, "D:\\w.txt", true},
    };
    // The rows run in order, and each sees what earlier ones left. Replacing dir\\four.txt frees
    // its 4 bytes, still short of 12, and the failed copy removes that file too. That leaves 6
    // bytes used; replacing w.txt frees those 6, so the 9 bytes of nine.txt fit in 10.
    for (const auto& row : copies) {
        SCOPED_TRACE(row.label);
        const std::string others = M().files.Listing("C:\\");
        SetLastError(kPoison);
        EXPECT_EQ(row.copied, row.call() != FALSE);
        // A copy that fits leaves ERROR_SUCCESS; one that does not leaves ERROR_DISK_FULL.
        EXPECT_EQ(row.copied ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_DISK_FULL), GetLastError());
        EXPECT_EQ(row.copied, M().files.Exists(row.target));
        EXPECT_EQ(others, M().files.Listing("C:\\")) << "the source stays";
        // After each call the used bytes stay within the capacity of 10.
        EXPECT_LE(M().files.UsedBytes('D'), 10u);
    }
    EXPECT_EQ(std::string(9, 'n'), M().files.Content("D:\\w.txt"));
    // 9 of the 10 bytes are used, so 1 is free.
    EXPECT_EQ(1u, M().files.FreeBytes('D'));
    EXPECT_EQ(0u, M().OpenHandleCount());
}

}  // namespace
