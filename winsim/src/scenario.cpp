/*
 * Builds a simulated machine from a scenario directory: each file that exists is read whole and
 * handed to its parser, and the first bad line stops the load with a message in *error. The line
 * lists share ScenarioLines, which numbers lines, strips CR and drops blank and comment lines.
 * LoadScenario fixes the order: registry import, registry links, files, devices, security, WMI,
 * services, processes, then arguments. After a run, the report functions read the machine's
 * services, processes and watched files back as text.
 */
#include "winsim/scenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace winsim {

namespace {

// Reads in binary mode, so carriage returns are kept for the line parsers to strip. A file that
// cannot be opened gives false, and LoadScenario then skips it.
bool ReadFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// Each letter ORs one attribute, so "RH" gives READONLY|HIDDEN. An unknown letter clears *ok but
// the scan goes on. "-" means no attributes.
DWORD ParseAttributes(const std::string& letters, bool* ok)
{
    DWORD attributes = 0;
    *ok = true;
    if (letters == "-")
        return 0;
    for (char c : letters) {
        switch (c) {
        case 'R': attributes |= FILE_ATTRIBUTE_READONLY; break;
        case 'H': attributes |= FILE_ATTRIBUTE_HIDDEN; break;
        case 'S': attributes |= FILE_ATTRIBUTE_SYSTEM; break;
        case 'A': attributes |= FILE_ATTRIBUTE_ARCHIVE; break;
        default: *ok = false;
        }
    }
    return attributes;
}

// Each entry is the kind word, a space and the path. Children come in their map's order;
// WatchedTree sorts the lines afterward.
void CollectTree(const FileNode* node, const std::string& path, std::vector<std::string>* lines)
{
    if (!node->target.empty()) {
        // A link is listed as itself; what it leads to is watched on its own, if at all.
        lines->push_back("link " + path);
        return;
    }
    lines->push_back(std::string(node->directory ? "dir " : "file ") + path);
    for (const auto& child : node->children)
        CollectTree(child.second.get(), path + "\\" + child.second->name, lines);
}

}  // namespace

// Apart from the watch, windows64 and windir lines, each line is "<kind> <attributes> <path>", for
// example "file RH C:\a.txt" or "link - C:\a => C:\b".
bool ApplyFileList(Machine& machine, const std::string& text, Scenario* scenario, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        const std::string& line = entry.text;
        const int number = entry.number;
        size_t space = line.find(' ');
        std::string kind = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "watch") {
            scenario->watch.push_back(rest);
            continue;
        }
        if (kind == "windows64") {
            // "windows64" or "windows64 program32": 64-bit Windows, the program 64- or 32-bit.
            machine.MakeWindows64(rest == "program32");
            continue;
        }
        if (kind == "windir") {
            machine.windowsDirectory = rest;
            // The directory that is already there takes the name's case, as the scenario writes it.
            SplitPath split = FileSystem::Split(rest);
            if (FileNode* node = machine.files.Find(rest); node && split.valid && !split.parts.empty())
                node->name = split.parts.back();
            continue;
        }
        size_t second = rest.find(' ');
        bool ok = false;
        // ok is set only by ParseAttributes, so a line without both an attributes field and a path
        // is rejected.
        DWORD attributes = second == std::string::npos ? 0 : ParseAttributes(rest.substr(0, second), &ok);
        std::string path = second == std::string::npos ? "" : rest.substr(second + 1);
        std::string target;
        if (kind == "link") {
            size_t arrow = path.find(" => ");
            // The target after " => " must split as a valid path before the line is accepted.
            ok = ok && arrow != std::string::npos && FileSystem::Split(path.substr(arrow + 4)).valid;
            if (ok) {
                target = path.substr(arrow + 4);
                path = path.substr(0, arrow);
            }
        }
        if (!ok || !FileSystem::Split(path).valid ||
            (kind != "dir" && kind != "file" && kind != "locked" && kind != "link")) {
            *error = "files.txt line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        if (kind == "link") {
            machine.files.AddLink(path, target, attributes);
        } else if (kind == "dir") {
            machine.files.AddDirectory(path, attributes | FILE_ATTRIBUTE_DIRECTORY);
        } else {
            // "file" and "locked" lines both make a file with the same content. Lock is called for
            // both, with false for a plain file.
            machine.files.AddFile(path, "leftover\r\n", attributes);
            machine.files.Lock(path, kind == "locked");
        }
    }
    return true;
}

// The count includes blank and '#' lines, so error messages give the line number as it is in the
// file. A '#' starts a comment only in the first column.
std::vector<ScenarioLine> ScenarioLines(const std::string& text)
{
    std::vector<ScenarioLine> lines;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            lines.push_back(ScenarioLine{number, line});
    }
    return lines;
}

namespace {

// States other than these four are reported as UNKNOWN.
const char* StateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    default: return "UNKNOWN";
    }
}

}  // namespace

// Each line is "key path => target". A line without the arrow has an empty target and fails.
// AddSymbolicLink refuses a name already in use, so a repeated line fails too.
bool ApplyRegistryLinkList(Machine& machine, const std::string& text, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        size_t arrow = entry.text.find(" => ");
        std::string path = entry.text.substr(0, arrow);
        std::string target = arrow == std::string::npos ? "" : entry.text.substr(arrow + 4);
        if (target.empty() || !machine.registry.AddSymbolicLink(path, target)) {
            *error = "reglinks.txt line " + std::to_string(entry.number) + ": cannot make the link \"" +
                     entry.text + "\"";
            return false;
        }
    }
    return true;
}

// Each line is "<name> <behaviour>". For "stop-pending" three more fields follow: the wait hint,
// the stop-after time in ms or "never", and the checkpoint interval, as in "Svc stop-pending 3000
// never 500". Fields the behaviour does not set keep SimService's defaults, and words after the
// fields read are ignored.
bool ApplyServiceList(Machine& machine, const std::string& text, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        const std::string& line = entry.text;
        std::stringstream in(line);
        std::string name, behaviour, stopAfter;
        DWORD waitHint = 0;
        uint64_t every = 0;
        in >> name >> behaviour;
        SimService service;
        service.name = name;
        if (behaviour == "stopped") {
            service.state = SERVICE_STOPPED;
            service.started = false;
        } else if (behaviour == "stops-at-once") {
            service.stopAfterMs = 0;
        } else if (behaviour == "refuses") {
            service.refuseStop = ERROR_INVALID_SERVICE_CONTROL;
        } else if (behaviour == "stop-pending" && (in >> waitHint >> stopAfter >> every)) {
            service.waitHint = waitHint;
            service.stopAfterMs = stopAfter == "never" ? SimService::kNever : std::stoull(stopAfter);
            service.checkPointEveryMs = every;
        } else {
            *error = "services.txt: cannot read \"" + line + "\"";
            return false;
        }
        // A line naming a known service replaces that service's whole state.
        if (SimService* existing = machine.services.Find(name))
            *existing = service;
        else
            machine.services.services.push_back(service);
        // An installed service has its key, as creating it with the service manager makes one.
        if (!machine.registry.Exists("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name))
            machine.registry.Create("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name);
    }
    return true;
}

// Any space, backslash or slash makes the line fail, so each line is a bare name.
bool ApplyProcessList(Machine& machine, const std::string& text, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        const std::string& line = entry.text;
        if (line.find_first_of(" \\/") != std::string::npos) {
            *error = "processes.txt: not a bare executable name: \"" + line + "\"";
            return false;
        }
        machine.processes.AddProcess(line);
    }
    return true;
}

// Update is called with the machine's elapsed time before each state is read, so the report shows
// where the simulated clock has taken each service. This changes the services, which is why the
// machine is not const.
std::string ServiceReport(Machine& machine)
{
    std::string out;
    for (SimService& service : machine.services.services) {
        service.Update(machine.elapsedMs);
        out += service.name + " " + StateName(service.state) + "\n";
    }
    return out;
}

// Each line is "name running" or "name exit N".
std::string ProcessReport(const Machine& machine)
{
    std::string out;
    for (const SimProcess& process : machine.processes.table) {
        out += process.name + (process.running ? " running" : " exit " + std::to_string(process.exitCode)) + "\n";
    }
    return out;
}

// The registry is imported before the links, whose parents Create makes when missing. Services
// come after both, so a service key already there is kept rather than made again.
bool LoadScenario(Machine& machine, const std::string& directory, Scenario* scenario, std::string* error)
{
    std::string text;
    if (ReadFile(directory + "/registry.reg", &text))
        machine.registry.Import(text);
    if (ReadFile(directory + "/reglinks.txt", &text) && !ApplyRegistryLinkList(machine, text, error))
        return false;
    if (ReadFile(directory + "/files.txt", &text) && !ApplyFileList(machine, text, scenario, error))
        return false;
    if (ReadFile(directory + "/devices.txt", &text) && !ApplyDeviceList(machine, text, error))
        return false;
    if (ReadFile(directory + "/security.txt", &text) && !ApplySecurityList(machine, text, error))
        return false;
    if (ReadFile(directory + "/wmi.txt", &text) && !ApplyWmiList(machine, text, error))
        return false;
    if (ReadFile(directory + "/services.txt", &text) && !ApplyServiceList(machine, text, error))
        return false;
    if (ReadFile(directory + "/processes.txt", &text) && !ApplyProcessList(machine, text, error))
        return false;
    // Every non-empty line is one argument with its CR removed. Unlike the other lists, '#' lines
    // are kept here.
    if (ReadFile(directory + "/args.txt", &text)) {
        std::stringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                scenario->args.push_back(line);
        }
    }
    return true;
}

// Watch roots that do not exist are skipped. Each name in the root's path is replaced by the name
// stored for it, so the output shows the machine's case. Lines are sorted by path without regard
// to case, ignoring the kind word, and duplicates from overlapping roots are removed.
std::string WatchedTree(const Machine& machine, const std::vector<std::string>& watch)
{
    std::vector<std::string> lines;
    for (const std::string& root : watch) {
        const FileNode* node = machine.files.Find(root);
        if (!node)
            continue;
        // The root as stored, with the case it has on the machine.
        SplitPath split = FileSystem::Split(root);
        std::string path = std::string(1, split.drive) + ":";
        for (size_t i = 0; i < split.parts.size(); i++) {
            std::string prefix = std::string(1, split.drive) + ":";
            for (size_t j = 0; j <= i; j++)
                prefix += "\\" + split.parts[j];
            path += "\\" + machine.files.Find(prefix)->name;
        }
        CollectTree(node, path, &lines);
    }
    auto key = [](const std::string& line) { return UpperName(line.substr(line.find(' ') + 1)); };
    std::sort(lines.begin(), lines.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Writes each newline as CR LF, as a text-mode write does, so "a\nb" becomes "a\r\nb". An existing
// "\r\n" becomes "\r\r\n".
std::string TextModeBytes(const std::string& text)
{
    std::string bytes;
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

}  // namespace winsim
