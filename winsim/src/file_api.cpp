// The file calls that look at, change, move, copy, create, read and write files and
// directories. Each A and W pair is one core over the path as file_paths reads it.
#include <cstdint>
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

// The node whose attributes a path reads; null with the last error set.
template <typename Char>
FileNode* Described(const char* call, const Char* given)
{
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return nullptr;
    FileNode* node = Resolve(path);
    if (!node)
        return nullptr;
    // A link is reported as itself; with a trailing backslash, as the directory it leads to.
    if (path.split.trailingSeparator) {
        node = node->directory ? Current().files.Follow(node) : nullptr;
        if (!node)
            SetLastError(ERROR_PATH_NOT_FOUND);
    }
    return node;
}

template <typename Char>
DWORD GetAttributes(const char* call, const Char* given)
{
    FileNode* node = Described(call, given);
    return node ? node->attributes : INVALID_FILE_ATTRIBUTES;
}

// Times are not kept: they read as zero.
template <typename Char>
BOOL GetAttributesEx(const char* call, const Char* given, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileNode* node = Described(call, given);
    if (!node)
        return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = node->attributes;
    uint64_t size = node->directory ? 0 : node->content.size();
    data->nFileSizeLow = static_cast<DWORD>(size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    return TRUE;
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

// Whether a drive takes bytes written into a file, the replaced file's own bytes freed first.
bool Fits(uint64_t bytes, char drive, const FileNode* replaced)
{
    uint64_t free = Current().files.FreeBytes(drive);
    if (free == UINT64_MAX)
        return true;
    return bytes <= free + (replaced ? replaced->content.size() : 0);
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
    bool acrossDrives = from.split.drive != to.split.drive;
    if (acrossDrives && (source->directory || !(flags & MOVEFILE_COPY_ALLOWED))) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    FileNode* target = m.files.Find(to.split);
    if (target) {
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
    }
    // Across drives the file is copied: the target drive must take its bytes, less those of
    // the file it replaces. One that does not fit goes as a failed copy goes (CopyInto).
    if (acrossDrives && !Fits(source->content.size(), to.split.drive, target)) {
        if (target)
            targetParent->children.erase(target->name);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (target)
        targetParent->children.erase(target->name);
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

// A file's content and attributes copied into the target's place; the copy is a file
// written anew, so it carries the archive attribute. On a drive that cannot take it the
// system writes what fits and then deletes the target, a file it replaced included.
BOOL CopyInto(const FileNode& source, FileNode* targetParent, const std::string& leaf, FileNode* target,
              char drive)
{
    if (!Fits(source.content.size(), drive, target)) {
        if (target)
            targetParent->children.erase(target->name);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (!target) {
        auto created = std::make_unique<FileNode>();
        created->name = leaf;
        target = created.get();
        targetParent->children.emplace(leaf, std::move(created));
    }
    target->content = source.content;
    target->attributes = (source.attributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    // The calls the copy makes on the way leave no error behind.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

template <typename Char>
BOOL Copy(const char* call, const Char* existing, const Char* newName, BOOL failIfExists)
{
    winsim::Machine& m = Current();
    CallPath from;
    CallPath to;
    if (!TakePath(existing, &from) || !TakePath(newName, &to) || Fault(call, from))
        return FALSE;
    FileNode* source = Resolve(from);
    if (!source)
        return FALSE;
    if (source->directory) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The copy reads the source sharing reading only: a writer anywhere keeps it out.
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
    FileNode* target = m.files.Find(to.split);
    if (target == source) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (target && failIfExists) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (target && (target->directory || (target->attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (target && (target->locked || target->openByProgram)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return CopyInto(*source, targetParent, leaf, target, to.split.drive);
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

// The attributes a file is created with: those asked for, and the archive attribute
// every new file gets.
DWORD NewFileAttributes(DWORD flagsAndAttributes)
{
    return (flagsAndAttributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
}

template <typename Char>
HANDLE Open(const char* call, const Char* given, DWORD access, DWORD shareMode, DWORD disposition,
            DWORD flagsAndAttributes)
{
    winsim::Machine& m = Current();
    CallPath path;
    if (!TakePath(given, &path) || Fault(call, path))
        return INVALID_HANDLE_VALUE;
    bool writing = (access & GENERIC_WRITE) != 0;
    // Only the access the program asks for; truncating needs the right to write.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (access & ~(GENERIC_READ | GENERIC_WRITE | DELETE)) != 0 || (disposition == TRUNCATE_EXISTING && !writing)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD done = ERROR_SUCCESS;
    FileNode* parent = nullptr;
    FileNode* node = Resolve(path, &parent);
    if (node) {
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, which the program never asks for.
        if (node->directory) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Replacing a hidden or system file must name those attributes again.
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        bool replacing = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        if ((writing && (node->attributes & FILE_ATTRIBUTE_READONLY)) ||
            (replacing && (node->attributes & kept & ~flagsAndAttributes))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Held open by another process without sharing; the program's own log file shares reading.
        if (node->locked || (node->openByProgram && !(shareMode & FILE_SHARE_WRITE))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        if (replacing)
            node->content.clear();
        if (disposition == CREATE_ALWAYS)
            node->attributes = NewFileAttributes(flagsAndAttributes);
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
            done = ERROR_ALREADY_EXISTS;
    } else {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING || !parent)
            return INVALID_HANDLE_VALUE;  // Resolve said which part is missing
        std::string leaf;
        m.files.FindParent(path.split, &leaf);
        auto created = std::make_unique<FileNode>();
        created->name = leaf;
        created->attributes = NewFileAttributes(flagsAndAttributes);
        node = created.get();
        parent->children.emplace(leaf, std::move(created));
    }
    if (writing)
        node->openByProgram++;
    winsim::Handle handle(winsim::Handle::File);
    handle.file = path.split;
    handle.access = access;
    handle.name = path.fault;
    SetLastError(done);
    return reinterpret_cast<HANDLE>(m.AddHandle(handle));
}

// An open file handle of this machine; null with ERROR_INVALID_HANDLE.
winsim::Handle* FileHandle(HANDLE file)
{
    winsim::Handle* handle = Current().GetHandle(reinterpret_cast<uintptr_t>(file));
    if (!handle || handle->kind != winsim::Handle::File) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handle;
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

BOOL WINAPI GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    return GetAttributesEx("GetFileAttributesExA", path, level, information);
}

BOOL WINAPI GetFileAttributesExW(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    return GetAttributesEx("GetFileAttributesExW", path, level, information);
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

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
{
    return Copy("CopyFileA", existing, newName, failIfExists);
}

BOOL WINAPI CopyFileW(const WCHAR* existing, const WCHAR* newName, BOOL failIfExists)
{
    return Copy("CopyFileW", existing, newName, failIfExists);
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
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    return Open("CreateFileA", path, access, shareMode, creationDisposition, flagsAndAttributes);
}

HANDLE WINAPI CreateFileW(const WCHAR* path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    return Open("CreateFileW", path, access, shareMode, creationDisposition, flagsAndAttributes);
}

// What ReadFile and WriteFile check before a byte moves: the handle, no overlapped
// transfer, a count to report, and the access the transfer needs. Null after setting
// the last error when one fails.
static winsim::Handle* TransferHandle(HANDLE file, const void* buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped,
                                      DWORD access)
{
    winsim::Handle* handle = FileHandle(file);
    if (!handle)
        return nullptr;
    if (overlapped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!done || (!buffer && bytes)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!(handle->access & access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = TransferHandle(file, buffer, bytesToRead, bytesRead, overlapped, GENERIC_READ);
    if (!handle)
        return FALSE;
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

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    winsim::Machine& m = Current();
    // The count is zero before anything is checked, as the documentation says.
    if (bytesWritten)
        *bytesWritten = 0;
    winsim::Handle* handle = TransferHandle(file, buffer, bytesToWrite, bytesWritten, overlapped, GENERIC_WRITE);
    if (!handle)
        return FALSE;
    if (DWORD code = m.TakeFault("WriteFile", handle->name)) {
        SetLastError(code);
        return FALSE;
    }
    FileNode* node = m.files.Find(handle->file);
    if (!node) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Bytes past the end take room on the drive: a write that would overfill it writes
    // what fits and fails (a model: NTFS may refuse the whole write instead).
    size_t at = handle->next;
    size_t end = at + bytesToWrite;
    uint64_t growth = end > node->content.size() ? end - node->content.size() : 0;
    uint64_t free = m.files.FreeBytes(handle->file.drive);
    size_t count = bytesToWrite;
    if (growth > free)
        count = growth - free >= bytesToWrite ? 0 : bytesToWrite - static_cast<size_t>(growth - free);
    if (count && node->content.size() < at + count)
        node->content.resize(at + count);
    if (count)
        memcpy(&node->content[at], buffer, count);
    handle->next += count;
    *bytesWritten = static_cast<DWORD>(count);
    if (count < bytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    winsim::Handle* handle = FileHandle(file);
    if (!handle)
        return FALSE;
    // Flushing needs the right to write.
    if (!(handle->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (DWORD code = Current().TakeFault("FlushFileBuffers", handle->name)) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}
