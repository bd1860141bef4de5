// Files under C:\probe: listings, deletions, attributes, path lengths and deletions
// scheduled for the restart.
#include "probe.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace probe {
namespace {

// Registry path, under HKEY_LOCAL_MACHINE, of the key that holds the restart rename list read by
// PendingBytes and PendingSetAside.
const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Creates or truncates path in text mode and writes content. Returns false only when fopen fails,
// for example because the parent is missing.
bool MakeFile(const std::string& path, const char* content = "x")
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    fputs(content, file);
    fclose(file);
    return true;
}

// Returns the attributes as Hex text, or "missing(N)" with the last error when the lookup fails;
// error 2, for instance, gives "missing(2)". The 32-byte buffer fits any 32-bit number.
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
    // Lists every entry under path. A failed FindFirstFileA, when path is missing or not a
    // directory, skips straight to removing path itself.
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            // Skipping the dot entries keeps the recursion from climbing back into path or its
            // parent.
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            // Attributes are reset before removal so that read-only files and directories left by
            // earlier cases do not block deletion.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    // path is removed after its contents. Failures are ignored here, and the cleanup line reports
    // what is left.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

// Result of one find run: the first handle and error, names and attributes in the order the host
// returned them, and the error that ended enumeration.
struct Listing {
    // Kept only for comparison with INVALID_HANDLE_VALUE; List has already closed the handle by
    // the time it returns.
    HANDLE first = INVALID_HANDLE_VALUE;
    unsigned firstError = 0;
    std::vector<std::string> names;
    std::vector<DWORD> attributes;
    unsigned endError = 0;
    bool poisonKept = true;  // a failed call left the find data alone
};

// Runs FindFirstFileA then FindNextFileA on pattern and records each entry. When the first call
// fails, firstError and poisonKept describe that call and no names are recorded.
Listing List(const std::string& pattern)
{
    Listing listing;
    WIN32_FIND_DATAA data;
    // Filling data with kFill before each call lets poisonKept tell, from the first name byte,
    // whether a failed call wrote into it.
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
        // Refilled and re-poisoned after each entry, so endError and poisonKept describe only the
        // FindNextFileA call that ended the loop.
        memset(&data, kFill, sizeof data);
        SetLastError(kPoison);
    } while (FindNextFileA(find, &data));
    listing.endError = Err();
    listing.poisonKept = static_cast<BYTE>(data.cFileName[0]) == kFill;
    FindClose(find);
    return listing;
}

// ASCII-only upper-casing: bytes outside a to z are left as they are.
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
    // Insertion sort on upper-cased names, which keeps equal names in their found order. Bytes are
    // compared, so "_under" lands after "ZED.TXT" because '_' is above 'Z'. For example,
    // ["b.txt","A.dat"] gives "A.dat,b.txt".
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

// Logs either the first call's failure, with its error and whether the find data was written, or
// the sorted names with the error that ended the listing.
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

// An error still equal to kPoison is printed as "untouched". after is the state text the caller
// gathered after the call, usually Attr of a path.
void BoolCase(const char* name, Outcome outcome, const std::string& after)
{
    BOOL result = outcome.result;
    unsigned error = outcome.error;
    Line(name, "ret=%d err=%s then=%s", result ? 1 : 0, error == kPoison ? "untouched" : std::to_string(error).c_str(),
         after.c_str());
}

// Every probe path lies under this root, which FileSetup recreates and FileCleanup removes.
const std::string kRoot = "C:\\probe";

// Joins rest under kRoot. For example, P("find\\b.txt") gives C:\probe\find\b.txt.
std::string P(const char* rest)
{
    return kRoot + "\\" + rest;
}

// Reads the restart rename value into a 4096-byte buffer prefilled with kFill, then logs its type,
// size and escaped bytes. Returns "no key", or "rc=" with the registry code, when opening or
// reading fails.
std::string PendingBytes()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return "no key";
    std::vector<BYTE> data(4096, kFill);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = kPoison;
    LSTATUS code = RegQueryValueExA(key, kPendingValue, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (code != ERROR_SUCCESS)
        return "rc=" + std::to_string(code);
    return "type=" + D(type) + " size=" + D(size) + " data=" + Escape(data.data(), size);
}

}  // namespace

void FileSetup()
{
    // Clears leftovers from an earlier run so that the first create meets no existing directory.
    RemoveTree(kRoot);
    SetLastError(kPoison);
    Outcome made = Took(CreateDirectoryA(kRoot.c_str(), nullptr));
    BoolCase("file.setup.create_root", made, Attr(kRoot));
    SetLastError(kPoison);
    // A second create of the same root, logged with the error it sets.
    made = Took(CreateDirectoryA(kRoot.c_str(), nullptr));
    BoolCase("file.setup.create_root_again", made, Attr(kRoot));
    SetLastError(kPoison);
    // The parent "no" does not exist. The then= value checks whether that parent got created.
    made = Took(CreateDirectoryA(P("no\\such").c_str(), nullptr));
    BoolCase("file.setup.create_missing_parent", made, Attr(P("no")));
}

void FindCases()
{
    // Fixture with mixed-case names, names with several dots or a trailing dot, a name with no
    // extension and a subdirectory, plus an empty directory for the empty-listing cases.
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
        // A fresh listing of the same pattern that reports raw attributes for one file, one
        // directory and the parent entry.
        Listing listing = List(P("find\\*"));
        for (size_t i = 0; i < listing.names.size(); i++) {
            if (listing.names[i] == "b.txt" || listing.names[i] == "Sub" || listing.names[i] == "..")
                attrs += listing.names[i] + "=" + Hex(listing.attributes[i]) + " ";
        }
        Line("file.find.attributes", "%s", attrs.c_str());
    }
    // Each pattern case logs names through SortedNames, so only which names match is compared, not
    // their order.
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
    // A directory named with no wildcard, then the same with a trailing backslash, then a file
    // used as if it were a directory.
    FindCase("file.find.dir_itself", P("empty"));
    FindCase("file.find.trailing_backslash", P("empty\\"));
    FindCase("file.find.file_as_dir", P("find\\b.txt\\*"));
    {
        // Lists the drive root. found= reports whether the listing started, and dots= whether any
        // dot entry came back.
        Listing root = List("C:\\*");
        bool dots = false;
        for (const std::string& name : root.names)
            dots = dots || name == "." || name == "..";
        Line("file.find.root_has_dots", "found=%d dots=%d", root.first != INVALID_HANDLE_VALUE ? 1 : 0, dots ? 1 : 0);
    }
    {
        WIN32_FIND_DATAA data;
        // The pattern matches one file, so the next call is already past the end. data is refilled
        // after FindFirstFileA so that only writes by FindNextFileA show.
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
    // One file per row that needs its own target, including one name with a non-ASCII byte.
    const char* names[] = {"plain.txt", "ro.txt", "slash.txt", "dots.txt", "space.txt", "wild.txt", "caf\xe9.txt"};
    for (const char* name : names)
        MakeFile(P("del\\") + name);
    CreateDirectoryA(P("del\\dir").c_str(), nullptr);
    // Archive kept, so that the line shows the refusal and not how each side reports that bit.
    SetFileAttributesA(P("del\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    // name is the log key, path the argument under kRoot, and check the path whose attributes
    // after the call go into then=. Rows run in order, so "again" sees plain.txt already gone, and
    // the wildcard rows run before dot_dot looks at wild.txt.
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
    // An empty path, with nothing to check afterwards.
    Outcome result = Took(DeleteFileA(""));
    BoolCase("file.delete.empty_path", result, "-");
    SetLastError(kPoison);
    // A literal path whose ".." segment leads back into del. then= shows whether wild.txt is still
    // there.
    result = Took(DeleteFileA("C:\\probe\\del\\..\\del\\wild.txt"));
    BoolCase("file.delete.dot_dot", result, Attr(P("del\\wild.txt")));
}

void RemoveDirectoryCases()
{
    // The dirs each serve one row. full gets a file so that it is not empty, and file.txt is a
    // plain file used where a directory is expected.
    CreateDirectoryA(P("rd").c_str(), nullptr);
    const char* dirs[] = {"empty", "full", "ro", "slash", "dots", "wild", "attr"};
    for (const char* dir : dirs)
        CreateDirectoryA((P("rd\\") + dir).c_str(), nullptr);
    MakeFile(P("rd\\full\\f.txt"));
    MakeFile(P("rd\\file.txt"));
    SetLastError(kPoison);
    // Sets the read-only bit on rd\ro and logs the result, because the read_only row depends on
    // it.
    Outcome set = Took(SetFileAttributesA(P("rd\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
    BoolCase("file.rmdir.set_read_only", set, Attr(P("rd\\ro")));

    // Same columns as the delete rows. "again" follows "empty" and so targets a directory the
    // previous row tried to remove.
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
    // Attributes a freshly made file and directory start with, before any row changes them.
    Line("file.attr.new_file", "%s", Attr(P("attr\\f.txt")).c_str());
    Line("file.attr.new_dir", "%s", Attr(P("attr\\dir")).c_str());

    // Rows run in order on the same file or directory, and each call replaces the whole attribute
    // set, so each then= shows the state right after that row. file_archive_again follows
    // file_directory_bit to show whether the file still takes a plain value.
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
    // base is 13 characters, so 259 - 13 = 246 'n' characters make a 259-character path; 247 and
    // 248 make the 260 and 261 cases.
    std::string base = P("len\\");
    std::string path259 = base + std::string(259 - base.size(), 'n');
    std::string path260 = base + std::string(260 - base.size(), 'n');
    std::string path261 = base + std::string(261 - base.size(), 'n');
    // Only the 259-character path is created. The longer ones never exist, so their lines show how
    // each call treats the length itself.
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
    // Deleted last so that the earlier cases still see the file. then= shows whether it is gone.
    Outcome deleted = Took(DeleteFileA(path259.c_str()));
    BoolCase("file.length.delete_259", deleted, Attr(path259));
}

void PendingCases()
{
    // Sets any existing rename list aside for this scope, so PendingBytes sees only the entries
    // added here. The saved list is restored when pending is destroyed at the end of the function.
    PendingSetAside pending;
    CreateDirectoryA(P("mv").c_str(), nullptr);
    MakeFile(P("mv\\a.txt"));
    MakeFile(P("mv\\b.txt"));
    // A null to requests deletion at restart. Paths are absolute literals, one with a lower-case
    // drive letter, since the recorded text appears in the bytes line. then= shows whether the
    // source is still in place after each delayed request.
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
}

void FileCleanup()
{
    // Removes the whole root. The line shows Attr of the root afterwards, so "missing(...)" means
    // the removal succeeded.
    RemoveTree(kRoot);
    Line("cleanup.files", "%s", Attr(kRoot).c_str());
}

const char kPendingValue[] = "PendingFileRenameOperations";

PendingSetAside::PendingSetAside()
{
    // Opens the session manager key with full access into session_, which the destructor uses and
    // closes.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &session_);
    std::vector<BYTE> saved(65536);
    DWORD savedSize = static_cast<DWORD>(saved.size());
    // Copies up to 65536 bytes of the current rename value with its type. hadValue_ is true only
    // when this read succeeds, and only then is the copy restored.
    hadValue_ = RegQueryValueExA(session_, kPendingValue, nullptr, &savedType_, saved.data(), &savedSize) ==
                ERROR_SUCCESS;
    if (hadValue_)
        saved_.assign(reinterpret_cast<const char*>(saved.data()), savedSize);
    // Deleted whether or not it was read, so the probe starts from an empty list.
    RegDeleteValueA(session_, kPendingValue);
}

PendingSetAside::~PendingSetAside()
{
    // Removes whatever the probe added before writing back the saved bytes with their original
    // type.
    RegDeleteValueA(session_, kPendingValue);
    if (hadValue_)
        RegSetValueExA(session_, kPendingValue, 0, savedType_, reinterpret_cast<const BYTE*>(saved_.data()),
                       static_cast<DWORD>(saved_.size()));
    RegCloseKey(session_);
}

}  // namespace probe
