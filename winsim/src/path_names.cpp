// The full and the long form of a path, A and W; the short one has a file of its own.
#include <string>
#include <vector>

#include "copy_out.h"
#include "file_paths.h"

using winsim::CopyOut;
using winsim::Current;
using winsim::FileNode;
using winsim::files::CallPath;
using winsim::files::Fault;
using winsim::files::FromWide;
using winsim::files::TakePath;

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// An A call's text is ANSI, a W call's UTF-16; the machine's is UTF-8.
std::string Text(LPCSTR ansi)
{
    return winsim::AnsiToUtf8(ansi);
}
std::string Text(const WCHAR* wide)
{
    return FromWide(wide);
}
std::string Out(const std::string& text, char)
{
    return winsim::Utf8ToAnsi(text);
}
std::u16string Out(const std::string& text, WCHAR)
{
    return winsim::Utf8ToUtf16(text);
}
std::string FaultText(LPCSTR ansi)
{
    return ansi;
}
std::string FaultText(const WCHAR* wide)
{
    return FromWide(wide);
}

// Made full as the system makes a path full, before anything is looked up: against the
// current directory, separators as single backslashes, "." and ".." resolved, and the
// last component without its trailing dots and spaces; a trailing backslash stays. The
// root ".." stops at is the drive ("C:\"), the share ("\\server\share\") or the device
// prefix ("\\?\", "\\.\"): these paths are made full too, only the other calls take
// "\\?\" as written. named: the path ends in a name (the file part).
bool FullForm(const std::string& text, std::string* full, bool* named)
{
    std::string root;
    std::string rest;
    if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && (text[2] == '.' || text[2] == '?') &&
        IsSeparator(text[3])) {
        root = std::string("\\\\") + text[2] + "\\";
        rest = text.substr(4);
    } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        size_t server = text.find_first_of("\\/", 2);
        size_t share = server == std::string::npos ? server : text.find_first_of("\\/", server + 1);
        root = "\\\\" + text.substr(2, server == std::string::npos ? server : server - 2);
        if (server != std::string::npos)
            root += "\\" + text.substr(server + 1, share == std::string::npos ? share : share - server - 1);
        root += "\\";
        rest = share == std::string::npos ? "" : text.substr(share + 1);
    } else {
        std::string absolute = Current().files.Absolute(text);
        winsim::SplitPath split = winsim::FileSystem::Split(absolute);
        if (!split.valid)
            return false;
        root = std::string(1, split.driveAsWritten) + ":\\";
        rest = absolute.substr(2);
    }
    // The components below the root, resolved by the rules a drive's are resolved by.
    winsim::SplitPath below = winsim::FileSystem::Split("C:\\" + rest);
    *full = root;
    for (size_t i = 0; i < below.parts.size(); i++)
        *full += (i ? "\\" : "") + below.parts[i];
    if (!below.parts.empty() && below.trailingSeparator)
        *full += "\\";
    *named = !below.parts.empty() && !below.trailingSeparator;
    return true;
}

template <typename Char>
DWORD FullPathName(const char* call, const Char* path, DWORD size, Char* buffer, Char** filePart)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (DWORD code = Current().TakeFault(call, FaultText(path))) {
        SetLastError(code);
        return 0;
    }
    std::string full;
    bool named = false;
    if (!FullForm(Text(path), &full, &named)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    auto out = Out(full, Char());
    DWORD result = CopyOut(out, buffer, size);
    if (filePart && result == out.size())
        *filePart = named ? buffer + out.find_last_of('\\') + 1 : nullptr;
    return result;
}

// Each component that is written in the 8.3 form is looked up and replaced by the name
// the entry has (an alias by its long name, another case by the stored one); a long
// name stays as written, as do "." and "..". Every component must exist. The prefix
// ("\\?\", "\\.\") and the drive letter stay as written.
bool LongForm(const CallPath& path, std::string* result)
{
    winsim::Machine& m = Current();
    std::string prefix;
    std::vector<std::string> tokens;
    bool trailing = path.split.trailingSeparator;
    if (path.verbatim) {
        prefix = "\\\\?\\";
        tokens = path.split.parts;
    } else {
        std::string text = path.written;
        if (text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1])) {
            prefix = std::string("\\\\") + text[2] + "\\";
            text = text.substr(4);
        }
        text = m.files.Absolute(text);
        size_t start = 2;
        for (size_t i = 2; i <= text.size(); i++) {
            if (i < text.size() && !IsSeparator(text[i]))
                continue;
            if (i > start)
                tokens.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        trailing = !tokens.empty() && IsSeparator(text.back());
    }
    winsim::SplitPath at;
    at.valid = true;
    at.drive = path.split.drive;
    at.driveAsWritten = path.split.driveAsWritten;
    if (!m.files.Find(at)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *result = prefix + at.driveAsWritten + ":";
    for (size_t i = 0; i < tokens.size(); i++) {
        const std::string& token = tokens[i];
        if (!path.verbatim && (token == "." || token == "..")) {
            if (token == ".." && !at.parts.empty())
                at.parts.pop_back();
            *result += "\\" + token;
            continue;
        }
        std::string name = token;
        if (!path.verbatim && i + 1 == tokens.size()) {
            while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                name.pop_back();
        }
        at.parts.push_back(name);
        FileNode* node = m.files.Find(at);
        if (!node) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        bool alias = !node->shortName.empty() && winsim::UpperName(node->shortName) == winsim::UpperName(name);
        *result += "\\" + (alias || winsim::files::IsShortName(name) ? node->name : token);
        at.parts.back() = node->name;
    }
    if (tokens.empty() || trailing)
        *result += "\\";
    return true;
}

template <typename Char>
DWORD LongPathName(const char* call, const Char* shortPath, Char* longPath, DWORD size)
{
    if (!shortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CallPath path;
    if (!TakePath(shortPath, &path) || Fault(call, path))
        return 0;
    std::string result;
    if (!LongForm(path, &result))
        return 0;
    return CopyOut(Out(result, Char()), longPath, size);
}

}  // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    return FullPathName("GetFullPathNameA", path, size, buffer, filePart);
}

DWORD WINAPI GetFullPathNameW(const WCHAR* path, DWORD size, WCHAR* buffer, WCHAR** filePart)
{
    return FullPathName("GetFullPathNameW", path, size, buffer, filePart);
}

DWORD WINAPI GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size)
{
    return LongPathName("GetLongPathNameA", shortPath, longPath, size);
}

DWORD WINAPI GetLongPathNameW(const WCHAR* shortPath, WCHAR* longPath, DWORD size)
{
    return LongPathName("GetLongPathNameW", shortPath, longPath, size);
}
