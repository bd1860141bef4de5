#include "platform/system_folders.h"

#include <cstdio>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/registry_value.h"
#include "platform/text_sizes.h"

bool ReadSystemDirectory(decltype(&GetWindowsDirectoryA) read, char* folder)
{
    char path[kPathSize];
    UINT length = read(path, kPathSize);
    if (length == 0 || length >= kPathSize || !MakeFullLongPath(path, folder, false))
        return false;
    UpperCasePath(folder);
    return true;
}

bool ReadSystemFolder(const SystemFolderValue& row, const char* profiles, char* folder)
{
    char value[kPathSize];
    char expanded[kPathSize];
    char joined[kPathSize];
    RegKey key;
    key.Open(HKEY_LOCAL_MACHINE, row.key);
    if (!ReadValueText(key.Get(), row.value, value, sizeof value) || !value[0])
        return false;
    // Values of the profile list hold %SystemDrive% and the like.
    DWORD length = ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
    if (length == 0 || length > sizeof expanded)
        return false;
    const char* path = expanded;
    if (row.inProfilesDirectory && !StartsAtDriveRoot(expanded)) {
        int joinedLength = snprintf(joined, sizeof joined, "%s\\%s", profiles, expanded);
        if (!profiles[0] || joinedLength < 0 || static_cast<size_t>(joinedLength) >= sizeof joined)
            return false;
        path = joined;
    }
    if (!StartsAtDriveRoot(path) || !MakeFullLongPath(path, folder, false))
        return false;
    UpperCasePath(folder);
    return true;
}

bool ReadProfilesDirectory(char* folder)
{
    const SystemFolderValue row = {kProfileListKey, kProfilesDirectoryValue, false};
    return ReadSystemFolder(row, "", folder);
}
