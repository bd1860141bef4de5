#include "platform/full_path.h"

#include <cstring>
#include <vector>

#include "platform/system_library.h"
#include "platform/win32.h"

namespace {

const char kCallPrefix[] = "\\\\?\\";    // \\?\ : handed on as written
const char kDevicePrefix[] = "\\\\.\\";  // \\.\ : resolved like a plain path
const char kUncCallPrefix[] = "\\\\?\\UNC\\";

bool Begins(const NameText& path, const char* prefix)
{
    size_t length = strlen(prefix);
    if (path.size() < length)
        return false;
    for (size_t i = 0; i < length; i++) {
        WCHAR c = path[i];
        WCHAR wanted = static_cast<unsigned char>(prefix[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<WCHAR>(c - 'a' + 'A');
        if (c != wanted)
            return false;
    }
    return true;
}

// GetFullPathNameW, whatever the length; empty when it fails.
NameText FullPathName(const NameText& path)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), NULL);
        if (length == 0)
            return NameText();
        if (length < buffer.size())
            return NameText(buffer.data(), length);
        buffer.assign(length, 0);
    }
}

// GetLongPathNameW of a call path, whatever the length; false when it fails.
bool LongPathName(decltype(&GetLongPathNameW) getLongPathName, const NameText& callPath, NameText* result)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        DWORD length = getLongPathName(callPath.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            *result = NameText(buffer.data(), length);
            return true;
        }
        buffer.assign(length, 0);
    }
}

// The system ignores trailing dots and spaces of a name, so "C:\WINDOWS." is the
// Windows directory; they are dropped from every component but "." and "..".
void StripTrailingDotsAndSpaces(NameText* path)
{
    NameText out;
    size_t start = 0;
    for (size_t i = 0; i <= path->size(); i++) {
        if (i < path->size() && (*path)[i] != '\\')
            continue;
        NameText component = path->substr(start, i - start);
        bool dots = component == WidenName(".") || component == WidenName("..");
        if (start > 0 && !dots) {
            while (!component.empty() && (component.back() == '.' || component.back() == ' '))
                component.pop_back();
        }
        out += component;
        if (i < path->size())
            out += '\\';
        start = i + 1;
    }
    *path = out;
}

// The index where the path's root ends ("C:\" or "\\server\share\"), 0 when it has none.
size_t RootLength(const NameText& path)
{
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        size_t server = path.find('\\', 2);
        if (server == NameText::npos)
            return 0;
        size_t share = path.find('\\', server + 1);
        return share == NameText::npos ? path.size() : share + 1;
    }
    return 0;
}

// A plain full path with "\\?\" before it, taken as it stands.
NameText Prefixed(const NameText& full)
{
    if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\')
        return WidenName(kUncCallPrefix) + full.substr(2);
    return WidenName(kCallPrefix) + full;
}

// The long form of the longest part of a plain full path that exists, the rest as given.
bool LongForm(const NameText& full, NameText* result, bool mustExist)
{
    // Loaded at run time: Windows NT 4 lacks it, and there the full form is all there is.
    SystemLibrary kernel32("KERNEL32.DLL");
    auto getLongPathName = kernel32.EntryPoint<decltype(&GetLongPathNameW)>("GetLongPathNameW");
    if (!getLongPathName) {
        *result = full;
        return true;
    }
    NameText tail;
    NameText head = full;
    size_t root = RootLength(full);
    for (;;) {
        NameText resolved;
        if (LongPathName(getLongPathName, Prefixed(head), &resolved)) {
            *result = PlainPath(resolved) + tail;
            return true;
        }
        if (mustExist)
            return false;
        size_t separator = head.find_last_of('\\');
        if (separator == NameText::npos || separator + 1 <= root) {
            *result = full;
            return true;
        }
        tail = head.substr(separator) + tail;
        head.resize(separator);
    }
}

}  // namespace

NameText CallPath(const NameText& path)
{
    if (Begins(path, kCallPrefix))
        return path;
    NameText full = FullPathName(path);
    if (full.empty())
        return path;
    // "C:\dir\" names what "C:\dir" does; past "\\?\" a doubled backslash would not.
    full = PlainPath(full);
    size_t root = RootLength(full);
    while (full.size() > root && root > 0 && full.back() == '\\')
        full.pop_back();
    return Prefixed(full);
}

NameText JoinPath(const NameText& directory, const NameText& name)
{
    if (!directory.empty() && directory.back() == '\\')
        return directory + name;
    return directory + WidenName("\\") + name;
}

NameText PlainPath(const NameText& path)
{
    if (Begins(path, kUncCallPrefix))
        return WidenName("\\\\") + path.substr(8);
    if (Begins(path, kCallPrefix) || Begins(path, kDevicePrefix))
        return path.substr(4);
    return path;
}

bool MakeFullLongPath(const NameText& path, NameText* result, bool mustExist)
{
    NameText full;
    if (Begins(path, kCallPrefix)) {
        // Written to be taken as it stands: nothing in it is the system's to drop.
        full = PlainPath(path);
    } else {
        full = FullPathName(Begins(path, kDevicePrefix) ? path.substr(4) : path);
        if (full.empty())
            return false;
        full = PlainPath(full);
        StripTrailingDotsAndSpaces(&full);
    }
    if (RootLength(full) == 0)
        return false;
    if (!LongForm(full, result, mustExist))
        return false;
    // "C:\dir\" and "C:\dir" name the same directory; a drive root keeps its backslash.
    size_t root = RootLength(*result);
    while (result->size() > root && result->back() == '\\')
        result->pop_back();
    return true;
}

NameText NormalPath(const NameText& path)
{
    NameText normal;
    if (!MakeFullLongPath(path, &normal, false))
        return NameText();
    UpperCasePath(&normal);
    return normal;
}

void UpperCasePath(NameText* path)
{
    if (!path->empty())
        CharUpperBuffW(&(*path)[0], static_cast<DWORD>(path->size()));
}

NameText UpperCased(NameText path)
{
    UpperCasePath(&path);
    return path;
}

bool IsSameOrBelow(const NameText& path, const NameText& folder)
{
    // An empty folder is no folder: it would hold every path.
    size_t length = folder.size();
    if (length == 0 || path.compare(0, length, folder) != 0)
        return false;
    return path.size() == length || path[length] == '\\' || folder[length - 1] == '\\';
}

bool StartsAtDriveRoot(const NameText& path)
{
    WCHAR letter = path.empty() ? 0 : path[0];
    bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    return isLetter && path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

NameText FormatFolderPath(const char* format, const NameText& folder)
{
    const char* at = strstr(format, "%s");
    std::string before = at ? std::string(format, static_cast<size_t>(at - format)) : format;
    std::string after = at ? at + 2 : "";
    NameText first = WidenName(before.c_str());
    NameText rest = WidenName(after.c_str());
    // A part that could not be widened would leave the folder itself, or its drive's root.
    if (folder.empty() || first.size() < (before.empty() ? 0u : 1u) || rest.size() < (after.empty() ? 0u : 1u))
        return NameText();
    return at ? first + folder + rest : first;
}
