// The simulated file system and the file calls over it.
#include <cctype>
#include <cstring>

#include "winsim/machine.h"

namespace winsim {

// The bits SetFileAttributesA keeps from its argument; directory and reparse-point bits are not
// among them, so that call restores them itself and a caller cannot add or remove them.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | 0x100 /* temporary */ | 0x1000 /* offline */ |
                                  0x2000 /* not content indexed */;

namespace {

// One letter per bit in the fixed order R, H, S, A; other bits are ignored. For example, READONLY
// plus ARCHIVE gives "RA", and a plain directory gives "-".
std::string AttributeLetters(DWORD attributes)
{
    std::string letters;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        letters += 'R';
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        letters += 'H';
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        letters += 'S';
    if (attributes & FILE_ATTRIBUTE_ARCHIVE)
        letters += 'A';
    return letters.empty() ? "-" : letters;
}

// Appends one line per child, depth first, in the order of the children map, each under its full
// path built from the drive name. A directory's line comes before the lines of its contents.
void ListTree(const FileNode* node, const std::string& path, std::string* out)
{
    for (const auto& entry : node->children) {
        const FileNode* child = entry.second.get();
        std::string childPath = path + "\\" + child->name;
        // A link prints its target and is never descended into, so a link that leads back up the
        // tree cannot make the listing recurse.
        if (!child->target.empty()) {
            *out += "link " + AttributeLetters(child->attributes) + " " + childPath + " => " + child->target + "\n";
            continue;
        }
        *out += std::string(child->directory ? "dir " : (child->locked ? "locked " : "file ")) +
                AttributeLetters(child->attributes & ~FILE_ATTRIBUTE_DIRECTORY) + " " + childPath + "\n";
        // Only real directories recurse; links left the loop above.
        if (child->directory)
            ListTree(child, childPath, out);
    }
}

}  // namespace

// Only drive C exists at first. Other drives come into being when AddDirectory is given a path on
// them.
FileSystem::FileSystem()
{
    auto root = std::make_unique<FileNode>();
    root->name = "C:";
    root->directory = true;
    root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    drives_['C'] = std::move(root);
}

// A path must start with a letter and a colon, then a separator or the end; "D:x" is invalid. The
// drive is upper-cased, and driveAsWritten keeps the caller's case. "." is dropped, ".." removes
// the previous component, and empty components from doubled separators vanish. For example,
// "c:\a\.\b\..\c. " gives drive 'C', written 'c', and parts [a, c].
SplitPath FileSystem::Split(const std::string& path)
{
    SplitPath split;
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return split;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/')
        return split;  // drive-relative paths are not used by the program
    split.driveAsWritten = path[0];
    split.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    // The length test keeps a bare root such as "C:\" from counting as a trailing separator.
    split.trailingSeparator = path.size() > 3 && (path.back() == '\\' || path.back() == '/');
    std::string part;
    // Running one step past the end with a pretend backslash flushes the last component through
    // the same code as the others. Starting at 2 begins at the separator after the drive.
    for (size_t i = 2; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            // The last component loses its trailing dots and spaces, as the system's path rules say.
            if (i == path.size() && part != "." && part != "..") {
                while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                    part.pop_back();
            }
            // ".." at the root has nothing to remove and is dropped, so "C:\.." is the root. A
            // last component made only of dots and spaces, such as "...", trims to nothing and is
            // not added.
            if (part == "..") {
                if (!split.parts.empty())
                    split.parts.pop_back();
            } else if (!part.empty() && part != ".") {
                split.parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    split.valid = true;
    return split;
}

// Only makes text full; nothing is looked up, and "." and ".." are left for Split.
std::string FileSystem::Absolute(const std::string& path) const
{
    bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    // Both "D:x" and "" come back unchanged, and Split then rejects them.
    if (drive || path.empty())
        return path;
    // A rooted path takes the drive of the current directory: with "C:\work" current, "\x" gives
    // "C:\x".
    if (path[0] == '\\' || path[0] == '/')
        return currentDirectory.substr(0, 2) + path;
    // With "C:\work" current, "x" gives "C:\work\x". A doubled backslash this might make is
    // harmless, because Split drops empty components.
    return currentDirectory + "\\" + path;
}

namespace {

// Links that lead to links: the system gives up after a bounded number, and so do we.
int g_followDepth = 0;
// The counter is shared by every nested Follow, including those made inside the Find of a target.
// It therefore bounds the whole chain, not one step of it.
const int kMaxFollow = 32;

// Looks up the key as written first. Otherwise it scans every child for a matching short name,
// comparing both upper-cased, so an 8.3 alias reaches the node stored under its long name.
FileNode* Child(const FileNode* dir, const std::string& part)
{
    auto child = dir->children.find(part);
    if (child != dir->children.end())
        return child->second.get();
    // The short-name comparison ignores case.
    std::string upper = UpperName(part);
    for (const auto& entry : dir->children) {
        if (!entry.second->shortName.empty() && UpperName(entry.second->shortName) == upper)
            return entry.second.get();
    }
    return nullptr;
}

}  // namespace

// A node that is not a link comes back as it is. A link resolves its target path through Find,
// which may itself follow links, and counts only when it ends at a directory. A link to a file or
// to a missing path gives nullptr.
FileNode* FileSystem::Follow(FileNode* node) const
{
    if (!node || node->target.empty())
        return node;
    // A cycle such as a => b, b => a stops here after 32 nested steps and reads as not found.
    if (g_followDepth >= kMaxFollow)
        return nullptr;
    g_followDepth++;
    FileNode* target = Follow(Find(node->target));
    g_followDepth--;
    // The depth is restored before returning, so the next lookup starts again from zero.
    return target && target->directory ? target : nullptr;
}

// Links are followed for every component a lookup descends through, but the node the path names is
// returned as it stands. A link named last is therefore the link itself.
FileNode* FileSystem::Find(const std::string& path) const
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid)
        return nullptr;
    auto drive = drives_.find(split.drive);
    if (drive == drives_.end())
        return nullptr;
    FileNode* node = drive->second.get();
    for (const std::string& part : split.parts) {
        // A file met before the last component ends the walk with nullptr: "C:\f.txt\x" finds
        // nothing.
        node = Follow(node);
        if (!node || !node->directory)
            return nullptr;
        node = Child(node, part);
        if (!node)
            return nullptr;
    }
    return node;
}

// Returns the directory that would hold the path's last component and sets *leaf to that component
// as written. A drive root has no parent and leaves *leaf untouched.
FileNode* FileSystem::FindParent(const std::string& path, std::string* leaf) const
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid || split.parts.empty())
        return nullptr;
    *leaf = split.parts.back();
    // The parent path is rebuilt from the split parts with a trailing backslash, so "C:\a\b" asks
    // for "C:\a\".
    std::string parent = std::string(1, split.drive) + ":\\";
    for (size_t i = 0; i + 1 < split.parts.size(); i++)
        parent += split.parts[i] + "\\";
    // The parent is followed, so a path through a link is made or found in the link's target.
    FileNode* node = Follow(Find(parent));
    return node && node->directory ? node : nullptr;
}

// Creates the drive and each missing component as a plain directory and returns the last.
// Components that already exist are reused as they are and are not followed.
FileNode* FileSystem::AddDirectory(const std::string& path, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid)
        return nullptr;
    std::unique_ptr<FileNode>& drive = drives_[split.drive];
    if (!drive) {
        drive = std::make_unique<FileNode>();
        drive->name = std::string(1, split.drive) + ":";
        drive->directory = true;
        drive->attributes = FILE_ATTRIBUTE_DIRECTORY;
    }
    FileNode* node = drive.get();
    // Each missing component gets only the directory bit; the given attributes go to the last one
    // alone.
    for (const std::string& part : split.parts) {
        auto child = node->children.find(part);
        if (child == node->children.end()) {
            auto created = std::make_unique<FileNode>();
            created->name = part;
            created->directory = true;
            created->attributes = FILE_ATTRIBUTE_DIRECTORY;
            child = node->children.emplace(part, std::move(created)).first;
        }
        node = child->second.get();
    }
    // The drive root keeps its attributes whatever is asked.
    if (node != drive.get())
        node->attributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
    return node;
}

// Puts a file with this content at the path, replacing any child of that name. A missing parent
// chain is made first. Attributes of 0 become FILE_ATTRIBUTE_NORMAL.
FileNode* FileSystem::AddFile(const std::string& path, const std::string& content, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid || split.parts.empty())
        return nullptr;
    std::string parentPath = std::string(1, split.drive) + ":\\";
    for (size_t i = 0; i + 1 < split.parts.size(); i++)
        parentPath += split.parts[i] + "\\";
    // An existing parent keeps its attributes; only missing ones are made, as plain directories.
    FileNode* parent = Follow(Find(parentPath));
    // The parent path is resolved through links first. AddDirectory is used only when no directory
    // is found there.
    if (!parent || !parent->directory)
        parent = AddDirectory(parentPath);
    auto file = std::make_unique<FileNode>();
    file->name = split.parts.back();
    file->attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    file->content = content;
    FileNode* result = file.get();
    // emplace does not overwrite an existing key, so the old entry is erased first.
    parent->children.erase(file->name);
    parent->children.emplace(file->name, std::move(file));
    return result;
}

// A link is a directory node with the reparse-point bit and a target path. Its target is not
// checked here; Follow resolves it when the link is used.
FileNode* FileSystem::AddLink(const std::string& path, const std::string& target, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid || split.parts.empty())
        return nullptr;
    FileNode* node = AddDirectory(path, attributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // A directory already at this path loses its contents when it becomes a link.
    node->children.clear();
    node->target = target;
    return node;
}

// A missing path is ignored without error.
void FileSystem::Lock(const std::string& path, bool locked)
{
    if (FileNode* node = Find(path))
        node->locked = locked;
}

bool FileSystem::IsDirectory(const std::string& path) const
{
    FileNode* node = Find(path);
    return node && node->directory;
}

DWORD FileSystem::Attributes(const std::string& path) const
{
    FileNode* node = Find(path);
    return node ? node->attributes : INVALID_FILE_ATTRIBUTES;
}

// A directory and a missing path both read as an empty string.
std::string FileSystem::Content(const std::string& path) const
{
    FileNode* node = Find(path);
    return node ? node->content : "";
}

// Erases by stored name. The owning pointer frees the node and everything under it. The result is
// false when no child has that key.
bool FileSystem::Remove(FileNode* parent, const std::string& leaf)
{
    return parent->children.erase(leaf) != 0;
}

// With no argument, lists every drive. Otherwise it lists only the tree under one directory,
// prefixed by its path with the upper-cased drive. A missing path, a file or a link lists nothing.
std::string FileSystem::Listing(const std::string& under) const
{
    std::string out;
    // The split here comes from the argument itself, not from Absolute, so the prefix is built
    // from the path as passed.
    if (!under.empty()) {
        if (FileNode* node = Find(under)) {
            SplitPath split = Split(under);
            std::string path = std::string(1, split.drive) + ":";
            for (const std::string& part : split.parts)
                path += "\\" + part;
            if (node->directory && node->target.empty())
                ListTree(node, path, &out);
        }
        return out;
    }
    for (const auto& drive : drives_)
        ListTree(drive.second.get(), drive.second->name, &out);
    return out;
}

}  // namespace winsim

// ---------------------------------------------------------------- file calls

using winsim::Current;
using winsim::FileNode;

namespace {

// Lengths of 3 or less never count, so a root such as "C:\" has no trailing separator in this
// sense, while "C:\a\" does.
bool EndsWithSeparator(const char* path)
{
    size_t length = strlen(path);
    return length > 3 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

// The checks every ANSI path call makes before it touches anything, and the
// conversion of the path to the machine's Unicode names. Only a listing takes
// wildcards; every other call refuses them as an invalid name.
bool TakePath(LPCSTR ansi, std::string* path, bool wildcards = false)
{
    if (!ansi || !*ansi) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The ANSI calls refuse paths that do not fit MAX_PATH.
    if (strlen(ansi) >= MAX_PATH) {
        // Bytes are counted, not characters: 259 bytes pass and 260 are refused. A multibyte path
        // therefore reaches the limit sooner.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    *path = winsim::AnsiToUtf8(ansi);
    // The full form is only checked for validity; *path keeps the caller's spelling, and each call
    // makes it full again on lookup. The wildcard test reads the ANSI bytes as given.
    if (!winsim::FileSystem::Split(Current().files.Absolute(*path)).valid ||
        (!wildcards && strpbrk(ansi, "*?\"<>|"))) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Finds the node of a path, setting the documented not-found codes:
// a missing last component is ERROR_FILE_NOT_FOUND, a missing parent ERROR_PATH_NOT_FOUND.
FileNode* Resolve(const std::string& path, FileNode** parent = nullptr)
{
    winsim::Machine& m = Current();
    std::string name;
    // The parent is looked up first so the error can say which part is missing. The same lookup
    // hands the holding directory to callers that remove the node.
    FileNode* dir = m.files.FindParent(path, &name);
    if (parent)
        *parent = dir;
    FileNode* node = m.files.Find(path);
    if (node)
        return node;
    // With C:\a present, "C:\a\b" fails as FILE_NOT_FOUND; without it, as PATH_NOT_FOUND. A drive
    // root is found with a null parent, which RemoveDirectoryA relies on.
    SetLastError(dir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return nullptr;
}

// A nonzero code from the machine's TakeFault becomes the last error and fails the call. Zero lets
// the call go on.
bool Fault(const char* call, LPCSTR path)
{
    if (DWORD code = Current().TakeFault(call, path)) {
        SetLastError(code);
        return true;
    }
    return false;
}

// The listing's own wildcards: "*" followed by "." stops before the name's last
// dot, and a "." before a wildcard or at the end also matches the end of a name
// without an extension. So "*.*" matches every name and "*." those without a dot.
const char kDosStar = '\x01';
const char kDosDot = '\x02';

// Rewrites "*" just before "." as kDosStar, and "." just before "*", "?" or the end as kDosDot.
// For example, "*.*" becomes kDosStar, kDosDot, "*", and "a.b" is unchanged.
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

// Counts the UTF-8 continuation bytes after a lead byte, so "?" and "*" step over whole
// characters, not single bytes.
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
    // The mask is used up, so the name must be too.
    if (p == mask.size())
        return n == name.size();
    char c = mask[p];
    bool end = n == name.size();
    // A star first tries matching nothing, then one more character, backtracking over every split
    // of the rest.
    if (c == '*')
        return MaskMatch(mask, p + 1, name, n) || (!end && MaskMatch(mask, p, name, n + CharLength(name, n)));
    // kDosStar may stop anywhere, but it may not consume the name's last dot. With "*.*" on
    // "A.B.C", it takes "A.B", kDosDot takes ".", and "*" takes "C".
    if (c == kDosStar) {
        if (MaskMatch(mask, p + 1, name, n))
            return true;
        // With "*." on "A.B", the star cannot pass the last dot, and kDosDot then leaves "B"
        // unmatched, so names with a dot fail.
        bool lastDot = !end && name[n] == '.' && name.find('.', n + 1) == std::string::npos;
        return !end && !lastDot && MaskMatch(mask, p, name, n + CharLength(name, n));
    }
    // At the end of a name kDosDot matches nothing consumed, which lets "*.*" and "*." match
    // "README". Elsewhere it needs a real dot.
    if (c == kDosDot)
        return end ? MaskMatch(mask, p + 1, name, n) : name[n] == '.' && MaskMatch(mask, p + 1, name, n + 1);
    if (end)
        return false;
    if (c == '?')
        return MaskMatch(mask, p + 1, name, n + CharLength(name, n));
    return c == name[n] && MaskMatch(mask, p + 1, name, n + 1);
}

// An empty mask matches nothing, so a pattern ending in a separator lists nothing.
bool WildcardMatch(const std::string& mask, const std::string& name)
{
    if (mask.empty())
        return false;
    return MaskMatch(DosMask(winsim::UpperName(mask)), 0, winsim::UpperName(name), 0);
}

// Everything not set here stays zero: times, the high size word, and a missing short name. Names
// longer than the fields are cut off by snprintf.
WIN32_FIND_DATAA FindData(const FileNode& node)
{
    WIN32_FIND_DATAA data;
    memset(&data, 0, sizeof data);
    data.dwFileAttributes = node.attributes;
    data.nFileSizeLow = static_cast<DWORD>(node.content.size());
    // The listing reports names in the ANSI code page, through its best-fit mapping.
    snprintf(data.cFileName, sizeof data.cFileName, "%s", winsim::Utf8ToAnsi(node.name).c_str());
    snprintf(data.cAlternateFileName, sizeof data.cAlternateFileName, "%s", node.shortName.c_str());
    return data;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    winsim::Machine& m = Current();
    std::string text;
    if (!TakePath(pattern, &text, true))
        return INVALID_HANDLE_VALUE;
    if (Fault("FindFirstFileA", pattern))
        return INVALID_HANDLE_VALUE;
    // The path is split as written: "C:\logs\*.txt" gives the directory "C:\logs\" and the mask
    // "*.txt".
    size_t slash = text.find_last_of("\\/");
    if (slash == std::string::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string dirPath = text.substr(0, slash + 1);
    std::string mask = text.substr(slash + 1);
    // Find returns a link as itself; since a link is a directory node, it passes the test below
    // and is followed after it.
    FileNode* dir = m.files.Find(dirPath);
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "C:\f.txt\*" finds the file, so the error is ERROR_DIRECTORY rather than a missing path.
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
    bool isRoot = winsim::FileSystem::Split(m.files.Absolute(dirPath)).parts.empty();
    // Whether this is a root is judged from the path as written, before following any link.
    if (!isRoot) {
        // The dot entries go through the mask like any name: "*" and "*.*" include them, "*.txt"
        // does not.
        for (const char* dot : {".", ".."}) {
            if (WildcardMatch(mask, dot)) {
                FileNode node;
                node.name = dot;
                node.attributes = FILE_ATTRIBUTE_DIRECTORY;
                handle.entries.push_back(FindData(node));
            }
        }
    }
    // Entries are copied into the handle now. Later changes to the directory do not show in
    // FindNextFileA.
    for (const auto& entry : dir->children) {
        if (WildcardMatch(mask, entry.second->name))
            handle.entries.push_back(FindData(*entry.second));
    }
    // When nothing matches, no handle is made.
    if (handle.entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = handle.entries[0];
    // The first entry has already been returned, so the next call starts at the second.
    handle.next = 1;
    return reinterpret_cast<HANDLE>(m.AddHandle(handle));
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(find));
    if (!handle || handle->kind != winsim::Handle::FindSearch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A fault for this call is matched with an empty path.
    if (Fault("FindNextFileA", ""))
        return FALSE;
    // After the last entry every call fails this way; the handle stays until FindClose.
    if (handle->next >= handle->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = handle->entries[handle->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(find));
    // A handle of another kind is refused, so FindClose cannot close a file handle.
    if (!handle || handle->kind != winsim::Handle::FindSearch) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(find));
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR ansiPath)
{
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("GetFileAttributesA", ansiPath))
        return INVALID_FILE_ATTRIBUTES;
    FileNode* node = Resolve(path);
    if (!node)
        return INVALID_FILE_ATTRIBUTES;
    // A link is reported as itself; with a trailing backslash, as the directory it leads to.
    if (EndsWithSeparator(ansiPath)) {
        // Split dropped the trailing separator, so the lookup found the node by name. With C:\l =>
        // C:\t, "C:\l" reports the link's own reparse-point attributes, while "C:\l\" reports
        // C:\t's. A file written with a trailing backslash is not found.
        node = node->directory ? Current().files.Follow(node) : nullptr;
        if (!node) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        }
    }
    return node->attributes;
}

BOOL WINAPI SetFileAttributesA(LPCSTR ansiPath, DWORD attributes)
{
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("SetFileAttributesA", ansiPath))
        return FALSE;
    FileNode* node = Resolve(path);
    if (!node)
        return FALSE;
    if (!node->directory && EndsWithSeparator(ansiPath)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // Asking for FILE_ATTRIBUTE_NORMAL alone leaves nothing kept, so a file gets NORMAL back. A
    // directory keeps its directory bit and any reparse point whatever the argument.
    DWORD kept = attributes & winsim::kSettableAttributes;
    if (node->directory)
        node->attributes = kept | FILE_ATTRIBUTE_DIRECTORY | (node->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    else
        node->attributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR ansiPath)
{
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("DeleteFileA", ansiPath))
        return FALSE;
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (!node)
        return FALSE;
    if (!node->directory && EndsWithSeparator(ansiPath)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // This test comes before the sharing test, so a read-only file that is also locked reports
    // ACCESS_DENIED.
    if (node->directory || (node->attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (node->locked || node->openByProgram) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    // Removed by the stored name, so a path spelled with an 8.3 alias removes the right entry.
    Current().files.Remove(parent, node->name);
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR ansiPath)
{
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("RemoveDirectoryA", ansiPath))
        return FALSE;
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (!node)
        return FALSE;
    if (!node->directory) {
        SetLastError(EndsWithSeparator(ansiPath) ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
        return FALSE;
    }
    // A null parent means the path named a drive root, which is never removed.
    if (!parent || (node->attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A link goes by itself, whatever the directory it leads to holds.
    if (!node->children.empty()) {
        SetLastError(ERROR_DIR_NOT_EMPTY);
        return FALSE;
    }
    Current().files.Remove(parent, node->name);
    return TRUE;
}

namespace {

// A rename on the same drive; across drives only a file moves, and only when a copy is allowed.
BOOL MoveNow(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    winsim::Machine& m = Current();
    std::string from;
    std::string to;
    if (!newName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both paths were already checked by MoveFileExA, so the results are not needed here.
    TakePath(existing, &from);
    TakePath(newName, &to);
    FileNode* sourceParent = nullptr;
    FileNode* source = Resolve(from, &sourceParent);
    if (!source)
        return FALSE;
    if (source->locked || source->openByProgram) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::string leaf;
    // The target's parent is followed through links, and leaf keeps the new last component as
    // written.
    FileNode* targetParent = m.files.FindParent(to, &leaf);
    if (!targetParent) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Drives are compared upper-cased, so "c:" and "C:" are the same drive.
    bool sameDrive = winsim::FileSystem::Split(m.files.Absolute(from)).drive ==
                     winsim::FileSystem::Split(m.files.Absolute(to)).drive;
    if (!sameDrive && (source->directory || !(flags & MOVEFILE_COPY_ALLOWED))) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    // When both names lead to the same node, the move succeeds and changes nothing. A replaced
    // target is erased before the move, so the new entry can take its place.
    if (FileNode* target = m.files.Find(to)) {
        if (target == source)
            return TRUE;
        if (!(flags & MOVEFILE_REPLACE_EXISTING) || target->directory || source->directory) {
            // A file moved onto a directory gives ACCESS_DENIED. A missing replace flag, or a
            // directory as either side, gives ALREADY_EXISTS.
            SetLastError(target->directory && !source->directory ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (target->locked || target->openByProgram) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (target->attributes & FILE_ATTRIBUTE_READONLY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        targetParent->children.erase(target->name);
    }
    // The source is taken out by its stored name; moving the owning pointer carries its content
    // and any subtree along, across drives too.
    auto node = sourceParent->children.find(source->name);
    std::unique_ptr<FileNode> moved = std::move(node->second);
    sourceParent->children.erase(node);
    // The new name is the leaf as written. The old short name no longer fits it and is dropped.
    moved->name = leaf;
    moved->shortName.clear();
    targetParent->children.emplace(leaf, std::move(moved));
    return TRUE;
}

}  // namespace

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    winsim::Machine& m = Current();
    std::string unused;
    // Both paths are checked before anything else, and a fault is matched against the existing
    // path only.
    if (!TakePath(existing, &unused) || (newName && !TakePath(newName, &unused)) || Fault("MoveFileExA", existing))
        return FALSE;
    if (!(flags & MOVEFILE_DELAY_UNTIL_REBOOT))
        return MoveNow(existing, newName, flags);
    // The system records full NT paths, the drive letter as the caller wrote it,
    // and does not look at the file now.
    auto ntPath = [](LPCSTR path) {
        winsim::SplitPath split = winsim::FileSystem::Split(Current().files.Absolute(path));
        std::string result = std::string("\\??\\") + split.driveAsWritten + ":";
        for (const std::string& part : split.parts)
            result += "\\" + part;
        if (split.parts.empty())
            result += "\\";
        return result;
    };
    // The stored list is read and extended, so earlier pending pairs keep their order ahead of
    // this one.
    std::vector<std::string> pending = m.PendingFileRenames();
    pending.push_back(ntPath(existing));
    // "!" marks a rename that may replace an existing target.
    pending.push_back(!newName ? "" : ((flags & MOVEFILE_REPLACE_EXISTING) ? "!" : "") + ntPath(newName));
    // Each rename adds two entries, source then target. A null target records an empty second
    // entry, which is how the system marks a delete at reboot.
    m.registry.SetMultiString(winsim::kSessionManagerKey, "PendingFileRenameOperations", pending);
    return TRUE;
}

namespace {

// The size rules of the calls that fill a caller's buffer: the length without
// the NUL when it fits, else the size needed with it and the buffer untouched.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    // The NUL needs room: with "C:\Windows" (10 characters), a size of 10 returns 11 and writes
    // nothing, while a size of 11 writes it and returns 10.
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    winsim::Machine& m = Current();
    if (DWORD code = m.TakeFault("GetWindowsDirectoryA", "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(m.windowsDirectory, buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    winsim::Machine& m = Current();
    if (DWORD code = m.TakeFault("GetSystemDirectoryA", "")) {
        SetLastError(code);
        return 0;
    }
    return CopyOut(m.SystemDirectory(), buffer, size);
}

// Made full against the current directory: separators become single backslashes,
// "." and ".." are resolved, and the last component loses its trailing dots and
// spaces. Nothing is looked up; a trailing backslash stays. The drive letter
// keeps the caller's case.
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    winsim::Machine& m = Current();
    // An empty path is an invalid name here, not a missing path. There is no MAX_PATH or wildcard
    // check, so "*" passes.
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (Fault("GetFullPathNameA", path))
        return 0;
    std::string absolute = m.files.Absolute(path);
    winsim::SplitPath split = winsim::FileSystem::Split(absolute);
    if (!split.valid) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // Rebuilt from the split parts: with "C:\work" current, "..\x\y. " becomes "C:\x\y".
    std::string full = std::string(1, split.driveAsWritten) + ":";
    for (const std::string& part : split.parts)
        full += "\\" + part;
    if (split.parts.empty() || split.trailingSeparator)
        full += "\\";
    DWORD result = CopyOut(full, buffer, size);
    // filePart is set only when the text was copied, and is null for a root or a trailing
    // separator. Its offset is found in full, which the buffer now holds byte for byte.
    if (filePart && result == full.size())
        *filePart = split.parts.empty() || split.trailingSeparator ? nullptr : buffer + full.find_last_of('\\') + 1;
    return result;
}

// Each component replaced by the long name of what it names (a short 8.3 alias
// or another case gives the name as stored); the path must exist.
DWORD WINAPI GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size)
{
    winsim::Machine& m = Current();
    std::string path;
    if (!shortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!TakePath(shortPath, &path) || Fault("GetLongPathNameA", shortPath))
        return 0;
    winsim::SplitPath split = winsim::FileSystem::Split(m.files.Absolute(path));
    // prefix is used for lookups with the upper-cased drive; result keeps the drive letter as the
    // caller wrote it.
    std::string prefix = std::string(1, split.drive) + ":";
    std::string result = std::string(1, split.driveAsWritten) + ":";
    for (const std::string& part : split.parts) {
        prefix += "\\" + part;
        // Each prefix is looked up again from the drive. Child lets an alias find its node, whose
        // stored name then goes into the result.
        FileNode* node = m.files.Find(prefix);
        if (!node) {
            // A missing component at any depth gives FILE_NOT_FOUND.
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        result += "\\" + winsim::Utf8ToAnsi(node->name);
    }
    // The loop has already found every component, so this lookup only decides the rootless case:
    // "Q:\" on a drive that does not exist gives PATH_NOT_FOUND.
    if (!m.files.Find(prefix + "\\")) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (split.parts.empty() || split.trailingSeparator)
        result += "\\";
    return CopyOut(result, longPath, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    winsim::Machine& m = Current();
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Fault("ExpandEnvironmentStringsA", source))
        return 0;
    // Variables set on the machine come first. SYSTEMDRIVE, SYSTEMROOT and WINDIR fall back to the
    // Windows directory, in any case, only when they are not set.
    auto lookup = [&](const std::string& name, std::string* value) {
        auto it = m.environment.find(name);
        if (it != m.environment.end()) {
            *value = it->second;
            return true;
        }
        std::string upper = winsim::Upper(name);
        if (upper == "SYSTEMDRIVE")
            *value = m.windowsDirectory.substr(0, 2);
        else if (upper == "SYSTEMROOT" || upper == "WINDIR")
            *value = m.windowsDirectory;
        else
            return false;
        return true;
    };
    // %NAME% of a variable that is not set stays as it is.
    std::string text = source, out;
    // With "C:\Windows" as the Windows directory, "%WINDIR%\x" becomes "C:\Windows\x". A lone "%"
    // with no closing one is copied as it stands.
    for (size_t at = 0; at < text.size();) {
        size_t open = text.find('%', at);
        size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        std::string value;
        if (lookup(text.substr(open + 1, close - open - 1), &value)) {
            out += value;
            at = close + 1;
        } else {
            // The closing "%" of an unset name stays in the text and may open the next pair:
            // "%FOO%WINDIR%" gives "%FOOC:\Windows".
            out += text.substr(open, close - open);
            at = close;
        }
    }
    // Unlike CopyOut, the count includes the NUL both when the text fits and when the size needed
    // is reported.
    if (!destination || size < out.size() + 1)
        return static_cast<DWORD>(out.size() + 1);
    memcpy(destination, out.c_str(), out.size() + 1);
    return static_cast<DWORD>(out.size() + 1);
}

BOOL WINAPI CreateDirectoryA(LPCSTR ansiPath, LPSECURITY_ATTRIBUTES)
{
    winsim::Machine& m = Current();
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("CreateDirectoryA", ansiPath))
        return FALSE;
    std::string leaf;
    FileNode* parent = m.files.FindParent(path, &leaf);
    if (!parent) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Any existing node, file or directory, counts as already there.
    if (m.files.Find(path)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Made in the parent the path leads to, however the path spells it (an 8.3 alias too).
    auto created = std::make_unique<FileNode>();
    // The leaf is as Split left it, so "C:\a\new." makes "new".
    created->name = leaf;
    created->directory = true;
    created->attributes = FILE_ATTRIBUTE_DIRECTORY;
    parent->children.emplace(leaf, std::move(created));
    return TRUE;
}

HANDLE WINAPI CreateFileA(LPCSTR ansiPath, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE)
{
    std::string path;
    if (!TakePath(ansiPath, &path) || Fault("CreateFileA", ansiPath))
        return INVALID_HANDLE_VALUE;
    // Only what the program does: open an existing file to read it.
    if (creationDisposition != OPEN_EXISTING || (access & ~(GENERIC_READ | DELETE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // An access of zero also passes the check above; such a handle opens, but ReadFile refuses it.
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (!node)
        return INVALID_HANDLE_VALUE;
    if (node->directory) {
        // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, which the program never asks for.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Held open by another process without sharing; the program's own log file shares reading.
    if (node->locked || (node->openByProgram && !(shareMode & FILE_SHARE_WRITE))) {
        // A locked file always refuses. A file the program holds open needs the caller to share
        // writing.
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    winsim::Handle handle(winsim::Handle::File);
    // The handle keeps the full path, not the node, so ReadFile finds the file again on each call.
    handle.name = Current().files.Absolute(path);
    handle.access = access;
    // Success clears the last error.
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Current().AddHandle(handle));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(file));
    // Overlapped reads are refused as an invalid handle.
    if (!handle || handle->kind != winsim::Handle::File || overlapped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!bytesRead || (!buffer && bytesToRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(handle->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FileNode* node = m.files.Find(handle->name);
    const std::string content = node ? node->content : std::string();
    // A file deleted after opening reads as empty content.
    size_t available = handle->next < content.size() ? content.size() - handle->next : 0;
    size_t count = available < bytesToRead ? available : bytesToRead;
    if (count)
        memcpy(buffer, content.data() + handle->next, count);
    // The position advances by what was copied. For example, with 10 bytes, a position of 8 and 5
    // asked, 2 are read and the next call returns TRUE with 0, marking the end.
    handle->next += count;
    *bytesRead = static_cast<DWORD>(count);
    return TRUE;
}
