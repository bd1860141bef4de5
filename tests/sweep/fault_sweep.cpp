/*
 * Runs a fault-injection sweep over a simulated Windows machine. Each run rebuilds the machine
 * from the scenario directories and runs the program twice, cleanup then driver removal. During
 * that, the call with a chosen number fails with a plausible code, and what the machine is left
 * with is then captured. Load must come first: it sets the directories and snapshots the initial
 * registry. CleanRun then builds the unfaulted reference from two runs: a normal one, and one with
 * the recorded install paths stripped. RunWithFault(n) fails call n, and Compare reports whatever
 * the reference keeps but the faulted run lost, plus leaked handles, memory, COM state and WMI
 * globals.
 */
#include "sweep/fault_sweep.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "files/file_tables.h"
#include "run/command_line.h"
#include "output/log.h"
#include "winsim/scenario.h"
#include "wmi/wmi_run_log.h"

// The scenarios that together hold the suite's whole footprint and its look-alikes.
const std::vector<std::string> kSweepScenarios = {"tests/scenarios/full"};

namespace {

// Passed with -l to both program runs. kOwnFiles holds the same path in the upper-cased "file
// <PATH>" form the snapshot uses, so the logs are left out of every file comparison.
const char* const kSweepLog = "C:\\sweep.log";
// The program's own logs: written by it, so no look-alike.
const char* const kOwnFiles[] = {"file C:\\SWEEP.LOG", "file C:\\WMICLEAN.LOG"};

// Calls whose failure no server plausibly produces for a valid handle: the sweep passes them over.
const char* const kNeverFailed[] = {"CloseServiceHandle"};

// Codes the headers of this simulator leave out.
constexpr DWORD kRpcServerUnavailable = 1722;  // RPC_S_SERVER_UNAVAILABLE
constexpr DWORD kRpcCallFailed = 1726;         // RPC_S_CALL_FAILED
constexpr DWORD kPartialCopy = 299;            // ERROR_PARTIAL_COPY
constexpr DWORD kNoUnicodeTranslation = 1113;  // ERROR_NO_UNICODE_TRANSLATION
constexpr DWORD kCrOutOfMemory = 0x02;         // CR_OUT_OF_MEMORY
constexpr DWORD kCrFailure = 0x13;             // CR_FAILURE
constexpr DWORD kCrRegistryError = 0x14;       // CR_REGISTRY_ERROR
constexpr DWORD kHresultRpcUnavailable = 0x800706BA;  // RPC_S_SERVER_UNAVAILABLE as an HRESULT
constexpr DWORD kHresultRpcCallFailed = 0x800706BE;   // RPC_S_CALL_FAILED as an HRESULT
constexpr DWORD kWbemOutOfMemory = 0x80041006;        // WBEM_E_OUT_OF_MEMORY
constexpr DWORD kWbemTransportFailure = 0x80041015;   // WBEM_E_TRANSPORT_FAILURE
constexpr DWORD kCoServerExecFailure = 0x80080005;    // CO_E_SERVER_EXEC_FAILURE
constexpr DWORD kDispTypeMismatch = 0x80020005;       // DISP_E_TYPEMISMATCH

// HRESULT is signed, so the cast lets HRESULT constants sit in the same DWORD code lists as Win32
// codes. The bit pattern is unchanged.
DWORD Hr(HRESULT code)
{
    return static_cast<DWORD>(code);
}

// One row of the fault table. codes must not be empty, because PlausibleFault picks a code modulo
// its size.
struct CallFaults {
    const char* call;
    std::vector<DWORD> codes;
};

// What each call plausibly fails with on a server: access denied, not found, a sharing
// violation, lack of memory, a broken RPC connection, or WMI's own failures.
const std::vector<CallFaults>& FaultTable()
{
    // These locals are read only while the function-local static below is first built. Later calls
    // return the already built table.
    const DWORD denied = ERROR_ACCESS_DENIED, notFound = ERROR_FILE_NOT_FOUND, memory = ERROR_NOT_ENOUGH_MEMORY;
    const DWORD wbemDenied = Hr(WBEM_E_ACCESS_DENIED), wbemFailed = Hr(WBEM_E_FAILED);
    // The table is built once, on first use. Names must match exactly the call names the
    // simulator's fault hook reports, including the A/W suffix and the interface prefix.
    static const std::vector<CallFaults> table = {
        // registry
        {"RegOpenKeyExA", {denied, notFound, memory}},
        {"RegCreateKeyExA", {denied, memory}},
        {"RegQueryValueExA", {denied, notFound, memory}},
        {"RegEnumKeyExA", {denied, memory}},
        {"RegEnumValueA", {denied, memory}},
        {"RegSetValueExA", {denied, memory}},
        {"RegDeleteValueA", {denied, notFound}},
        {"RegOpenKeyExW", {denied, notFound, memory}},
        {"RegQueryValueExW", {denied, notFound, memory}},
        {"RegEnumKeyExW", {denied, memory}},
        {"RegEnumValueW", {denied, memory}},
        {"RegSetValueExW", {denied, memory}},
        {"RegDeleteValueW", {denied, notFound}},
        // NTSTATUS codes: access denied, cannot delete (subkeys), key deleted.
        {"NtDeleteKey", {0xC0000022, 0xC0000121, 0xC000017C}},
        // files
        {"FindFirstFileA", {denied, notFound, ERROR_PATH_NOT_FOUND}},
        {"FindNextFileA", {denied, memory}},
        {"GetFileAttributesA", {denied, notFound, ERROR_SHARING_VIOLATION}},
        {"SetFileAttributesA", {denied, ERROR_SHARING_VIOLATION, notFound}},
        {"DeleteFileA", {denied, ERROR_SHARING_VIOLATION, notFound}},
        {"RemoveDirectoryA", {denied, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY}},
        {"MoveFileExA", {denied, memory, notFound}},
        {"CreateDirectoryA", {denied, ERROR_PATH_NOT_FOUND}},
        {"GetWindowsDirectoryA", {memory}},
        {"GetSystemDirectoryA", {memory}},
        {"GetFullPathNameA", {memory, ERROR_INVALID_PARAMETER}},
        {"GetLongPathNameA", {denied, notFound, ERROR_PATH_NOT_FOUND}},
        {"GetShortPathNameA", {denied, notFound}},
        {"ExpandEnvironmentStringsA", {memory}},
        // the same for paths read from the machine, as Windows stores them
        {"FindFirstFileW", {denied, notFound, ERROR_PATH_NOT_FOUND}},
        {"FindNextFileW", {denied, memory}},
        {"GetFileAttributesW", {denied, notFound, ERROR_SHARING_VIOLATION}},
        {"SetFileAttributesW", {denied, ERROR_SHARING_VIOLATION, notFound}},
        {"DeleteFileW", {denied, ERROR_SHARING_VIOLATION, notFound}},
        {"RemoveDirectoryW", {denied, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY}},
        {"MoveFileExW", {denied, memory, notFound}},
        {"CreateFileW", {denied, ERROR_SHARING_VIOLATION, notFound}},
        {"GetWindowsDirectoryW", {memory}},
        {"GetSystemDirectoryW", {memory}},
        {"GetFullPathNameW", {memory, ERROR_INVALID_PARAMETER}},
        {"GetLongPathNameW", {denied, notFound, ERROR_PATH_NOT_FOUND}},
        {"GetShortPathNameW", {denied, notFound}},
        {"ExpandEnvironmentStringsW", {memory}},
        {"fopen", {denied, ERROR_SHARING_VIOLATION}},
        // services
        {"OpenSCManagerA", {denied, kRpcServerUnavailable}},
        {"OpenServiceA", {denied, ERROR_SERVICE_DOES_NOT_EXIST, kRpcCallFailed}},
        {"QueryServiceStatus", {denied, kRpcCallFailed}},
        {"ControlService", {denied, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, kRpcCallFailed}},
        {"CloseServiceHandle", {kRpcCallFailed}},
        // processes and modules
        {"EnumProcesses", {denied, memory}},
        {"OpenProcess", {denied, ERROR_INVALID_PARAMETER}},
        {"EnumProcessModules", {denied, kPartialCopy}},
        {"GetModuleBaseNameA", {denied, kPartialCopy}},
        {"GetModuleBaseNameW", {denied, kPartialCopy}},
        {"TerminateProcess", {denied, ERROR_INVALID_HANDLE}},
        {"CreateToolhelp32Snapshot", {memory}},
        {"CreateProcessA", {notFound, denied, memory}},
        {"WaitForSingleObject", {ERROR_INVALID_HANDLE}},
        {"CreateMutexA", {denied, memory}},
        {"LoadLibraryA", {ERROR_MOD_NOT_FOUND, memory, denied}},
        {"GetProcAddress", {ERROR_PROC_NOT_FOUND}},
        {"GetVersionExA", {ERROR_INVALID_PARAMETER}},
        {"HeapAlloc", {memory}},
        {"FormatMessageA", {ERROR_MR_MID_NOT_FOUND, memory}},
        {"MultiByteToWideChar", {kNoUnicodeTranslation, ERROR_INSUFFICIENT_BUFFER}},
        {"WideCharToMultiByte", {kNoUnicodeTranslation, ERROR_INSUFFICIENT_BUFFER}},
        // security
        {"OpenProcessToken", {denied, memory}},
        {"LookupPrivilegeValueA", {ERROR_NO_SUCH_PRIVILEGE, kRpcServerUnavailable}},
        {"AdjustTokenPrivileges", {denied, memory}},
        {"AllocateAndInitializeSid", {memory}},
        {"SetEntriesInAclA", {memory, ERROR_INVALID_PARAMETER}},
        {"SetNamedSecurityInfoA", {denied, notFound, memory}},
        // devices
        {"SetupDiGetClassDevsA", {denied, memory}},
        {"SetupDiEnumDeviceInfo", {memory, ERROR_INVALID_HANDLE}},
        {"SetupDiGetDeviceRegistryPropertyA", {ERROR_INVALID_DATA, denied}},
        {"SetupDiGetDeviceInfoListDetailA", {memory, kRpcServerUnavailable}},
        {"SetupDiSetClassInstallParamsA", {ERROR_INVALID_PARAMETER, memory}},
        {"SetupDiCallClassInstaller", {denied, ERROR_DI_DO_DEFAULT, ERROR_NO_SUCH_DEVINST}},
        {"CM_Get_Device_ID_ExA", {kCrFailure, kCrOutOfMemory, kCrRegistryError}},
        // COM and WMI
        {"CoInitializeEx", {Hr(E_OUTOFMEMORY), Hr(RPC_E_CHANGED_MODE)}},
        {"CoInitializeSecurity", {Hr(RPC_E_TOO_LATE), Hr(E_OUTOFMEMORY)}},
        {"CoCreateInstance", {Hr(REGDB_E_CLASSNOTREG), kCoServerExecFailure, Hr(E_OUTOFMEMORY)}},
        {"CoSetProxyBlanket", {Hr(E_OUTOFMEMORY), kHresultRpcUnavailable}},
        {"SysAllocString", {memory}},
        {"VariantChangeType", {Hr(E_OUTOFMEMORY), kDispTypeMismatch}},
        {"IWbemLocator::ConnectServer",
         {wbemDenied, Hr(WBEM_E_INVALID_NAMESPACE), kHresultRpcUnavailable, kWbemTransportFailure}},
        {"IWbemServices::CreateClassEnum", {wbemDenied, wbemFailed, kWbemOutOfMemory, kHresultRpcCallFailed}},
        {"IWbemServices::CreateInstanceEnum", {wbemDenied, Hr(WBEM_E_INVALID_CLASS), kHresultRpcCallFailed}},
        {"IWbemServices::DeleteClass", {wbemDenied, Hr(WBEM_E_NOT_FOUND), wbemFailed, kHresultRpcCallFailed}},
        {"IWbemServices::DeleteInstance", {wbemDenied, Hr(WBEM_E_NOT_FOUND), kHresultRpcCallFailed}},
        {"IEnumWbemClassObject::Next", {wbemFailed, kWbemOutOfMemory, kHresultRpcCallFailed}},
        {"IWbemClassObject::Get", {Hr(WBEM_E_NOT_FOUND), kWbemOutOfMemory}},
        {"IWbemClassObject::GetQualifierSet", {wbemFailed, kWbemOutOfMemory}},
        {"IWbemQualifierSet::Get", {Hr(WBEM_E_NOT_FOUND), kWbemOutOfMemory}},
    };
    return table;
}

// Machine state as far as the sweep compares it.
std::set<std::string> LinesOf(const std::string& text)
{
    // Duplicate lines collapse and order is lost, so only membership is compared. Empty text gives
    // an empty set, and a trailing newline adds no empty line.
    std::set<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.insert(line);
    return lines;
}

}  // namespace

// The table is searched linearly by exact name, and the code is chosen by the fault number, so
// successive numbers rotate through a call's list. For example, RegOpenKeyExA has three codes, so
// number 7 gives 7 % 3 = 1, which is ERROR_FILE_NOT_FOUND. Returns 0 for a call not in the table,
// which RunOnce treats as no fault and reports.
DWORD PlausibleFault(const std::string& call, uint64_t number)
{
    for (const CallFaults& entry : FaultTable()) {
        if (call == entry.call)
            return entry.codes[number % entry.codes.size()];
    }
    return 0;
}

// A snapshot of the machine after one run, or the merged reference built from two runs by
// Intersect.
struct FaultSweep::State {
    std::set<std::string> files;                  // "dir <path>", "file <path>", "link <path> => <target>"
    std::set<std::string> keys;                   // full key paths, upper-cased
    // A run snapshot holds exactly one value per entry. In the reference, Intersect appends the
    // other run's value, and each element is an accepted form.
    std::map<std::string, std::vector<winsim::RegValue>> values;  // "<KEY PATH>\\<NAME>", upper-cased: its data
    // Compared by position, so a change in order counts as a difference.
    std::vector<std::string> processes;           // "<name> running" / "<name> exit <code>", in table order
    std::map<std::string, std::string> services;  // name: state
    std::set<std::string> devices;
    std::set<std::string> wmi;
    // handles leaves out module handles. localBlocks is the number of blocks still held in the
    // machine's local memory.
    size_t handles = 0, localBlocks = 0;
    std::string handleKinds;  // "<kind>:<count>" of each kind of handle left open
    int comObjects = 0, comStrings = 0, comInitialized = 0;
    // Set if either of the two program runs left the WMI run log or the locator set.
    bool wmiGlobals = false;
};

namespace {

// Walks depth-first from node, adding each key's upper-cased path and each of its values under
// "<PATH>\<NAME>". Subkeys flagged deleted are skipped along with their whole subtree. Assignment
// replaces any earlier entry, so values whose names differ only in case leave the last one.
void CollectRegistry(const winsim::RegKeyNode* node, std::set<std::string>* keys,
                     std::map<std::string, std::vector<winsim::RegValue>>* values)
{
    std::string path = winsim::Upper(node->Path());
    keys->insert(path);
    for (const winsim::RegValue& value : node->values)
        (*values)[path + "\\" + winsim::Upper(value.name)] = {value};
    for (const auto& subkey : node->subkeys) {
        if (!subkey.second->deleted)
            CollectRegistry(subkey.second.get(), keys, values);
    }
}

// Splits the data at zero bytes and drops empty pieces, so the closing double zero and any empty
// entry never appear. For example, "A\0BC\0\0" gives {"A", "BC"}. Trailing bytes with no
// terminator still form a last entry.
std::vector<std::string> MultiStringEntries(const winsim::RegValue& value)
{
    std::vector<std::string> entries;
    std::string current;
    for (BYTE b : value.data) {
        if (b) {
            current += static_cast<char>(b);
        } else if (!current.empty()) {
            entries.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

}  // namespace

// Fails with the error prefixed by the failing directory. On success, initial_ holds the registry
// as arranged before any run. Compare accepts values equal to it, and Compare needs it to be set.
bool FaultSweep::Load(const std::string& sourceDir, const std::vector<std::string>& scenarios, std::string* error)
{
    directories_.clear();
    for (const std::string& scenario : scenarios)
        directories_.push_back(sourceDir + "/" + scenario);
    // Cleared because Arrange writes error only on failure, and success is detected by the string
    // staying empty.
    error->clear();
    Arrange(error);
    if (!error->empty())
        return false;
    initial_ = std::make_shared<State>();
    winsim::Machine& m = winsim::Current();
    CollectRegistry(m.registry.Root(), &initial_->keys, &initial_->values);
    return true;
}

// Resets the machine and log settings, then loads each scenario in order into the same machine.
// This gives every run the same starting state.
void FaultSweep::Arrange(std::string* error)
{
    winsim::Reset();
    g_logSettings = LogSettings();
    winsim::Machine& m = winsim::Current();
    for (const std::string& directory : directories_) {
        // Only the scenario's effect on the machine is kept. The parsed description is discarded.
        winsim::Scenario unused;
        if (!winsim::LoadScenario(m, directory, &unused, error)) {
            *error = directory + ": " + *error;
            return;
        }
    }
    // The legacy drivers' devices, beside devices of the system that must stay.
    const char* const devices[][2] = {
        {"ROOT\\LEGACY_I2C\\0000", "I2C"},           {"ROOT\\LEGACY_LM78\\0000", "LM78"},
        {"ROOT\\LEGACY_KZDIPC\\0000", "KZDIPC"},     {"ROOT\\LEGACY_BEEP\\0000", "Beep"},
        {"ROOT\\LEGACY_I2CX\\0000", "I2C "},         {"PCI\\VEN_8086&DEV_7110\\3&61AAA01&0&38", "PCI to ISA bridge"},
    };
    // The lookup avoids adding a second device when a scenario already defines that ID.
    for (const auto& device : devices) {
        if (!m.devices.FindById(device[0]))
            m.devices.Add(device[0], device[1]);
    }
}

// Rebuilds the machine, installs the fault hook, runs both program commands, then fills state with
// what remains. The returned run holds the faulted call, its argument, code and findings.
SweepRun FaultSweep::RunOnce(uint64_t number, State* state)
{
    SweepRun run;
    run.number = number;
    std::string error;
    Arrange(&error);
    winsim::Machine& m = winsim::Current();
    // Only set during CleanRun's second reference run. The recorded value is deleted from the key
    // and every key beneath it, using an explicit stack. If the key is absent, nothing changes.
    if (noInstallPaths_) {
        for (const auto& recorded : {std::make_pair(kXqsKey, kXqsPathValue), std::make_pair(kPellitonKey, kPellitonRootValue)}) {
            std::string key = std::string("HKEY_LOCAL_MACHINE\\") + recorded.first;
            std::vector<winsim::RegKeyNode*> stack;
            if (winsim::RegKeyNode* node = m.registry.Find(key))
                stack.push_back(node);
            while (!stack.empty()) {
                winsim::RegKeyNode* node = stack.back();
                stack.pop_back();
                node->DeleteValue(recorded.second);
                for (auto& subkey : node->subkeys)
                    stack.push_back(subkey.second.get());
            }
        }
    }
    // Number 0 is the counting run: calls_ is refilled with every faultable call name, in the
    // order the hook sees them.
    const bool counting = number == 0;
    if (counting)
        calls_.clear();
    // The hook captures run, number and counting by reference. It must be cleared below, before
    // they go out of scope.
    m.countedFault = [&](uint64_t n, const std::string& call, const std::string& argument) -> DWORD {
        if (counting)
            calls_.push_back(call);
        if (n != number)
            return 0;
        run.call = call;
        run.argument = argument;
        // A listed call is recorded and marked skipped but returns 0, so the run goes on
        // unfaulted.
        if (std::find(std::begin(kNeverFailed), std::end(kNeverFailed), call) != std::end(kNeverFailed)) {
            run.skipped = true;
            return 0;
        }
        // A zero code means the call has no table entry, so nothing fails and the gap is reported
        // instead.
        run.code = PlausibleFault(call, n);
        if (!run.code)
            run.findings.push_back("no plausible error known for " + call);
        return run.code;
    };

    // Two runs of the program, as two processes: the cleanup, then the driver removal.
    const std::vector<std::vector<std::string>> commands = {{"-l", kSweepLog, "-d", "-c"},
                                                            {"-l", kSweepLog, "-d", "-r"}};
    // Each argv pointer points into a string of all, so all must outlive the call. The trailing
    // null ends argv as main expects. Log settings are reset first because a run may change them.
    for (const std::vector<std::string>& command : commands) {
        g_logSettings = LogSettings();
        std::vector<std::string> all = {"Pellsweep.exe"};
        all.insert(all.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        int status = RunCommandLine(static_cast<int>(all.size()), argv.data());
        if (status != 0)
            run.findings.push_back(command.back() + " ended with status " + std::to_string(status));
        // What a process leaves behind when it ends.
        state->wmiGlobals = state->wmiGlobals || g_wmiRunLog || g_wbemLocator;
        g_wmiRunLog = nullptr;
        g_wbemLocator = nullptr;
    }
    m.countedFault = nullptr;
    run.calls = m.faultableCalls;
    // Called only after faulted runs, and before the snapshot, so whatever it does to m shows in
    // the comparison.
    if (afterRuns && number != 0)
        afterRuns(m);
    g_logSettings = LogSettings();

    // The setup-API library stays loaded until the process ends, by design: modules do not count.
    state->handles = m.OpenHandleCount() - m.OpenHandleCount(winsim::Handle::Module);
    // The loop relies on the handle kinds being contiguous from FindSearch to Thread. Each open
    // kind adds " <number>:<count>", such as " 3:2".
    for (int kind = winsim::Handle::FindSearch; kind <= winsim::Handle::Thread; kind++) {
        size_t count = m.OpenHandleCount(static_cast<winsim::Handle::Kind>(kind));
        if (count && kind != winsim::Handle::Module)
            state->handleKinds += " " + std::to_string(kind) + ":" + std::to_string(count);
    }
    state->localBlocks = m.localMemory.size();
    state->comObjects = m.com.liveObjects;
    state->comStrings = m.com.liveStrings;
    state->comInitialized = m.com.initializeCount;
    // What stays for good: the machine after a restart has done the pending deletions.
    m.Restart();
    for (const std::string& line : LinesOf(m.files.Listing())) {
        // "<kind> <attributes> <path>": attributes may differ where a deletion failed.
        size_t first = line.find(' ');
        size_t second = line.find(' ', first + 1);
        std::string item = line.substr(0, first) + " " + winsim::UpperName(line.substr(second + 1));
        if (std::find(std::begin(kOwnFiles), std::end(kOwnFiles), item) == std::end(kOwnFiles))
            state->files.insert(item);
    }
    CollectRegistry(m.registry.Root(), &state->keys, &state->values);
    // Process lines keep report order, for the positional comparison in Compare.
    std::stringstream processes(winsim::ProcessReport(m));
    for (std::string line; std::getline(processes, line);)
        state->processes.push_back(line);
    std::stringstream services(winsim::ServiceReport(m));
    for (std::string line; std::getline(services, line);) {
        size_t space = line.find(' ');
        state->services[line.substr(0, space)] = line.substr(space + 1);
    }
    state->devices = LinesOf(m.devices.Listing());
    state->wmi = LinesOf(m.com.Listing());
    return run;
}

// Reports only what reference keeps and faulted lost, plus counts that grew. Items the faulted run
// added are never findings. Against an empty State, only leaks above zero and left-over WMI
// globals can be reported.
std::vector<std::string> FaultSweep::Compare(const State& reference, const State& faulted) const
{
    std::vector<std::string> findings;
    auto missing = [&](const std::set<std::string>& kept, const std::set<std::string>& now, const char* what) {
        for (const std::string& item : kept) {
            if (!now.count(item))
                findings.push_back(std::string(what) + " removed: " + item);
        }
    };
    missing(reference.files, faulted.files, "file");
    missing(reference.keys, faulted.keys, "registry key");
    missing(reference.devices, faulted.devices, "device");
    missing(reference.wmi, faulted.wmi, "WMI");
    for (const auto& value : reference.values) {
        auto now = faulted.values.find(value.first);
        if (now == faulted.values.end()) {
            findings.push_back("registry value removed: " + value.first);
            continue;
        }
        // Kept as a reference run left it or as it was; a list may keep more of its entries.
        const winsim::RegValue& data = now->second.front();
        // Besides the reference forms, the value as it was before any run is accepted, so a fault
        // that stops a change is not reported.
        std::vector<winsim::RegValue> allowed = value.second;
        auto before = initial_->values.find(value.first);
        if (before != initial_->values.end())
            allowed.push_back(before->second.front());
        bool ok = false;
        for (const winsim::RegValue& candidate : allowed) {
            if (data.type == candidate.type && data.data == candidate.data)
                ok = true;
            // A multi-string passes if every entry of the candidate is still present, even with
            // extras. Candidate {A, B} accepts data {A, B, C} but not {A}, and an empty candidate
            // accepts any list.
            if (data.type == REG_MULTI_SZ && candidate.type == REG_MULTI_SZ) {
                std::vector<std::string> kept = MultiStringEntries(candidate);
                std::vector<std::string> entries = MultiStringEntries(data);
                ok = ok || std::all_of(kept.begin(), kept.end(), [&](const std::string& entry) {
                         return std::find(entries.begin(), entries.end(), entry) != entries.end();
                     });
            }
        }
        if (!ok)
            findings.push_back("registry value changed: " + value.first);
    }
    for (size_t i = 0; i < reference.processes.size(); i++) {
        const std::string& line = reference.processes[i];
        // Only processes running in the reference matter, compared by index, so a process that
        // ended in the faulted run is reported. " running" is 8 characters.
        if (line.size() > 8 && line.compare(line.size() - 8, 8, " running") == 0 &&
            (i >= faulted.processes.size() || faulted.processes[i] != line))
            findings.push_back("process ended: " + line);
    }
    for (const auto& service : reference.services) {
        auto now = faulted.services.find(service.first);
        // Reported only when the reference service is not STOPPED and the faulted one is gone or
        // STOPPED. Other state changes are ignored.
        if (service.second != "STOPPED" && (now == faulted.services.end() || now->second == "STOPPED"))
            findings.push_back("service stopped: " + service.first);
    }
    // The per-kind list is the faulted run's own, shown to help trace what stayed open.
    if (faulted.handles > reference.handles)
        findings.push_back("open handles left: " + std::to_string(faulted.handles) + " (kind:count" +
                           faulted.handleKinds + "; " + std::to_string(reference.handles) + " without the fault)");
    // Reports a count only when it exceeds the reference's. Fewer is never a finding.
    auto leak = [&](size_t kept, size_t now, const char* what) {
        if (now > kept)
            findings.push_back(std::string(what) + " left: " + std::to_string(now) + " (" + std::to_string(kept) +
                               " without the fault)");
    };
    leak(reference.localBlocks, faulted.localBlocks, "system-allocated blocks");
    leak(static_cast<size_t>(reference.comObjects), static_cast<size_t>(faulted.comObjects), "COM objects");
    leak(static_cast<size_t>(reference.comStrings), static_cast<size_t>(faulted.comStrings), "BSTRs");
    leak(static_cast<size_t>(reference.comInitialized), static_cast<size_t>(faulted.comInitialized),
         "COM initialisations");
    if (faulted.wmiGlobals && !reference.wmiGlobals)
        findings.push_back("WMI run log or locator left set after the run");
    return findings;
}

namespace {

// What every reference run keeps: an item only one of them removes belongs to the suite.
void Intersect(FaultSweep::State* kept, const FaultSweep::State& other)
{
    // Removes from a every item not in b. erase returns the next iterator, which keeps the loop
    // valid.
    auto both = [](std::set<std::string>* a, const std::set<std::string>& b) {
        for (auto it = a->begin(); it != a->end();)
            it = b.count(*it) ? std::next(it) : a->erase(it);
    };
    both(&kept->files, other.files);
    both(&kept->keys, other.keys);
    both(&kept->devices, other.devices);
    both(&kept->wmi, other.wmi);
    for (auto it = kept->values.begin(); it != kept->values.end();) {
        auto found = other.values.find(it->first);
        if (found == other.values.end()) {
            it = kept->values.erase(it);
            continue;
        }
        // A value present in both runs keeps both forms, so Compare accepts either.
        it->second.insert(it->second.end(), found->second.begin(), found->second.end());
        ++it;
    }
    // The placeholder does not end in " running", so Compare ignores that slot. Handle and leak
    // counts are left as they were, so the reference keeps the first run's numbers.
    for (size_t i = 0; i < kept->processes.size(); i++) {
        if (i >= other.processes.size() || other.processes[i] != kept->processes[i])
            kept->processes[i] = "(ended in a reference run)";
    }
    for (auto& service : kept->services) {
        auto found = other.services.find(service.first);
        // A service stopped or absent in either run becomes STOPPED, so Compare never reports it.
        if (found == other.services.end() || found->second == "STOPPED")
            service.second = "STOPPED";
    }
}

}  // namespace

// Must follow Load and come before any RunWithFault. Its returned run carries the findings of the
// first reference run.
SweepRun FaultSweep::CleanRun()
{
    clean_ = std::make_shared<State>();
    SweepRun run = RunOnce(0, clean_.get());
    // The reference itself must be sound.
    State nothing;
    for (const std::string& finding : Compare(nothing, *clean_))
        run.findings.push_back(finding);
    // A failed read of a recorded install path makes the program fall back to the
    // default directory, which belongs to the suite as much: a second reference run
    // without the recorded paths tells what the defaults hold.
    State defaults;
    // The second counting run refills calls_ with the defaults run's calls. Restoring them keeps
    // the call list of the normal run.
    std::vector<std::string> calls = calls_;
    noInstallPaths_ = true;
    RunOnce(0, &defaults);
    noInstallPaths_ = false;
    calls_ = calls;
    // reference_ is a merged copy, so clean_ stays the first run's own snapshot.
    reference_ = std::make_shared<State>(*clean_);
    Intersect(reference_.get(), defaults);
    return run;
}

// Without a reference from CleanRun, only the run's own findings are returned.
SweepRun FaultSweep::RunWithFault(uint64_t number)
{
    State state;
    SweepRun run = RunOnce(number, &state);
    if (reference_) {
        for (const std::string& finding : Compare(*reference_, state))
            run.findings.push_back(finding);
    }
    return run;
}
