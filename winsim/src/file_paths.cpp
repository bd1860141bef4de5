// The rules every file call reads its path by, A and W alike.
#include "file_paths.h"

#include <cctype>
#include <cstring>

namespace winsim::files {

namespace {

// The longest path a counted string holds, with its NUL: the limit of "\\?\" paths.
const size_t kMaxUnits = 32767;
// A directory is made only where an 8.3 name ("\XXXXXXXX.XXX") still fits below MAX_PATH.
const size_t kMaxNewDirectory = MAX_PATH - 12;

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsDrive(const std::string& text)
{
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text.size() == 2 || IsSeparator(text[2]));
}

// "D:" or "D:x": relative to drive D's own directory.
bool IsDriveRelative(const std::string& text)
{
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text.size() == 2 || !IsSeparator(text[2]));
}

size_t Units(const std::string& utf8)
{
    return Utf8ToUtf16(utf8).size();
}

// The length of the full form "C:\dir\name", in UTF-16 units.
size_t FullUnits(const SplitPath& split)
{
    size_t length = 2;
    for (const std::string& part : split.parts)
        length += 1 + Units(part);
    if (split.parts.empty() || split.trailingSeparator)
        length++;
    return length;
}

// The room a current directory takes: its full form, a backslash after it and the NUL.
size_t CurrentDirectoryUnits(const SplitPath& split)
{
    size_t length = 3;  // "C:\"
    for (const std::string& part : split.parts)
        length += Units(part) + 1;
    return length + 1;
}

// A path resolved as the system resolves it: against the current directory, "/" as "\",
// "." and "..", trailing dots and spaces. limited: its full form must fit MAX_PATH.
bool TakeResolved(const std::string& text, Use use, bool limited, CallPath* path)
{
    std::string directory = text;
    if (use == Use::Pattern) {
        // Without a separator the pattern lies in the directory the path rules give the
        // rest: "*" in the current directory, "D:*" in drive D's own.
        size_t slash = text.find_last_of("\\/");
        size_t start = slash != std::string::npos ? slash + 1 : IsDriveRelative(text) ? 2 : 0;
        path->mask = text.substr(start);
        directory = start ? text.substr(0, start) : ".";
    }
    // Relative and drive-relative paths ("x", "\\x", "C:", "D:x") are made full here, once for every call.
    path->split = FileSystem::Split(Current().files.Absolute(directory));
    // Only a listing takes wildcards; every other call refuses them as an invalid name.
    if (!path->split.valid || (use != Use::Pattern && text.find_first_of("*?\"<>|") != std::string::npos))
        return Fail(ERROR_INVALID_NAME);
    size_t length = FullUnits(path->split) + Units(path->mask);
    if (use == Use::CurrentDirectory && CurrentDirectoryUnits(path->split) > MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    // The system turns the path into its NT form in a MAX_PATH buffer; one that does not
    // fit is reported as a path not found.
    if (limited && length >= MAX_PATH)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (limited && use == Use::NewDirectory && length > kMaxNewDirectory)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

// After "\\?\": nothing is resolved, and "/" is no separator.
bool TakeVerbatim(const std::string& text, Use use, CallPath* path)
{
    path->verbatim = true;
    std::string upper = Upper(text.substr(0, 4));
    if (upper == "UNC\\")
        return Fail(ERROR_BAD_NETPATH);
    std::string directory = text;
    if (use == Use::Pattern) {
        size_t slash = text.rfind('\\');
        if (slash == std::string::npos)
            return Fail(ERROR_PATH_NOT_FOUND);
        path->mask = text.substr(slash + 1);
        directory = text.substr(0, slash + 1);
    }
    DWORD error = 0;
    path->split = SplitVerbatim(directory, &error);
    if (!path->split.valid)
        return Fail(error);
    if (use == Use::CurrentDirectory && CurrentDirectoryUnits(path->split) > MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

bool Take(const std::string& text, bool ansi, Use use, CallPath* path)
{
    path->written = text;
    if (text.compare(0, 4, "\\\\?\\") == 0)
        return TakeVerbatim(text.substr(4), use, path);
    // "\\.\" (or "\\?\" written with a slash): a device path, resolved as a plain one is.
    if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == '.' || text[2] == '?') &&
        IsSeparator(text[3])) {
        if (!IsDrive(text.substr(4)))
            return Fail(ERROR_FILE_NOT_FOUND);
        return TakeResolved(text.substr(4), use, ansi, path);
    }
    // "\\server\share": this machine has no network.
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
        return Fail(ERROR_BAD_NETPATH);
    return TakeResolved(text, use, true, path);
}

}  // namespace

bool TakePath(LPCSTR ansi, CallPath* path, Use use)
{
    if (!ansi || !*ansi)
        return Fail(ERROR_PATH_NOT_FOUND);
    // The A calls convert the path into a buffer of MAX_PATH units first.
    if (strlen(ansi) >= MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    path->fault = ansi;
    return Take(AnsiToUtf8(ansi), true, use, path);
}

bool TakePath(const WCHAR* wide, CallPath* path, Use use)
{
    size_t units = 0;
    std::string text = FromWide(wide, &units);
    if (!wide || units == 0)
        return Fail(ERROR_PATH_NOT_FOUND);
    // Longer than a counted string holds, whatever the prefix.
    if (units >= kMaxUnits)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    path->fault = text;
    return Take(text, false, use, path);
}

SplitPath SplitVerbatim(const std::string& path, DWORD* error)
{
    SplitPath split;
    *error = ERROR_FILE_NOT_FOUND;
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path.size() > 2 && path[2] != '\\'))
        return split;
    *error = ERROR_INVALID_NAME;
    split.driveAsWritten = path[0];
    split.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (path.size() <= 3) {
        split.valid = true;  // the drive's root
        return split;
    }
    std::string rest = path.substr(3);
    if (rest.back() == '\\') {
        split.trailingSeparator = true;
        rest.pop_back();
    }
    size_t start = 0;
    for (;;) {
        size_t end = rest.find('\\', start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The file system refuses what the path rules would have resolved or dropped.
        if (part.empty() || part == "." || part == "..")
            return split;
        for (char c : part) {
            if (static_cast<unsigned char>(c) < 0x20 || strchr("<>:\"/|?*", c))
                return split;
        }
        split.parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    split.valid = true;
    return split;
}

std::string NtPath(const CallPath& path)
{
    std::string result = std::string("\\??\\") + path.split.driveAsWritten + ":";
    for (const std::string& part : path.split.parts)
        result += "\\" + part;
    if (path.split.parts.empty())
        result += "\\";
    return result;
}

FileNode* Resolve(const CallPath& path, FileNode** parent)
{
    Machine& m = Current();
    std::string leaf;
    FileNode* dir = m.files.FindParent(path.split, &leaf);
    if (parent)
        *parent = dir;
    if (FileNode* node = m.files.Find(path.split))
        return node;
    SetLastError(dir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return nullptr;
}

bool Fault(const char* call, const CallPath& path)
{
    if (DWORD code = Current().TakeFault(call, path.fault))
        return !Fail(code);
    return false;
}

std::string FromWide(const WCHAR* wide, size_t* units)
{
    size_t length = 0;
    while (wide && wide[length])
        length++;
    if (units)
        *units = length;
    return Utf16ToUtf8(wide ? wide : u"", length);
}

}  // namespace winsim::files
