// The full and the long form of a path; the short one has a file of its own.
#include <string>

#include "copy_out.h"
#include "file_paths.h"

using winsim::Current;
using winsim::FileNode;
using winsim::files::Fault;
using winsim::files::TakePath;
using winsim::CopyOut;

// Made full against the current directory: separators become single backslashes,
// "." and ".." are resolved, and the last component loses its trailing dots and
// spaces. Nothing is looked up; a trailing backslash stays. The drive letter
// keeps the caller's case.
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    winsim::Machine& m = Current();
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
    std::string full = std::string(1, split.driveAsWritten) + ":";
    for (const std::string& part : split.parts)
        full += "\\" + part;
    if (split.parts.empty() || split.trailingSeparator)
        full += "\\";
    DWORD result = CopyOut(full, buffer, size);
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
    std::string prefix = std::string(1, split.drive) + ":";
    std::string result = std::string(1, split.driveAsWritten) + ":";
    for (const std::string& part : split.parts) {
        prefix += "\\" + part;
        FileNode* node = m.files.Find(prefix);
        if (!node) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        result += "\\" + winsim::Utf8ToAnsi(node->name);
    }
    if (!m.files.Find(prefix + "\\")) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (split.parts.empty() || split.trailingSeparator)
        result += "\\";
    return CopyOut(result, longPath, size);
}
