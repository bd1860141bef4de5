// The file calls that look at, change, move, create and read files and directories.
#include <cstring>

#include "file_paths.h"

using winsim::Current;
using winsim::FileNode;
using winsim::files::EndsWithSeparator;
using winsim::files::Fault;
using winsim::files::Resolve;
using winsim::files::TakePath;

namespace {

const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | 0x100 /* temporary */ | 0x1000 /* offline */ |
                                  0x2000 /* not content indexed */;

}  // namespace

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
    DWORD kept = attributes & kSettableAttributes;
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
    FileNode* targetParent = m.files.FindParent(to, &leaf);
    if (!targetParent) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    bool sameDrive = winsim::FileSystem::Split(m.files.Absolute(from)).drive ==
                     winsim::FileSystem::Split(m.files.Absolute(to)).drive;
    if (!sameDrive && (source->directory || !(flags & MOVEFILE_COPY_ALLOWED))) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    if (FileNode* target = m.files.Find(to)) {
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

}  // namespace

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    winsim::Machine& m = Current();
    std::string unused;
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
    std::vector<std::string> pending = m.PendingFileRenames();
    pending.push_back(ntPath(existing));
    // "!" marks a rename that may replace an existing target.
    pending.push_back(!newName ? "" : ((flags & MOVEFILE_REPLACE_EXISTING) ? "!" : "") + ntPath(newName));
    m.registry.SetMultiString(winsim::kSessionManagerKey, "PendingFileRenameOperations", pending);
    return TRUE;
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
    if (m.files.Find(path)) {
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
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    winsim::Handle handle(winsim::Handle::File);
    handle.name = Current().files.Absolute(path);
    handle.access = access;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(Current().AddHandle(handle));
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
    FileNode* node = m.files.Find(handle->name);
    const std::string content = node ? node->content : std::string();
    size_t available = handle->next < content.size() ? content.size() - handle->next : 0;
    size_t count = available < bytesToRead ? available : bytesToRead;
    if (count)
        memcpy(buffer, content.data() + handle->next, count);
    handle->next += count;
    *bytesRead = static_cast<DWORD>(count);
    return TRUE;
}
