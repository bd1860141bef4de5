#include "platform/full_path.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/system_library.h"
#include "platform/win32.h"
#include "platform/text_sizes.h"

// The system ignores trailing dots and spaces of a name, so "C:\WINDOWS." is the
// Windows directory; they are dropped from every component before comparing.
static void StripTrailingDotsAndSpaces(char* path)
{
    char* out = path;
    for (const char* in = path;; in++) {
        if (*in == '\\' || *in == '\0') {
            char* componentStart = out;
            while (componentStart > path && componentStart[-1] != '\\')
                componentStart--;
            // Leave the drive ("C:") and relative markers alone.
            bool dots = strncmp(componentStart, ".", static_cast<size_t>(out - componentStart)) == 0 ||
                        strncmp(componentStart, "..", static_cast<size_t>(out - componentStart)) == 0;
            if (componentStart > path && !dots) {
                while (out > componentStart && (out[-1] == '.' || out[-1] == ' '))
                    out--;
            }
        }
        *out++ = *in;
        if (*in == '\0')
            break;
    }
}

// Trailing dots and spaces dropped from every component, and trailing backslashes but a drive root's.
static void FinishPath(char* result)
{
    StripTrailingDotsAndSpaces(result);
    // "C:\dir\" and "C:\dir" name the same directory; a drive root keeps its backslash.
    size_t end = strlen(result);
    while (end > 3 && result[end - 1] == '\\')
        result[--end] = '\0';
}

bool MakeFullPath(const char* path, char* result)
{
    DWORD length = GetFullPathNameA(path, kPathSize, result, NULL);
    if (length == 0 || length >= kPathSize)
        return false;
    FinishPath(result);
    return true;
}

bool MakeFullLongPath(const char* path, char* result, bool mustExist)
{
    char full[kPathSize];
    DWORD length = GetFullPathNameA(path, kPathSize, full, NULL);
    if (length == 0 || length >= kPathSize)
        return false;
    // Loaded at run time: Windows NT 4 lacks it, and there the full form is all there is.
    SystemLibrary kernel32("KERNEL32.DLL");
    auto getLongPathName = kernel32.EntryPoint<decltype(&GetLongPathNameA)>("GetLongPathNameA");
    if (!getLongPathName) {
        memcpy(result, full, strlen(full) + 1);
        length = static_cast<DWORD>(strlen(full));
    } else {
        length = getLongPathName(full, result, kPathSize);
    }
    if (length == 0 || length >= kPathSize) {
        if (mustExist)
            return false;
        memcpy(result, full, strlen(full) + 1);
    }
    FinishPath(result);
    return true;
}

void UpperCasePath(char* path)
{
    CharUpperBuffA(path, static_cast<DWORD>(strlen(path)));
}

// An empty folder is no folder: it would hold every path.
template <typename Text>
static bool SameOrBelow(const Text& path, const Text& folder)
{
    size_t length = folder.size();
    if (length == 0 || path.compare(0, length, folder) != 0)
        return false;
    return path.size() == length || path[length] == '\\' || folder[length - 1] == '\\';
}

bool IsSameOrBelow(const char* path, const char* folder)
{
    return SameOrBelow(std::string_view(path), std::string_view(folder));
}

bool IsSameOrBelow(const NameText& path, const NameText& folder)
{
    return SameOrBelow(path, folder);
}

bool StartsAtDriveRoot(const char* path)
{
    return isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}
