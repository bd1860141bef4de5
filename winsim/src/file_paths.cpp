// The checks and lookups that every ANSI file call starts with.
#include <cstring>

#include "file_paths.h"

namespace winsim::files {

bool EndsWithSeparator(const char* path)
{
    size_t length = strlen(path);
    return length > 3 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

bool TakePath(LPCSTR ansi, std::string* path, bool wildcards)
{
    if (!ansi || !*ansi) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The ANSI calls refuse paths that do not fit MAX_PATH.
    if (strlen(ansi) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    *path = winsim::AnsiToUtf8(ansi);
    if (!winsim::FileSystem::Split(Current().files.Absolute(*path)).valid ||
        (!wildcards && strpbrk(ansi, "*?\"<>|"))) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

FileNode* Resolve(const std::string& path, FileNode** parent)
{
    winsim::Machine& m = Current();
    std::string name;
    FileNode* dir = m.files.FindParent(path, &name);
    if (parent)
        *parent = dir;
    FileNode* node = m.files.Find(path);
    if (node)
        return node;
    SetLastError(dir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return nullptr;
}

bool Fault(const char* call, LPCSTR path)
{
    if (DWORD code = Current().TakeFault(call, path)) {
        SetLastError(code);
        return true;
    }
    return false;
}

}  // namespace winsim::files
