// Listing a directory: FindFirstFile and FindNextFile, A and W, with the DOS wildcards.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file_paths.h"

using winsim::Current;
using winsim::FileNode;
using winsim::files::CallPath;
using winsim::files::Fault;
using winsim::files::TakePath;
using winsim::files::Use;

namespace {

// The listing's own wildcards: "*" followed by "." stops before the name's last
// dot, and a "." before a wildcard or at the end also matches the end of a name
// without an extension. So "*.*" matches every name and "*." those without a dot.
const char kDosStar = '\x01';
const char kDosDot = '\x02';

// Each '*' directly before a '.' becomes kDosStar. Each '.' before '*', '?' or the end becomes
// kDosDot. So "*.*" becomes kDosStar, kDosDot, '*', and "*." becomes kDosStar, kDosDot.
std::string DosMask(const std::string& mask)
{
    std::string out = mask;
    for (size_t i = 0; i < out.size(); i++) {
        char next = i + 1 < out.size() ? out[i + 1] : '\0';
        if (out[i] == '*' && next == '.')
            out[i] = kDosStar;
        else if (out[i] == '.' && (next == '*' || next == '?' || next == '\0'))
            out[i] = kDosDot;
    }
    return out;
}

// This returns the byte length of the UTF-8 character at at, counting the 10xxxxxx continuation
// bytes after it and stopping at the end of text. That lets '?' and '*' step over a whole
// character.
size_t CharLength(const std::string& text, size_t at)
{
    size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        length++;
    return length;
}

// Both texts upper-cased UTF-8; the mask through DosMask.
bool MaskMatch(const std::string& mask, size_t p, const std::string& name, size_t n)
{
    // Matching is recursive and backtracks. A '*' first tries matching nothing, then consumes one
    // character and tries again.
    if (p == mask.size())
        return n == name.size();
    char c = mask[p];
    bool end = n == name.size();
    if (c == '*')
        return MaskMatch(mask, p + 1, name, n) || (!end && MaskMatch(mask, p, name, n + CharLength(name, n)));
    if (c == kDosStar) {
        if (MaskMatch(mask, p + 1, name, n))
            return true;
        // kDosStar may not consume the name's last dot. So for "*." on "A.TXT", the star stops
        // before ".TXT", kDosDot takes the dot, and the match fails on "TXT". On "README", the
        // star takes everything and kDosDot matches the end.
        bool lastDot = !end && name[n] == '.' && name.find('.', n + 1) == std::string::npos;
        return !end && !lastDot && MaskMatch(mask, p, name, n + CharLength(name, n));
    }
    if (c == kDosDot)
        return end ? MaskMatch(mask, p + 1, name, n) : name[n] == '.' && MaskMatch(mask, p + 1, name, n + 1);
    if (end)
        return false;
    if (c == '?')
        return MaskMatch(mask, p + 1, name, n + CharLength(name, n));
    // The literal bytes are compared directly. Both sides were upper-cased, so the match ignores
    // case.
    return c == name[n] && MaskMatch(mask, p + 1, name, n + 1);
}

bool WildcardMatch(const std::string& mask, const std::string& name)
{
    // An empty mask matches nothing, not even "." or "..".
    if (mask.empty())
        return false;
    return MaskMatch(DosMask(winsim::UpperName(mask)), 0, winsim::UpperName(name), 0);
}

winsim::FoundEntry Found(const FileNode& node)
{
    // The size is cast to DWORD, so only its low 32 bits are kept.
    return winsim::FoundEntry{node.name, node.shortName, node.attributes, static_cast<DWORD>(node.content.size())};
}

// The A listing reports names in the ANSI code page, through its best-fit mapping; the
// W listing as they are stored.
void Deliver(const winsim::FoundEntry& entry, LPWIN32_FIND_DATAA data)
{
    // Zeroing leaves the times and nFileSizeHigh at 0 and makes sure the wide copies below end in
    // a terminator. snprintf truncates to each buffer and always terminates it. The short name is
    // copied as stored, with no ANSI mapping.
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = entry.attributes;
    data->nFileSizeLow = entry.size;
    snprintf(data->cFileName, sizeof data->cFileName, "%s", winsim::Utf8ToAnsi(entry.name).c_str());
    snprintf(data->cAlternateFileName, sizeof data->cAlternateFileName, "%s", entry.shortName.c_str());
}

void Deliver(const winsim::FoundEntry& entry, LPWIN32_FIND_DATAW data)
{
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = entry.attributes;
    data->nFileSizeLow = entry.size;
    // The names are cut to MAX_PATH-1 and 13 UTF-16 units, one less than each buffer, so the zero
    // left by memset ends the string.
    std::u16string name = winsim::Utf8ToUtf16(entry.name).substr(0, MAX_PATH - 1);
    std::u16string shortName = winsim::Utf8ToUtf16(entry.shortName).substr(0, 13);
    std::copy(name.begin(), name.end(), data->cFileName);
    std::copy(shortName.begin(), shortName.end(), data->cAlternateFileName);
}

template <typename Char, typename Data>
HANDLE FindFirst(const char* call, const Char* pattern, Data* data)
{
    winsim::Machine& m = Current();
    CallPath path;
    // When TakePath fails or Fault reports, the call returns INVALID_HANDLE_VALUE with no further
    // error set here. path.split names the directory, and path.mask is matched against names in
    // it.
    if (!TakePath(pattern, &path, Use::Pattern) || Fault(call, path))
        return INVALID_HANDLE_VALUE;
    FileNode* dir = m.files.Find(path.split);
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Links are directory nodes, so they pass this check. Follow then turns a link to a missing
    // target into ERROR_PATH_NOT_FOUND.
    if (!dir->directory) {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    // Listing a link lists what it leads to.
    dir = m.files.Follow(dir);
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    winsim::Handle handle{winsim::Handle::FindSearch, nullptr, {}, 0};
    // A drive's root has no "." and ".." entries; every other directory lists them first.
    if (!path.split.parts.empty()) {
        for (const char* dot : {".", ".."}) {
            if (WildcardMatch(path.mask, dot))
                handle.entries.push_back(winsim::FoundEntry{dot, "", FILE_ATTRIBUTE_DIRECTORY, 0});
        }
    }
    // Every match is copied into the handle now. Later changes to the tree are not seen by
    // FindNext on this handle.
    for (const auto& entry : dir->children) {
        if (WildcardMatch(path.mask, entry.second->name))
            handle.entries.push_back(Found(*entry.second));
    }
    if (handle.entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Deliver(handle.entries[0], data);
    // The first entry goes out with this call, so FindNext starts at index 1.
    handle.next = 1;
    return reinterpret_cast<HANDLE>(m.AddHandle(handle));
}

template <typename Data>
BOOL FindNext(const char* call, HANDLE find, Data* data)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(find));
    if (!handle || handle->kind != winsim::Handle::FindSearch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is checked before the fault hook, so a bad handle always reports
    // ERROR_INVALID_HANDLE. A nonzero code from TakeFault becomes the last error, and the position
    // does not advance.
    if (DWORD code = m.TakeFault(call, "")) {
        SetLastError(code);
        return FALSE;
    }
    // Once every entry is used, each later call keeps failing with ERROR_NO_MORE_FILES, because
    // next stays at the end.
    if (handle->next >= handle->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Deliver(handle->entries[handle->next++], data);
    return TRUE;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    return FindFirst("FindFirstFileA", pattern, data);
}

HANDLE WINAPI FindFirstFileW(const WCHAR* pattern, LPWIN32_FIND_DATAW data)
{
    return FindFirst("FindFirstFileW", pattern, data);
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    return FindNext("FindNextFileA", find, data);
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    return FindNext("FindNextFileW", find, data);
}

BOOL WINAPI FindClose(HANDLE find)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(find));
    // Only search handles are accepted here. Any other kind of handle is left open and gets
    // ERROR_INVALID_HANDLE.
    if (!handle || handle->kind != winsim::Handle::FindSearch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(find));
    return TRUE;
}
