/*
 * Reads the folders the system relies on and gives them in normal form. Directory calls are read
 * through a buffer that grows to the size the call asks for. Registry folders are read as wide
 * text, expanded, anchored below the profiles directory when needed, and then normalized.
 * ReadSystemFolder takes the profiles directory from its caller, so ReadProfilesDirectory comes
 * first for rows that may hold a bare name.
 */
#include "platform/system_folders.h"

#include <vector>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/registry_value.h"

bool ReadDirectoryName(decltype(&GetWindowsDirectoryW) read, NameText* folder)
{
    folder->clear();
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        // On success the call returns the length without the NUL; when the buffer is short it
        // returns the size needed with the NUL, so a result equal to the buffer size means the
        // folder did not fit.
        UINT length = read(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            folder->assign(buffer.data(), length);
            return true;
        }
        // Grows to the size asked for and asks again; a folder that grew in between only loops
        // once more.
        buffer.assign(length, 0);
    }
}

bool ReadSystemDirectory(decltype(&GetWindowsDirectoryW) read, NameText* folder)
{
    NameText path;
    if (!ReadDirectoryName(read, &path))
        return false;
    *folder = NormalPath(path);
    return !folder->empty();
}

// Values of the profile list hold %SystemDrive% and the like.
static bool Expand(const NameText& value, NameText* expanded)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ExpandEnvironmentStringsW(value.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return false;
        // Unlike the directory calls, this count includes the NUL, so a result equal to the buffer
        // size still fits.
        if (length <= buffer.size()) {
            *expanded = buffer.data();
            return true;
        }
        buffer.assign(length, 0);
    }
}

bool ReadSystemFolder(const SystemFolderValue& row, const NameText& profiles, NameText* folder)
{
    folder->clear();
    RegKey key;
    key.Open(HKEY_LOCAL_MACHINE, row.key);
    NameText value;
    NameText path;
    if (!ReadValueWide(key.Get(), row.value, &value) || value.empty() || !Expand(value, &path))
        return false;
    // A bare name such as All Users becomes profiles\All Users; a value that already starts at a
    // drive root is kept as it is.
    if (row.inProfilesDirectory && !StartsAtDriveRoot(path)) {
        if (profiles.empty())
            return false;
        path = profiles + WidenName("\\") + path;
    }
    if (!StartsAtDriveRoot(path))
        return false;
    *folder = NormalPath(path);
    return !folder->empty();
}

bool ReadProfilesDirectory(NameText* folder)
{
    // The profile list holds a full path, so no profiles directory is passed.
    const SystemFolderValue row = {kProfileListKey, kProfilesDirectoryValue, false};
    return ReadSystemFolder(row, NameText(), folder);
}
