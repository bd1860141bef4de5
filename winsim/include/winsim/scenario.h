// Scenarios: a machine described by files, shared with the Wine tests.
//   registry.reg  keys and values in the regedit text format
//   reglinks.txt  "<key path> => <target>": registry symbolic links, which the regedit format
//                 cannot hold, made after registry.reg; the target as the link keeps it,
//                 "\REGISTRY\MACHINE\SOFTWARE\x" (it need not exist); UTF-8
//   files.txt     "<dir|file|locked> <-|RHSA letters> <path>", "link <-|RHSA> <path> => <target>"
//                 (a directory link), "watch <path>", "windir <path>", "windows64" or
//                 "windows64 program32" (64-bit Windows, the program 64- or 32-bit); UTF-8, so names
//                 outside the ANSI code page can be seeded
//   args.txt      the program's arguments, one per line
//   devices.txt   "device <instance id> [<description>]", the present devices
//   wmi.txt       the WMI repository (see ApplyWmiList in com.h)
//   services.txt  "<name> stopped|stops-at-once|refuses" or
//                 "<name> stop-pending <wait hint> <stop after ms|never> <check point every ms>"
//   processes.txt one executable name per line, each a running process
//   security.txt  "protect <key path>": a key only its ownership opens (see scenario_security.cpp)
#pragma once

#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

struct Scenario {
    std::vector<std::string> args;
    std::vector<std::string> watch;  // roots whose final tree is compared
};

// Arranges the machine from a scenario directory; false with *error set when a file is malformed.
// A line of a scenario file that says something, with its number for messages.
struct ScenarioLine {
    int number;
    std::string text;
};
// The lines of a scenario file, ended by LF or CR LF; blank lines and "#" comments left out.
std::vector<ScenarioLine> ScenarioLines(const std::string& text);

bool LoadScenario(Machine& machine, const std::string& directory, Scenario* scenario, std::string* error);
// Applies the lines of a files.txt text to the machine.
bool ApplyFileList(Machine& machine, const std::string& text, Scenario* scenario, std::string* error);
// Adds the devices of a devices.txt text to the machine.
bool ApplyDeviceList(Machine& machine, const std::string& text, std::string* error);
// Protects the keys of a security.txt text; they must exist already.
bool ApplySecurityList(Machine& machine, const std::string& text, std::string* error);

// Makes the symbolic links of a reglinks.txt text; no key may be where a link goes.
bool ApplyRegistryLinkList(Machine& machine, const std::string& text, std::string* error);

// Applies the lines of a services.txt or processes.txt text to the machine.
bool ApplyServiceList(Machine& machine, const std::string& text, std::string* error);
bool ApplyProcessList(Machine& machine, const std::string& text, std::string* error);
// "<name> <state>" per service of the stop step's scenario, and "<name> running" or
// "<name> exit <code>" per process, in the order the scenario lists them.
std::string ServiceReport(Machine& machine);
std::string ProcessReport(const Machine& machine);

// "dir <path>" / "file <path>" for each watched root and everything below it, sorted by upper-cased path.
std::string WatchedTree(const Machine& machine, const std::vector<std::string>& watch);
// Console text as a Windows program writes it to a file or pipe: each "\n" as "\r\n".
std::string TextModeBytes(const std::string& text);

}  // namespace winsim
