/*
 * Builds the simulated machine's starting state and the machine-wide services around it: injected
 * call failures, bounds on faultable calls and on the virtual clock, a table of handles, and a
 * restart that applies pending deletions and drops every lock and handle. One Machine lives behind
 * Current(). Reset() swaps in a fresh one and destroys the old one, so a reference taken from
 * Current() must not be kept across Reset. Simulated API functions call TakeFault and fail with
 * any nonzero code it returns, setting it as the last error. ProgramOnDisk places the program's
 * own image file for a scope and removes what it added.
 */
#include "winsim/machine.h"

#include "file_paths.h"

namespace winsim {

// Shared by the constructor, PendingFileRenames and Restart, which seed, read and clear the
// PendingFileRenameOperations value under this key.
const char* const kSessionManagerKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Seeds the keys, folders and service the simulated Windows starts with; callers change or add to
// them afterwards through the public members.
Machine::Machine()
{
    files.UseEnvironment(&environment);
    registry.Create(kSessionManagerKey);
    registry.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
    // Every Windows has these; the device-removal steps change their security and delete below them.
    registry.Create("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root");
    registry.Create("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services");
    // Present on every installation, empty or not.
    registry.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    registry.SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                       "C:\\Program Files");
    registry.SetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                       "Common Programs", "C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
    files.AddDirectory("C:\\WINDOWS\\system32\\drivers");
    files.AddDirectory("C:\\Program Files")->shortName = "PROGRA~1";
    files.AddDirectory("C:\\Documents and Settings\\All Users\\Start Menu\\Programs");
    // Find succeeds here only because the AddDirectory call above created this parent on its way
    // to the Start Menu folder.
    files.Find("C:\\Documents and Settings")->shortName = "DOCUME~1";
    // Every Windows has the WMI service; a fresh Wine prefix has it installed and stopped.
    services.Add("winmgmt", SERVICE_STOPPED);
}

// Queues a failure that hits later faultable calls named call whose argument contains argument,
// ignoring case. A positive times is counted down on each use; zero or less keeps the fault
// forever.
void Machine::FailCall(const std::string& call, DWORD code, const std::string& argument, int times)
{
    faults.push_back(Fault{call, argument, code, times});
}

DWORD Machine::TakeFault(const std::string& call, const std::string& argument)
{
    // Counts every faultable call, whether or not it matches. The ordinal passed to countedFault
    // is therefore the call's position in the whole run.
    faultableCalls++;
    // A run that goes past callBound is treated as one that never ends and is stopped with an
    // exception rather than a fault code.
    if (faultableCalls > callBound)
        throw CallBoundExceeded(call + " is call " + std::to_string(faultableCalls) + " of the run: it never ends");
    // countedFault, when set, is asked first and by ordinal. A nonzero answer wins, and the queued
    // faults are left untouched for that call.
    if (countedFault) {
        if (DWORD code = countedFault(faultableCalls, call, argument))
            return code;
    }
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->call != call)
            continue;
        // An empty argument matches any call of that name. Otherwise this is a case-insensitive
        // substring test, so a fault on "temp" hits "C:\TEMP\a.txt".
        if (!it->argument.empty() && Upper(argument).find(Upper(it->argument)) == std::string::npos)
            continue;
        DWORD code = it->code;
        // With remaining 2 the fault fires twice and is erased on the second use. Erasing
        // invalidates it, so the return right after is required.
        if (it->remaining > 0 && --it->remaining == 0)
            faults.erase(it);
        return code;
    }
    // Zero means no fault, and the caller goes on with the real work.
    return 0;
}

std::vector<std::string> Machine::PendingFileRenames() const
{
    return registry.GetMultiString(kSessionManagerKey, "PendingFileRenameOperations");
}

// Only delete entries (an empty target) are carried out, and renames are left undone, yet the
// whole value is removed afterwards. A file or an empty directory is deleted; a directory with
// children stays.
void Machine::Restart()
{
    // Pairs of source and target; an empty target deletes the source.
    std::vector<std::string> pending = PendingFileRenames();
    // i + 1 < size walks whole pairs, so an odd trailing entry is ignored.
    for (size_t i = 0; i + 1 < pending.size(); i += 2) {
        // Entries are NT paths, \??\C:\dir\name, their names taken as they stand.
        if (!pending[i + 1].empty() || pending[i].rfind("\\??\\", 0) != 0)
            continue;
        DWORD error = 0;
        SplitPath source = files::SplitVerbatim(pending[i].substr(4), &error);
        std::string leaf;
        FileNode* parent = files.FindParent(source, &leaf);
        if (!parent)
            continue;
        auto child = parent->children.find(leaf);
        if (child != parent->children.end() && (!child->second->directory || child->second->children.empty()))
            parent->children.erase(child);
    }
    if (RegKeyNode* key = registry.Find(kSessionManagerKey))
        key->DeleteValue("PendingFileRenameOperations");
    // Every process is gone after a restart, and so is every lock.
    std::vector<FileNode*> stack;
    // Walks every drive root's tree with an explicit stack, clearing each node's lock and
    // program-open count.
    for (char drive = 'A'; drive <= 'Z'; drive++) {
        if (FileNode* root = files.Find(std::string(1, drive) + ":\\"))
            stack.push_back(root);
    }
    while (!stack.empty()) {
        FileNode* node = stack.back();
        stack.pop_back();
        node->locked = false;
        node->openByProgram = 0;
        for (auto& child : node->children)
            stack.push_back(child.second.get());
    }
    // nextHandle_ is not reset, so values handed out before the restart are never issued again.
    handles_.clear();
}

// Values step by 4 from nextHandle_ and the counter only grows, so no value is reused after a
// close.
uintptr_t Machine::AddHandle(Handle handle)
{
    uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_.emplace(value, std::move(handle));
    return value;
}

Handle* Machine::GetHandle(uintptr_t value)
{
    auto it = handles_.find(value);
    return it == handles_.end() ? nullptr : &it->second;
}

// Each matching handle adds 1 through the bool-to-integer conversion.
size_t Machine::OpenHandleCount(Handle::Kind kind) const
{
    size_t count = 0;
    for (const auto& handle : handles_)
        count += handle.second.kind == kind;
    return count;
}

bool Machine::HasHandleNamed(Handle::Kind kind, const std::string& name) const
{
    for (const auto& handle : handles_) {
        if (handle.second.kind == kind && handle.second.name == name)
            return true;
    }
    return false;
}

size_t Machine::OpenHandleCount(Handle::Kind kind, DWORD id) const
{
    size_t count = 0;
    for (const auto& handle : handles_)
        count += handle.second.kind == kind && handle.second.id == id;
    return count;
}

// True only when a handle with that value existed.
bool Machine::CloseHandleValue(uintptr_t value)
{
    return handles_.erase(value) != 0;
}

const char* const ProgramOnDisk::kImage = "MZ simulated program image";

// Writes an image file at modulePath unless the path is invalid or something already exists there.
// In those cases path_ stays empty and the destructor does nothing.
ProgramOnDisk::ProgramOnDisk(Machine& machine) : machine_(machine)
{
    SplitPath split = FileSystem::Split(machine.files.Absolute(machine.modulePath));
    if (!split.valid || split.parts.empty() || machine.files.Find(split))
        return;
    std::string folder = std::string(1, split.drive) + ":";
    // Records each ancestor folder that is missing now, shallowest first. For C:\a\b\p.exe on a
    // disk without C:\a, made_ becomes C:\a and then C:\a\b.
    for (size_t i = 0; i + 1 < split.parts.size(); i++) {
        folder += "\\" + split.parts[i];
        if (!machine.files.Find(folder))
            made_.push_back(folder);
    }
    // path_ is set only when AddFile succeeds, and that is what arms the destructor.
    if (machine.files.AddFile(machine.modulePath, kImage))
        path_ = machine.modulePath;
}

// Removes the image only if it is still a file. It then removes the recorded folders deepest
// first, each only if empty, so anything left inside them survives along with its folders.
ProgramOnDisk::~ProgramOnDisk()
{
    if (path_.empty())
        return;
    std::string leaf;
    FileNode* parent = machine_.files.FindParent(path_, &leaf);
    FileNode* image = machine_.files.Find(path_);
    if (parent && image && !image->directory)
        machine_.files.Remove(parent, image->name);
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
        parent = machine_.files.FindParent(*folder, &leaf);
        FileNode* node = machine_.files.Find(*folder);
        if (parent && node && node->directory && node->children.empty())
            machine_.files.Remove(parent, node->name);
    }
}

// Created during static initialization, so Current() has a machine before any test code runs.
static std::unique_ptr<Machine> g_machine = std::make_unique<Machine>();

Machine& Current()
{
    return *g_machine;
}

void Machine::AdvanceClock(uint64_t milliseconds)
{
    // The check comes before the add, so a rejected wait leaves elapsedMs unchanged. Reaching
    // clockBoundMs exactly is allowed.
    if (elapsedMs + milliseconds > clockBoundMs)
        throw ClockBoundExceeded("winsim: a wait would take the virtual clock past " + std::to_string(clockBoundMs) +
                                 " ms: a wait that never ends");
    elapsedMs += milliseconds;
}

void Reset()
{
    g_machine = std::make_unique<Machine>();
}

}  // namespace winsim
