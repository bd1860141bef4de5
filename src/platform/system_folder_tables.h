// Where the registry records the profiles directory, which the system and every user rely on.
#pragma once

// A folder the registry records, as a row of a table of such folders.
struct SystemFolderValue {
    const char* key;  // below HKEY_LOCAL_MACHINE
    const char* value;
    bool inProfilesDirectory;  // a bare name below the profiles directory ("All Users")
};

extern const char* const kProfileListKey;
extern const char* const kProfilesDirectoryValue;
