/*
 * Holds the constant tables and texts that the registry steps read: UpperFilters entries to take
 * out of two device-class keys, each with its success and failure text; the bh entry of the
 * winmgmt service's DependOnService list; Run and Environment values to delete; and the
 * Uninstall-key texts for fix packages. Each array lists its items in the order they are acted on.
 */
#include "registry/registry_tables.h"

// A whole key path with no trailing backslash, unlike RUN_KEY and ENVIRONMENT_KEY, which end in
// one as NamedValue requires.
#define MOUSE_CLASS_KEY "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}"
#define KEYBOARD_CLASS_KEY "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}"

const char* const kUpperFiltersValue = "UpperFilters";

// The remote-control filter drivers, in the order they are taken out.
constexpr FilterEntry kFilterEntries[] = {
    {MOUSE_CLASS_KEY, "usbmohk5", "Removed the USBMoHk5 entry from the UpperFilters value",
     "Failed to remove the USBMoHk5 entry from the UpperFilters value"},
    {MOUSE_CLASS_KEY, "mouhook5", "Removed the MouHook5 entry from the UpperFilters value",
     "Failed to remove the MouHook5 entry from the UpperFilters value"},
    {MOUSE_CLASS_KEY, "mourc2", "Removed the mourc2 entry from the UpperFilters value",
     "Failed to remove the mourc2 entry from the UpperFilters value"},
    {MOUSE_CLASS_KEY, "mouhook", "Removed the MouHook entry from the UpperFilters value",
     "Failed to remove the MouHook entry from the UpperFilters value"},
    {KEYBOARD_CLASS_KEY, "usbkbhk5", "Removed the USBKbHk5 entry from the UpperFilters value",
     "Failed to remove the USBKbHk5 entry from the UpperFilters value"},
    {KEYBOARD_CLASS_KEY, "kbdhook5", "Removed the KbdHook5 entry from the UpperFilters value",
     "Failed to remove the KbdHook5 entry from the UpperFilters value"},
    {KEYBOARD_CLASS_KEY, "kbdrc2", "Removed the kbdrc2 entry from the UpperFilters value",
     "Failed to remove the kbdrc2 entry from the UpperFilters value"},
    {KEYBOARD_CLASS_KEY, "kbdhook", "Removed the KbdHook entry from the UpperFilters value",
     "Failed to remove the KbdHook entry from the UpperFilters value"},
};
// Derived from the array itself, so adding or dropping an entry keeps the count right: eight
// entries give 8 * size / size = 8.
const size_t kFilterEntryCount = sizeof kFilterEntries / sizeof kFilterEntries[0];

const char* const kWinmgmtKey = "SYSTEM\\CurrentControlSet\\Services\\winmgmt";
const char* const kDependOnServiceValue = "DependOnService";
// In lower case, like every FilterEntry::entry.
const char* const kBhEntry = "bh";
// Carries its own leading line break because RemoveMultiStringEntryReporting prints consoleText as
// it stands; kBhRemovedText is the same words without it.
const char* const kBhRemovedConsoleText = "\nRemoved the bh entry from the WINMGMT dependsonservice registry value";
const char* const kBhRemovedText = "Removed the bh entry from the WINMGMT dependsonservice registry value";
const char* const kBhFailedText = "Failed to remove the bh entry from the WINMGMT dependsonservice registry value";

// Ends in a backslash, as NamedValue's keyPath must.
#define RUN_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\"
#define ENVIRONMENT_KEY "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\"

// Deleted in this order. The first name, space included, is one value name.
constexpr NamedValue kEnvironmentAndRunValues[] = {
    {RUN_KEY, "libstart qvxsrvtw.dll"},
    {RUN_KEY, "sbusmon"},
    {ENVIRONMENT_KEY, "PLD_HOME"},
    {ENVIRONMENT_KEY, "XQS_DRIVE"},
    {ENVIRONMENT_KEY, "XQS_HOME"},
    {ENVIRONMENT_KEY, "FMSL32PATH"},
};
// Six entries, so the count is 6.
const size_t kEnvironmentAndRunValueCount = sizeof kEnvironmentAndRunValues / sizeof kEnvironmentAndRunValues[0];

const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const kDisplayNameValue = "DisplayName";
const char* const kHotpakDisplayText = "Qarvex Pelliton Hotpak";
const char* const kMsiexecName = "msiexec.exe";
// The single %s takes what follows /X; /qn is msiexec's mode with no user interface.
const char* const kMsiexecCommandFormat = "msiexec.exe /X %s REBOOT=0 TEST=TRUE /qn";
