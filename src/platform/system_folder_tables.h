// Where the registry records the folders that the system and every user rely on.
#pragma once

#include <cstddef>

extern const char* const kShellFoldersKey;
extern const char* const kCurrentVersionKey;

// Folders that nothing the program removes may be, nor hold.
struct SystemFolderValue {
    const char* key;  // below HKEY_LOCAL_MACHINE
    const char* value;
    bool inProfilesDirectory;  // a bare name below the profiles directory ("All Users")
};
extern const char* const kProfileListKey;
extern const char* const kProfilesDirectoryValue;
extern const SystemFolderValue kSystemFolderValues[];
extern const size_t kSystemFolderValueCount;
