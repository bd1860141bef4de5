// Files made, written and copied through the W calls under C:\probe\c, the current
// directory with the drive-relative paths resolved against it, and the buffer rules of
// the program's own file name.
//
// Not probed: a drive that fills up. Wine writes to the host's file system, which the
// probe cannot fill; winsim's model (a write takes what fits and fails with
// ERROR_DISK_FULL, a failed copy deletes its target) is held by its own tests.
#include "probe.h"
#ifndef _WIN32
#include "winsim/machine.h"
#endif

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace probe {
namespace {

// The root that every case works under. P and V build paths from it, and RemoveTreeW(V("")) clears
// it between the groups of cases.
const std::string kDir = "C:\\probe\\c";

// An empty rest names kDir itself, with no trailing backslash, so P("") is C:\probe\c and P("sub")
// is C:\probe\c\sub.
Wide P(const std::string& rest)
{
    return W(rest.empty() ? kDir : kDir + "\\" + rest);
}

// Puts "\\?\" in front of P's full path. The verbatim form is not normalized, so V("dot.") keeps
// its trailing dot, and directories longer than MAX_PATH can be made through it.
Wide V(const std::string& rest)
{
    return W("\\\\?\\") + P(rest);
}

// What a file holds, as ReadFile gives it.
std::string Content(const Wide& path)
{
    // Opens with read and write sharing, so a file can still be read while another handle that
    // allows it is open. A failed open shows as unreadable(err) and not as content.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "unreadable(" + Error(Err()) + ")";
    // One ReadFile of at most 64 bytes is taken, so longer content would show cut. Its result is
    // not checked: read stays 0 on failure, and the file then shows as "".
    char bytes[64];
    DWORD read = 0;
    ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    // The bytes go through Escape inside quotes, so an empty file shows as "" and a NUL shows as
    // \0.
    return "\"" + Escape(bytes, read) + "\"";
}

// A file with this content and these attributes, made through the calls under test.
void Make(const Wide& path, const char* content, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE)
{
    // CREATE_ALWAYS replaces any existing file. A failed open returns without a trace, so a
    // missing or stale file surfaces only in the later AttrW or Content of the case using it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
    CloseHandle(file);
    // The attributes are applied only after the content is written and the handle closed. A
    // READONLY or HIDDEN file therefore still receives its content, and the default ARCHIVE leaves
    // a plain file.
    SetFileAttributesW(path.c_str(), attributes);
}

// The current directory as GetCurrentDirectoryW gives it.
std::string Cwd()
{
    WCHAR buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    // GetCurrentDirectoryW returns the length without the NUL when the directory fits, the size it
    // needs when it does not, and 0 on failure. Anything outside 1..MAX_PATH-1 prints failed(n): a
    // 259-character directory would print failed(260).
    return length && length < MAX_PATH ? Show(buffer, length) : "failed(" + std::to_string(length) + ")";
}

void SetCase(const char* name, const Wide& path)
{
    // The poisoned last error lets a successful call that leaves the error alone show as
    // "untouched". The cwd is read after the call whether it succeeded or not, so a refused change
    // shows the directory left in place.
    SetLastError(kPoison);
    Outcome set = Took(SetCurrentDirectoryW(path.c_str()));
    Line(name, "ret=%d err=%s cwd=%s", set.result ? 1 : 0, Error(set.error).c_str(), Cwd().c_str());
}

void FullCase(const char* name, const std::string& path)
{
    WCHAR buffer[MAX_PATH];
    // The buffer is filled with kWidePoison so Show prints units the call never wrote as '.'.
    for (WCHAR& unit : buffer)
        unit = kWidePoison;
    // The file-part pointer starts at kPoisonPointer, which separates three outcomes: left alone
    // ("untouched"), set to null, or pointing into the buffer.
    WCHAR* part = reinterpret_cast<WCHAR*>(kPoisonPointer);
    SetLastError(kPoison);
    DWORD result = GetFullPathNameW(W(path).c_str(), MAX_PATH, buffer, &part);
    unsigned error = Err();
    // A file part that points into the buffer is shown from there to the end of the result. For
    // C:\probe\c\x.txt with the part at x.txt, that shows x.txt.
    std::string partText = part == reinterpret_cast<WCHAR*>(kPoisonPointer) ? "untouched"
                           : !part                                          ? "null"
                                                                            : Show(part, buffer + result - part);
    // The full path is shown only when result < MAX_PATH. A larger result is the size the call
    // needs, and the buffer then holds no path.
    Line(name, "ret=%u err=%s full=%s part=%s", static_cast<unsigned>(result), Error(error).c_str(),
         Show(buffer, result < MAX_PATH ? result : 0).c_str(), partText.c_str());
}

// The process's hidden per-drive directory variable, set or cleared as a command shell does.
void SetDriveVariable(const char* name, const char* value)
{
#ifdef _WIN32
    SetEnvironmentVariableW(W(name).c_str(), value ? W(value).c_str() : nullptr);
#else
    // Natively the variable lives in the simulated machine's environment map. An absent value
    // erases the entry, as the null value in the Windows branch deletes the variable there.
    if (value)
        winsim::Current().environment[name] = value;
    else
        winsim::Current().environment.erase(name);
#endif
}

}  // namespace

// "C:" names drive C's own directory, which is the current directory when C is its
// drive; another drive's is what "=Q:" holds, else its root. Every path call resolves
// them alike. Z: is the host's root under Wine, and an empty drive natively.
void CurrentDirectoryCases()
{
    // The start directory is saved so it can be restored at the end. Zero-filling leaves an empty
    // string if the call fails.
    WCHAR saved[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, saved);
    // Both variables are cleared so the first resolution cases run with neither set. Each is set
    // later before the variable cases.
    SetDriveVariable("=C:", nullptr);
    SetDriveVariable("=Q:", nullptr);
    // The directory is rebuilt from nothing: kDir, sub and file.txt are what the relative cases
    // below rely on.
    RemoveTreeW(V(""));
    CreateDirectoryW(P("").c_str(), nullptr);
    CreateDirectoryW(P("sub").c_str(), nullptr);
    Make(P("file.txt"), "f");

    // Each case starts from where the one before left the directory. "dir" sets kDir, "sub\" goes
    // into sub, ".." comes back, "sub" goes in again, and the other-case and slash spellings of
    // kDir return there. The missing, file, empty and verbatim cases therefore start from kDir.
    SetCase("cwd.set.dir", P(""));
    SetCase("cwd.set.trailing_backslash", P("sub\\"));
    SetCase("cwd.set.dot_dot", W(".."));
    SetCase("cwd.set.relative", W("sub"));
    SetCase("cwd.set.other_case", W("c:\\PROBE\\C"));
    SetCase("cwd.set.slashes", W("C:/probe//c/"));
    SetCase("cwd.set.missing", P("none"));
    SetCase("cwd.set.missing_parent", P("none\\x"));
    SetCase("cwd.set.file", P("file.txt"));
    SetCase("cwd.set.empty", W(""));
    SetCase("cwd.set.verbatim", V("sub"));
    // "C:\probe\c" is 10 characters: 258 is the longest that fits with its backslash and
    // NUL. Each directory exists; the current directory goes back after each case.
    const std::string a = std::string(120, 'a'), b = a + "\\" + std::string(120, 'b');
    // The lengths add up as 10 for kDir, plus 1+120 a's, plus 1+120 b's, which is 252. Then 1+5
    // c's gives 258, 1+6 d's gives 259, and 1+48 e's gives 300.
    const struct {
        const char* name;
        std::string rest;
    } lengths[] = {
        {"cwd.set.length_258", b + "\\" + std::string(5, 'c')},
        {"cwd.set.length_259", b + "\\" + std::string(6, 'd')},
        {"cwd.set.length_300", b + "\\" + std::string(48, 'e')},
    };
    // CreateDirectoryW makes only the last component, so a and b are made before each row's own
    // leaf. The verbatim form lets the paths longer than MAX_PATH be made.
    CreateDirectoryW(V(a).c_str(), nullptr);
    CreateDirectoryW(V(b).c_str(), nullptr);
    for (const auto& row : lengths) {
        CreateDirectoryW(V(row.rest).c_str(), nullptr);
        SetLastError(kPoison);
        Outcome set = Took(SetCurrentDirectoryW(P(row.rest).c_str()));
        WCHAR buffer[MAX_PATH + 64];
        // 64 spare units let a directory of up to MAX_PATH+63 characters be reported by its length
        // rather than by the size it needs.
        DWORD length = GetCurrentDirectoryW(MAX_PATH + 64, buffer);
        Line(row.name, "ret=%d err=%s cwd_length=%u", set.result ? 1 : 0, Error(set.error).c_str(),
             static_cast<unsigned>(length));
        // The directory goes back to kDir after every row, whatever the row did. The buffer cases
        // below depend on the current directory being kDir's 10 characters.
        SetCurrentDirectoryW(P("").c_str());
    }

    // The buffer rules: the length without the NUL when it fits, else the size with it.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    // Twelve units, while the calls are given at most 11. Show over all 12 reveals any write past
    // the stated size as a unit other than '.'.
    WCHAR small[12];
    for (WCHAR& unit : small)
        unit = kWidePoison;
    SetLastError(kPoison);
    // Ten units hold kDir's 10 characters but not the NUL, so this is the too-small case. Eleven,
    // below, is the exact fit.
    DWORD tooSmall = GetCurrentDirectoryW(10, small);
    unsigned error = Err();
    Line("cwd.get.w_too_small", "null=%u ret=%u err=%s buffer=%s", static_cast<unsigned>(needed),
         static_cast<unsigned>(tooSmall), Error(error).c_str(), Show(small, 12).c_str());
    for (WCHAR& unit : small)
        unit = kWidePoison;
    SetLastError(kPoison);
    DWORD exact = GetCurrentDirectoryW(11, small);
    // The error is read again because the first case's error was already printed. Both calls start
    // from the same poisoned state.
    error = Err();
    Line("cwd.get.w_exact", "ret=%u err=%s buffer=%s", static_cast<unsigned>(exact), Error(error).c_str(),
         Show(small, 12).c_str());
    char narrow[12];
    memset(narrow, kFill, sizeof narrow);
    SetLastError(kPoison);
    // The narrow calls share one fill. The exact call overwrites what the too-small call left, and
    // the error shown is the too-small call's alone, since it is read before the exact call.
    DWORD narrowSmall = GetCurrentDirectoryA(10, narrow);
    error = Err();
    DWORD narrowExact = GetCurrentDirectoryA(11, narrow);
    Line("cwd.get.a", "too_small=%u err=%s exact=%u buffer=%s", static_cast<unsigned>(narrowSmall),
         Error(error).c_str(), static_cast<unsigned>(narrowExact), Escape(narrow, sizeof narrow).c_str());

    // These run with cwd at kDir and neither drive variable set.
    FullCase("cwd.full.drive", "C:");
    FullCase("cwd.full.drive_lower", "c:");
    FullCase("cwd.full.drive_name", "C:x.txt");
    FullCase("cwd.full.drive_lower_name", "c:x.txt");
    FullCase("cwd.full.drive_dot_dot", "C:..\\y");
    FullCase("cwd.full.relative", "x.txt");
    FullCase("cwd.full.dot", ".");
    FullCase("cwd.full.drive_dot", "C:.");
    FullCase("cwd.full.root_relative", "\\x.txt");
    FullCase("cwd.full.other_drive", "Q:");
    FullCase("cwd.full.other_drive_lower_name", "q:x.txt");
    // Q:'s variable and a C: variable that points away from the cwd are both set. The last case in
    // this group then shows whether C:'s own drive-relative names follow the cwd or the variable.
    SetDriveVariable("=Q:", "Q:\\qdir");
    SetDriveVariable("=C:", "C:\\elsewhere");
    FullCase("cwd.full.other_drive_variable", "Q:");
    FullCase("cwd.full.other_drive_variable_name", "q:x\\..\\y.txt");
    FullCase("cwd.full.current_drive_ignores_variable", "C:x.txt");

    // The file calls resolve them the same way.
    SetLastError(kPoison);
    // "C:made" is drive-relative, so it is checked at P("made"), its full form when C: resolves to
    // the cwd.
    Outcome made = Took(CreateDirectoryW(W("C:made").c_str(), nullptr));
    Line("cwd.calls.mkdir", "ret=%d err=%s attr=%s", made.result ? 1 : 0, Error(made.error).c_str(),
         AttrW(P("made")).c_str());
    Line("cwd.calls.attr_drive", "%s", AttrW(W("C:")).c_str());
    Line("cwd.calls.attr_drive_name", "%s", AttrW(W("c:file.txt")).c_str());
    Line("cwd.calls.attr_relative", "%s", AttrW(W("file.txt")).c_str());
    // Both patterns, drive-relative and plain relative, search kDir when C: resolves to the cwd.
    ListW("cwd.calls.find_drive", W("C:*"));
    ListW("cwd.calls.find_relative", W("f*"));
    SetLastError(kPoison);
    // CREATE_NEW makes the file only at this point, so AttrW of P("new.txt") shows where the
    // drive-relative name landed.
    HANDLE file = CreateFileW(W("C:new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    error = Err();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    Line("cwd.calls.create_file", "opened=%d err=%s attr=%s", file != INVALID_HANDLE_VALUE ? 1 : 0,
         Error(error).c_str(), AttrW(P("new.txt")).c_str());
    SetLastError(kPoison);
    // The directory made above is removed by the same drive-relative name. The attributes
    // afterwards show whether it is gone from kDir.
    Outcome removed = Took(RemoveDirectoryW(W("C:made").c_str()));
    Line("cwd.calls.rmdir", "ret=%d err=%s attr=%s", removed.result ? 1 : 0, Error(removed.error).c_str(),
         AttrW(P("made")).c_str());

    // Another drive's directory is kept by no call: leaving C, "C:" is "=C:" or the root.
    SetDriveVariable("=C:", nullptr);
    SetCase("cwd.set.other_drive", W("Z:\\"));
    FullCase("cwd.full.left_drive", "C:x.txt");
    FullCase("cwd.full.new_drive", "Z:x.txt");

    // Restores the directory the program started in. "=C:" was already cleared, so only "=Q:" is
    // left to clear before the tree goes.
    SetCurrentDirectoryW(saved);
    SetDriveVariable("=Q:", nullptr);
    RemoveTreeW(V(""));
}

// Only the buffer rules: the path itself differs between the two runs.
void ModuleNameCases()
{
    WCHAR full[MAX_PATH];
    // The full path is read once. The row sizes derive from its length: a 40-character path gives
    // 41, 40, 39, 1 and 0.
    DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    Line("module.w.length", "fits=%d", length > 3 && length < MAX_PATH ? 1 : 0);
    // Row sizes subtract from the length and index the buffer with it, so a length outside
    // 4..MAX_PATH-1 stops after the fits line.
    if (length <= 3 || length >= MAX_PATH)
        return;
    const struct {
        const char* name;
        DWORD size;
    } rows[] = {
        {"module.w.exact", length + 1},
        {"module.w.one_short", length},
        {"module.w.two_short", length - 1},
        {"module.w.one", 1},
        {"module.w.zero", 0},
    };
    for (const auto& row : rows) {
        // One unit over MAX_PATH keeps buffer[row.size] in range for the largest size, length+1,
        // which is at most MAX_PATH.
        WCHAR buffer[MAX_PATH + 1];
        for (WCHAR& unit : buffer)
            unit = kWidePoison;
        SetLastError(kPoison);
        DWORD result = GetModuleFileNameW(nullptr, buffer, row.size);
        unsigned error = Err();
        // What stands in the last unit of the buffer and in the one after it.
        std::string last = row.size == 0                        ? "-"
                           : buffer[row.size - 1] == 0           ? "nul"
                           : buffer[row.size - 1] == kWidePoison ? "untouched"
                           : buffer[row.size - 1] == full[row.size - 1] ? "path"
                                                                        : "other";
        // Only the units before the last are compared with the path. Sizes 0 and 1 have no such
        // units and count as matching.
        bool prefix = row.size < 2 || Wide(buffer, row.size - 1) == Wide(full, row.size - 1);
        // "length" is tested first. In the one_short row the size equals the length, so a return
        // of that value prints as "length".
        std::string ret = result == length ? "length" : result == row.size ? "size" : std::to_string(result);
        Line(row.name, "ret=%s err=%s last=%s prefix=%d after=%s", ret.c_str(), Error(error).c_str(), last.c_str(),
             prefix ? 1 : 0, buffer[row.size] == kWidePoison ? "untouched" : "written");
    }
    char narrow[MAX_PATH + 1];
    memset(narrow, kFill, sizeof narrow);
    // The first call measures the ANSI length. The second gives exactly that many bytes, one short
    // of room for the NUL, after a refill so last and after reflect only that call.
    DWORD narrowLength = GetModuleFileNameA(nullptr, narrow, MAX_PATH);
    memset(narrow, kFill, sizeof narrow);
    SetLastError(kPoison);
    DWORD result = GetModuleFileNameA(nullptr, narrow, narrowLength);
    unsigned error = Err();
    Line("module.a.one_short", "same_length=%d ret=%s err=%s last=%s after=%s", narrowLength == length ? 1 : 0,
         result == narrowLength ? "size" : std::to_string(result).c_str(), Error(error).c_str(),
         narrow[narrowLength - 1] == 0 ? "nul" : static_cast<BYTE>(narrow[narrowLength - 1]) == kFill ? "untouched"
                                                                                                        : "path",
         static_cast<BYTE>(narrow[narrowLength]) == kFill ? "untouched" : "written");
    SetLastError(kPoison);
    // kPoisonPointer stands as a module handle no call returned. The row records what the call
    // returns and sets for it.
    result = GetModuleFileNameW(reinterpret_cast<HMODULE>(kPoisonPointer), full, MAX_PATH);
    error = Err();
    Line("module.w.unknown_module", "ret=%u err=%s", static_cast<unsigned>(result), Error(error).c_str());
}

// Each disposition on a missing file, an existing one and the kinds of existing file it
// treats apart; what a write through the handle leaves, and the attributes after.
void CreateWriteCases()
{
    // Starts from an empty kDir. Each row works on a file named after itself, so no row sees what
    // another left.
    RemoveTreeW(V(""));
    CreateDirectoryW(P("").c_str(), nullptr);
    // What stands at the path before the call. None leaves it absent, Directory makes a directory,
    // and the other three make a file holding "old-content" with ARCHIVE, plus READONLY for
    // ReadOnly or HIDDEN for Hidden.
    enum Before { None, Plain, ReadOnly, Hidden, Directory };
    const DWORD normal = FILE_ATTRIBUTE_NORMAL, hidden = FILE_ATTRIBUTE_HIDDEN;
    // Dispositions 0 and 6 lie outside the defined CREATE_NEW (1) to TRUNCATE_EXISTING (5). The
    // flags column is passed as the attributes of the file when one is made.
    const struct {
        const char* name;
        Before before;
        DWORD disposition;
        DWORD access;
        DWORD flags;
    } rows[] = {
        {"create.new.missing", None, CREATE_NEW, GENERIC_WRITE, normal},
        {"create.new.existing", Plain, CREATE_NEW, GENERIC_WRITE, normal},
        {"create.new.directory", Directory, CREATE_NEW, GENERIC_WRITE, normal},
        {"create.new.attributes", None, CREATE_NEW, GENERIC_WRITE, FILE_ATTRIBUTE_READONLY | hidden},
        {"create.always.missing", None, CREATE_ALWAYS, GENERIC_WRITE, normal},
        {"create.always.existing", Plain, CREATE_ALWAYS, GENERIC_WRITE, normal},
        {"create.always.existing_new_attributes", Plain, CREATE_ALWAYS, GENERIC_WRITE, FILE_ATTRIBUTE_READONLY},
        {"create.always.read_only", ReadOnly, CREATE_ALWAYS, GENERIC_WRITE, normal},
        {"create.always.hidden_as_normal", Hidden, CREATE_ALWAYS, GENERIC_WRITE, normal},
        {"create.always.hidden_as_hidden", Hidden, CREATE_ALWAYS, GENERIC_WRITE, hidden},
        {"create.always.directory", Directory, CREATE_ALWAYS, GENERIC_WRITE, normal},
        {"open.always.missing", None, OPEN_ALWAYS, GENERIC_WRITE, normal},
        {"open.always.existing", Plain, OPEN_ALWAYS, GENERIC_WRITE, hidden},
        {"open.always.directory", Directory, OPEN_ALWAYS, GENERIC_WRITE, normal},
        {"open.existing.missing", None, OPEN_EXISTING, GENERIC_WRITE, normal},
        {"open.existing.write", Plain, OPEN_EXISTING, GENERIC_WRITE, normal},
        {"open.existing.read_only_write", ReadOnly, OPEN_EXISTING, GENERIC_WRITE, normal},
        {"open.existing.read_only_read", ReadOnly, OPEN_EXISTING, GENERIC_READ, normal},
        {"open.existing.hidden_write", Hidden, OPEN_EXISTING, GENERIC_WRITE, normal},
        {"truncate.existing", Plain, TRUNCATE_EXISTING, GENERIC_WRITE, normal},
        {"truncate.missing", None, TRUNCATE_EXISTING, GENERIC_WRITE, normal},
        {"truncate.read_access", Plain, TRUNCATE_EXISTING, GENERIC_READ, normal},
        {"create.disposition_zero", None, 0, GENERIC_WRITE, normal},
        {"create.disposition_six", None, 6, GENERIC_WRITE, normal},
    };
    for (const auto& row : rows) {
        Wide path = P(row.name);
        if (row.before == Directory)
            CreateDirectoryW(path.c_str(), nullptr);
        else if (row.before != None)
            Make(path, "old-content",
                 FILE_ATTRIBUTE_ARCHIVE | (row.before == ReadOnly ? FILE_ATTRIBUTE_READONLY
                                          : row.before == Hidden ? hidden
                                                                 : 0));
        SetLastError(kPoison);
        // Share mode 0 is used. No other handle is open on these paths, so sharing plays no part
        // here.
        HANDLE file = CreateFileW(path.c_str(), row.access, 0, nullptr, row.disposition, row.flags, nullptr);
        unsigned error = Err();
        std::string wrote = "-";
        // Only handles opened for writing are written to. Read-only rows show "-". Otherwise wrote
        // is ret/count/err, and a count left at kPoison shows as untouched.
        if (file != INVALID_HANDLE_VALUE && (row.access & GENERIC_WRITE)) {
            DWORD count = kPoison;
            SetLastError(kPoison);
            Outcome result = Took(WriteFile(file, "NEW", 3, &count, nullptr));
            wrote = std::to_string(result.result ? 1 : 0) + "/" + D(count) + "/" + Error(result.error);
        }
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        // A directory gets no content read. For the files, a 3-byte write at the start of
        // "old-content" leaves "NEW-content", while a truncated or new file holds just "NEW".
        Line(row.name, "opened=%d err=%s write=%s attr=%s content=%s", file != INVALID_HANDLE_VALUE ? 1 : 0,
             Error(error).c_str(), wrote.c_str(), AttrW(path).c_str(),
             row.before == Directory ? "-" : Content(path).c_str());
    }

    // A name only "\\?\" reaches, made and written as any other.
    SetLastError(kPoison);
    // Normal path handling drops a trailing dot, so "dot." is reachable only through V. AttrW of
    // P("dot") shows whether a plain "dot" name sees the same file.
    HANDLE file = CreateFileW(V("dot.").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    unsigned error = Err();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    Line("create.verbatim_trailing_dot", "opened=%d err=%s attr=%s plain=%s", file != INVALID_HANDLE_VALUE ? 1 : 0,
         Error(error).c_str(), AttrW(V("dot.")).c_str(), AttrW(P("dot")).c_str());
    SetLastError(kPoison);
    // The "none" directory is never made, so this checks a missing parent directory under
    // CREATE_ALWAYS.
    file = CreateFileW(P("none\\x.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    error = Err();
    Line("create.missing_parent", "opened=%d err=%s", file != INVALID_HANDLE_VALUE ? 1 : 0, Error(error).c_str());

    // Writes follow one file pointer; a handle without the right to write is refused.
    Make(P("w.txt"), "0123456789");
    HANDLE writer = CreateFileW(P("w.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    char head[4] = {0};
    DWORD count = kPoison;
    ReadFile(writer, head, 3, &count, nullptr);
    count = kPoison;
    SetLastError(kPoison);
    Outcome result = Took(WriteFile(writer, "abcdefghijklmn", 14, &count, nullptr));
    Line("write.after_read", "ret=%d err=%s count=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         D(count).c_str());
    count = kPoison;
    SetLastError(kPoison);
    // A zero-byte write, with the count poisoned to see whether it is set to 0.
    result = Took(WriteFile(writer, "", 0, &count, nullptr));
    Line("write.nothing", "ret=%d err=%s count=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         D(count).c_str());
    SetLastError(kPoison);
    result = Took(FlushFileBuffers(writer));
    Line("flush.writer", "ret=%d err=%s", result.result ? 1 : 0, Error(result.error).c_str());
    // The program's own handle without sharing keeps everyone else out, the program too.
    SetLastError(kPoison);
    // The writer shares nothing. This open, the delete and the copy all meet a file the program
    // itself still holds.
    HANDLE second = CreateFileW(P("w.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    error = Err();
    if (second != INVALID_HANDLE_VALUE)
        CloseHandle(second);
    Line("open.while_held", "opened=%d err=%s", second != INVALID_HANDLE_VALUE ? 1 : 0, Error(error).c_str());
    SetLastError(kPoison);
    result = Took(DeleteFileW(P("w.txt").c_str()));
    Line("delete.while_held", "ret=%d err=%s", result.result ? 1 : 0, Error(result.error).c_str());
    SetLastError(kPoison);
    result = Took(CopyFileW(P("w.txt").c_str(), P("w-copy.txt").c_str(), TRUE));
    Line("copy.while_held", "ret=%d err=%s target=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         AttrW(P("w-copy.txt")).c_str());
    // The writer is closed only after the held cases. Content's own open comes after the close.
    CloseHandle(writer);
    Line("write.content", "%s", Content(P("w.txt")).c_str());

    // The handle has read access only. The write and the flush through it show how a handle
    // without write rights is treated.
    HANDLE reader = CreateFileW(P("w.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    count = kPoison;
    SetLastError(kPoison);
    result = Took(WriteFile(reader, "x", 1, &count, nullptr));
    Line("write.read_handle", "ret=%d err=%s count=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         D(count).c_str());
    SetLastError(kPoison);
    result = Took(FlushFileBuffers(reader));
    Line("flush.read_handle", "ret=%d err=%s", result.result ? 1 : 0, Error(result.error).c_str());
    CloseHandle(reader);
    count = kPoison;
    SetLastError(kPoison);
    // kPoisonPointer stands as a handle no call opened.
    result = Took(WriteFile(reinterpret_cast<HANDLE>(kPoisonPointer), "x", 1, &count, nullptr));
    Line("write.unknown_handle", "ret=%d err=%s count=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         D(count).c_str());

    // The attributes and size in one call; the times are not compared.
    const struct {
        const char* name;
        Wide path;
        int level;
    } rows2[] = {
        {"attrex.file", P("w.txt"), 0},
        {"attrex.directory", P(""), 0},
        {"attrex.verbatim_dot", V("dot."), 0},
        {"attrex.missing", P("none.txt"), 0},
        {"attrex.missing_parent", P("none\\x.txt"), 0},
        {"attrex.level", P("w.txt"), 1},
    };
    for (const auto& row : rows2) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        // The data is filled with kFill so fields the call leaves alone can be recognised.
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
        // Level 0 is GetFileExInfoStandard. Level 1 is GetFileExMaxInfoLevel, one past the last
        // defined level.
        GET_FILEEX_INFO_LEVELS level = static_cast<GET_FILEEX_INFO_LEVELS>(row.level);
        Outcome got = Took(GetFileAttributesExW(row.path.c_str(), level, &data));
        // A field still holding 0xccccccccu is mapped to kPoison, so Hex and D print it as
        // untouched.
        Line(row.name, "ret=%d err=%s attr=%s size=%s/%s", got.result ? 1 : 0, Error(got.error).c_str(),
             Hex(data.dwFileAttributes == 0xccccccccu ? kPoison : data.dwFileAttributes).c_str(),
             D(data.nFileSizeHigh == 0xccccccccu ? kPoison : data.nFileSizeHigh).c_str(),
             D(data.nFileSizeLow == 0xccccccccu ? kPoison : data.nFileSizeLow).c_str());
    }
    RemoveTreeW(V(""));
}

// Rows run in order and share files. copy.new makes new.txt, copy.new_again meets it with
// failIfExists TRUE, and copy.replace overwrites it from the hidden source. ro.txt and ro2.txt are
// separate, so each read-only target starts fresh.
void CopyCases()
{
    RemoveTreeW(V(""));
    CreateDirectoryW(P("").c_str(), nullptr);
    // dir serves both as a copy target and as a copy source.
    CreateDirectoryW(P("dir").c_str(), nullptr);
    // Every file keeps the archive attribute, which Wine cannot take away.
    const DWORD archive = FILE_ATTRIBUTE_ARCHIVE;
    Make(P("src.txt"), "source");
    Make(P("hidden-src.txt"), "hidden source", FILE_ATTRIBUTE_HIDDEN | archive);
    Make(P("ro-src.txt"), "read-only source", FILE_ATTRIBUTE_READONLY | archive);
    Make(P("ro.txt"), "read-only target", FILE_ATTRIBUTE_READONLY | archive);
    Make(P("ro2.txt"), "read-only target", FILE_ATTRIBUTE_READONLY | archive);
    Make(P("hidden.txt"), "hidden target", FILE_ATTRIBUTE_HIDDEN | archive);
    Make(P("plain.txt"), "plain target");
    const struct {
        const char* name;
        Wide from;
        Wide to;
        BOOL failIfExists;
    } rows[] = {
        {"copy.new", P("src.txt"), P("new.txt"), TRUE},
        {"copy.new_again", P("src.txt"), P("new.txt"), TRUE},
        {"copy.replace", P("hidden-src.txt"), P("new.txt"), FALSE},
        {"copy.read_only_source", P("ro-src.txt"), P("ro-copy.txt"), TRUE},
        {"copy.onto_plain", P("src.txt"), P("plain.txt"), FALSE},
        {"copy.onto_read_only", P("src.txt"), P("ro.txt"), FALSE},
        {"copy.onto_read_only_failing", P("src.txt"), P("ro2.txt"), TRUE},
        {"copy.onto_hidden", P("src.txt"), P("hidden.txt"), FALSE},
        {"copy.onto_directory", P("src.txt"), P("dir"), FALSE},
        {"copy.onto_itself", P("src.txt"), W("C:\\PROBE\\C\\SRC.TXT"), FALSE},
        {"copy.directory", P("dir"), P("dir-copy"), TRUE},
        {"copy.missing", P("none.txt"), P("x.txt"), TRUE},
        {"copy.missing_parent", P("none\\none.txt"), P("x.txt"), TRUE},
        {"copy.target_missing_parent", P("src.txt"), P("none\\x.txt"), TRUE},
        {"copy.verbatim", V("src.txt"), V("dot."), TRUE},
    };
    for (const auto& row : rows) {
        SetLastError(kPoison);
        // Each line shows the target's attributes and content and the source's attributes.
        // Together they reveal whether the copy carried the source's attributes over and whether
        // it touched the source.
        Outcome result = Took(CopyFileW(row.from.c_str(), row.to.c_str(), row.failIfExists));
        Line(row.name, "ret=%d err=%s target=%s content=%s source=%s", result.result ? 1 : 0,
             Error(result.error).c_str(), AttrW(row.to).c_str(), Content(row.to).c_str(), AttrW(row.from).c_str());
    }
    // The source held open by a writer that shares nothing.
    HANDLE writer = CreateFileW(P("src.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    // src.txt is opened for writing with no sharing. The copy from it and the copy onto it then
    // meet a file the program holds. A failed open prints "not held" in the second case.
    SetLastError(kPoison);
    Outcome result = Took(CopyFileW(P("src.txt").c_str(), P("held-copy.txt").c_str(), TRUE));
    Line("copy.held_source", "ret=%d err=%s target=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         AttrW(P("held-copy.txt")).c_str());
    SetLastError(kPoison);
    result = Took(CopyFileW(P("plain.txt").c_str(), P("src.txt").c_str(), FALSE));
    Line("copy.onto_held", "ret=%d err=%s content=%s", result.result ? 1 : 0, Error(result.error).c_str(),
         writer != INVALID_HANDLE_VALUE ? "-" : "not held");
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    // The content is read only after the writer is closed. It shows whether the copy onto the held
    // file changed it.
    Line("copy.after_held", "%s", Content(P("src.txt")).c_str());
    RemoveTreeW(V(""));
    // AttrW of kDir after the removal shows whether anything is left.
    Line("copy.cleanup", "%s", AttrW(P("")).c_str());
}

}  // namespace probe
