// The file calls that look at, change, move, create and read files and directories.
// Each A and W pair is one core over the path as file_paths reads it.
#include <cstring>

#include "file_paths.h"

using winsim::Current;
using winsim::FileNode;
using winsim::files::CallPath;
using winsim::files::Fault;
using winsim::files::Resolve;
using winsim::files::TakePath;
using winsim::files::Use;

namespace {

const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | 0x100 /* temporary */ | 0x1000 /* offline */ |
                                  0x2000 /* not content indexed */;

template <typename Char>
DWORD GetAttributes(const char* call, const Char* given)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return INVALID_FILE_ATTRIBUTES;
    FileNode* node = Resolve(path);
    if (!node)
        return INVALID_FILE_ATTRIBUTES;
    // A link is reported as itself; with a trailing backslash, as the directory it leads to.
    if (path.split.trailingSeparator) {
        node = node->directory ? Current().files.Follow(node) : nullptr;
        if (!node) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        }
    }
    return node->attributes;
}

template <typename Char>
BOOL SetAttributes(const char* call, const Char* given, DWORD attributes)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return FALSE;
    FileNode* node = Resolve(path);
    if (!node)
        return FALSE;
    if (!node->directory && path.split.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    DWORD kept = attributes & kSettableAttributes;
    if (node->directory)
        node->attributes = kept | FILE_ATTRIBUTE_DIRECTORY | (node->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    else
        node->attributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
    return TRUE;
}

template <typename Char>
BOOL Delete(const char* call, const Char* given)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return FALSE;
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (!node)
        return FALSE;
    if (!node->directory && path.split.trailingSeparator) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // A directory, a link among them, is never a file to delete.
    if (node->directory || (node->attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (node->locked || node->openByProgram) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    Current().files.Remove(parent, node->name);
    return TRUE;
}

template <typename Char>
BOOL RemoveDirectoryOf(const char* call, const Char* given)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return FALSE;
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (!node)
        return FALSE;
    if (!node->directory) {
        SetLastError(path.split.trailingSeparator ? ERROR_INVALID_NAME : ERROR_DIRECTORY);
        return FALSE;
    }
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

// A rename on the same drive; across drives only a file moves, and only when a copy is allowed.
BOOL MoveNow(const CallPath& from, const CallPath& to, DWORD flags)
{
    winsim::Machine& m = Current();
    FileNode* sourceParent = nullptr;
    FileNode* source = Resolve(from, &sourceParent);
    if (!source)
        return FALSE;
    if (source->locked || source->openByProgram) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::string leaf;
    FileNode* targetParent = m.files.FindParent(to.split, &leaf);
    if (!targetParent) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (from.split.drive != to.split.drive && (source->directory || !(flags & MOVEFILE_COPY_ALLOWED))) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    if (FileNode* target = m.files.Find(to.split)) {
        if (target == source)
            return TRUE;
        if (!(flags & MOVEFILE_REPLACE_EXISTING) || target->directory || source->directory) {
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
    auto node = sourceParent->children.find(source->name);
    std::unique_ptr<FileNode> moved = std::move(node->second);
    sourceParent->children.erase(node);
    moved->name = leaf;
    moved->shortName.clear();
    targetParent->children.emplace(leaf, std::move(moved));
    return TRUE;
}

template <typename Char>
BOOL Move(const char* call, const Char* existing, const Char* newName, DWORD flags)
{
    winsim::Machine& m = Current();
    CallPath from;
    CallPath to;
    if (!TakePath(existing, &from) || (newName && !TakePath(newName, &to)) || Fault(call, from))
        return FALSE;
    if (!(flags & MOVEFILE_DELAY_UNTIL_REBOOT)) {
        if (!newName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return MoveNow(from, to, flags);
    }
    // The system records full NT paths, the drive letter as the caller wrote it and the
    // names as the caller wrote them, and does not look at the file now.
    std::vector<std::string> pending = m.PendingFileRenames();
    pending.push_back(NtPath(from));
    // "!" marks a rename that may replace an existing target.
    pending.push_back(!newName ? "" : ((flags & MOVEFILE_REPLACE_EXISTING) ? "!" : "") + NtPath(to));
    m.registry.SetMultiString(winsim::kSessionManagerKey, "PendingFileRenameOperations", pending);
    return TRUE;
}

template <typename Char>
BOOL MakeDirectory(const char* call, const Char* given)
{
    winsim::Machine& m = Current();
    CallPath path;
    if (!TakePath(given, &path, Use::NewDirectory) || Fault(call, path))
        return FALSE;
    std::string leaf;
    FileNode* parent = m.files.FindParent(path.split, &leaf);
    if (!parent) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (m.files.Find(path.split)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Made in the parent the path leads to, however the path spells it (an 8.3 alias too).
    auto created = std::make_unique<FileNode>();
    created->name = leaf;
    created->directory = true;
    created->attributes = FILE_ATTRIBUTE_DIRECTORY;
    parent->children.emplace(leaf, std::move(created));
    return TRUE;
}

template <typename Char>
HANDLE Open(const char* call, const Char* given, DWORD access, DWORD shareMode, DWORD creationDisposition)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return INVALID_HANDLE_VALUE;
    // Only what the program does: open an existing file to read it.
    if (creationDisposition != OPEN_EXISTING || (access & ~(GENERIC_READ | DELETE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    FileNode* node = Resolve(path);
    if (!node)
        return INVALID_HANDLE_VALUE;
    if (node->directory) {
        // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, which the program never asks for.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Held open by another process without sharing; the program's own log file shares reading.
    if (node->locked || (node->openByProgram && !(shareMode & FILE_SHARE_WRITE))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    winsim::Handle handle(winsim::Handle::File);
    handle.file = path.split;
    handle.access = access;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Current().AddHandle(handle));
}

}  // namespace

DWORD WINAPI GetFileAttributesA(LPCSTR path)
{
    return GetAttributes("GetFileAttributesA", path);
}

DWORD WINAPI GetFileAttributesW(const WCHAR* path)
{
    return GetAttributes("GetFileAttributesW", path);
}

BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    return SetAttributes("SetFileAttributesA", path, attributes);
}

BOOL WINAPI SetFileAttributesW(const WCHAR* path, DWORD attributes)
{
    return SetAttributes("SetFileAttributesW", path, attributes);
}

BOOL WINAPI DeleteFileA(LPCSTR path)
{
    return Delete("DeleteFileA", path);
}

BOOL WINAPI DeleteFileW(const WCHAR* path)
{
    return Delete("DeleteFileW", path);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path)
{
    return RemoveDirectoryOf("RemoveDirectoryA", path);
}

BOOL WINAPI RemoveDirectoryW(const WCHAR* path)
{
    return RemoveDirectoryOf("RemoveDirectoryW", path);
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    return Move("MoveFileExA", existing, newName, flags);
}

BOOL WINAPI MoveFileExW(const WCHAR* existing, const WCHAR* newName, DWORD flags)
{
    return Move("MoveFileExW", existing, newName, flags);
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES)
{
    return MakeDirectory("CreateDirectoryA", path);
}

BOOL WINAPI CreateDirectoryW(const WCHAR* path, LPSECURITY_ATTRIBUTES)
{
    return MakeDirectory("CreateDirectoryW", path);
}

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE)
{
    return Open("CreateFileA", path, access, shareMode, creationDisposition);
}

HANDLE WINAPI CreateFileW(const WCHAR* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE)
{
    return Open("CreateFileW", path, access, shareMode, creationDisposition);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(file));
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
    FileNode* node = m.files.Find(handle->file);
    const std::string content = node ? node->content : std::string();
    size_t available = handle->next < content.size() ? content.size() - handle->next : 0;
    size_t count = available < bytesToRead ? available : bytesToRead;
    if (count)
        memcpy(buffer, content.data() + handle->next, count);
    handle->next += count;
    *bytesRead = static_cast<DWORD>(count);
    return TRUE;
}
