#include "platform/system_library.h"

#include <string.h>

HMODULE LoadSystemLibrary(const char* dllName)
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof(path));
    // Never fall back to the bare name: that is the search this function exists to avoid.
    if (length == 0 || length >= sizeof(path) || length + 1 + strlen(dllName) >= sizeof(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    path[length] = '\\';
    strcpy(path + length + 1, dllName);
    return LoadLibraryA(path);
}
