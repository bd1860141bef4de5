/*
 * Defines the registry key and value that name the profiles directory.
 */
#include "platform/system_folder_tables.h"

const char* const kProfileListKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char* const kProfilesDirectoryValue = "ProfilesDirectory";
