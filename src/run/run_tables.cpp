/*
 * Holds the fixed text and names that a run prints or opens: the help it writes entry by entry,
 * the legacy I2C driver's service and key names and file path, the warning for a 32-bit build on
 * 64-bit Windows, the restore option with its usage line, and the mutex names that keep to one run
 * at a time. Each value is a constant that other files share through run_tables.h.
 */
#include "run/run_tables.h"

// Printed one entry at a time, exactly as listed: the eleven writes of the help as
// first designed, then one block for the options added since.
const char* const kHelpText[] = {
    "\nPellsweep.exe is a commandline utility to remove registry entries and files left behind after the "
    "uninstallation of Qarvex Pelliton",
    "\n\nPellsweep.exe -l logfile.log -d -c -r -h",
    "\n\nValid parameters:",
    "\n\n  -l Log application messages to specified log file",
    "\n  -d Log debug messages",
    "\n  -c Clean up after a Pelliton uninstall",
    "\n  -r Remove the Legacy SMBUS driver (I2C)",
    "\n  -h Display this help",
    "\n\nExample:",
    "\n\n  Log application and debug messages to the file C:\\clean.log for the \n  cleanup option",
    "\n\n    Pellsweep -l C:\\clean.log -d -c\n",
    "\nFurther options:\n"
    "\n  -n Preview: print the changes a run would make, change nothing and write no log"
    "\n  -b <dir> Save what each change destroys into the new or empty directory dir, with restore.cmd"
    "\n  -j <file> Write a run report to file: one JSON line per change tried"
    "\n  -u <dir> Put back what the undo bundle dir holds, alone on the command line (restore.cmd runs it)"
    "\n  -e Set the exit status: 1 failed, 3010 restart needed, 87 unknown option, 0 done\n",
};
// Taken from the array itself: eleven original entries plus the one concatenated block give 12,
// and adding an entry needs no change here.
const size_t kHelpTextCount = sizeof kHelpText / sizeof kHelpText[0];

const char* const kI2cServiceName = "I2C";
const char* const kI2cEnumKeyName = "LEGACY_I2C";
// The %s takes the directory that holds system32, so the result names SBUSNT.sys under
// system32\drivers.
const char* const kI2cDriverFileFormat = "%s\\system32\\drivers\\SBUSNT.sys";

const char* const kWow64Warning =
    "This is a 64-bit system: Pellsweep64.exe removes what this 32-bit program cannot see "
    "(the 64-bit registry view, system32 and its drivers)";

const char* const kRestoreOption = "-u";
const char* const kRestoreUsage = "-u takes the undo bundle's directory and stands alone: -u <dir>";

const char* const kRunGuardName = "Global\\PellsweepRun";
const char* const kRunGuardLocalName = "PellsweepRun";
const char* const kAnotherRunMessage = "Another Pellsweep run is in progress on this machine: this run does nothing";
