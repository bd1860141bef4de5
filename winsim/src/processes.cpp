// Processes the program starts, and waiting for them. The only program the
// simulated system holds is the Windows Installer's msiexec.exe in the system
// directory; any other must exist as a file and then does nothing.
#include <cstring>
#include <sstream>

#include "winsim/machine.h"

using winsim::Current;
using winsim::Handle;
using winsim::StartedProcess;

namespace {

const char* const kUninstallKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kUninstallKey32 =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const DWORD kFirstProcessId = 1000;
// How long a started program runs, in virtual time.
const DWORD kRunTimeMs = 2000;
const DWORD kErrorUnknownProduct = 1605;

// The program file a command line names when no application name is given: its
// first token, quoted or up to the first space.
std::string FirstToken(const std::string& commandLine)
{
    if (!commandLine.empty() && commandLine[0] == '"') {
        size_t close = commandLine.find('"', 1);
        return commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return commandLine.substr(0, commandLine.find(' '));
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

bool IsMsiexec(const winsim::Machine& m, const std::string& path)
{
    return winsim::Upper(path) == winsim::Upper(m.SystemDirectory() + "\\msiexec.exe");
}

// msiexec /X <product>: removes an installed product with its Uninstall entry;
// an unknown product code ends with 1605 and changes nothing.
DWORD RunMsiexec(winsim::Machine& m, const std::string& commandLine)
{
    std::vector<std::string> words = Words(commandLine);
    for (size_t i = 1; i + 1 < words.size(); i++) {
        if (winsim::Upper(words[i]) != "/X")
            continue;
        std::vector<std::string>& products = m.processes.installedProducts;
        for (auto it = products.begin(); it != products.end(); ++it) {
            if (winsim::Upper(*it) == winsim::Upper(words[i + 1])) {
                // The entry is in the view of the product's own bitness; whichever holds it loses it.
                m.registry.Delete(std::string(kUninstallKey) + "\\" + *it);
                m.registry.Delete(std::string(kUninstallKey32) + "\\" + *it);
                bool restart = false;
                for (const std::string& code : m.processes.productsNeedingRestart)
                    restart = restart || winsim::Upper(code) == winsim::Upper(*it);
                products.erase(it);
                return restart ? ERROR_SUCCESS_REBOOT_REQUIRED : 0;
            }
        }
        return kErrorUnknownProduct;
    }
    return ERROR_INVALID_PARAMETER;
}

StartedProcess* ProcessOf(winsim::Machine& m, HANDLE object)
{
    Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(object));
    if (!handle || !handle->started || (handle->kind != Handle::Process && handle->kind != Handle::Thread))
        return nullptr;
    for (StartedProcess& process : m.processes.started) {
        if (process.id == handle->id)
            return &process;
    }
    return nullptr;
}

// A process of the table, opened with OpenProcess: signaled once it has ended.
// Nothing ends one while the caller waits, so a wait without end is refused.
DWORD WaitForTableProcess(winsim::Machine& m, const Handle& handle, DWORD milliseconds)
{
    winsim::SimProcess* process = m.processes.FindProcess(handle.id);
    if (!process) {
        m.lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    if (!(handle.access & SYNCHRONIZE)) {
        m.lastError = ERROR_ACCESS_DENIED;
        return WAIT_FAILED;
    }
    if (!process->running)
        return WAIT_OBJECT_0;
    if (milliseconds == INFINITE)
        return WAIT_FAILED;
    m.AdvanceClock(milliseconds);
    return WAIT_TIMEOUT;
}

}  // namespace

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, LPVOID,
                           LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation)
{
    winsim::Machine& m = Current();
    if (!startupInfo || !processInformation || (!applicationName && !commandLine)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    std::string line = commandLine ? commandLine : "";
    std::string program = applicationName ? applicationName : FirstToken(line);
    // A bare name is looked for in the system directory, the one place the
    // simulated system keeps programs.
    if (program.find('\\') == std::string::npos)
        program = m.SystemDirectory() + "\\" + program;
    if (DWORD fault = m.TakeFault("CreateProcessA", line)) {
        m.lastError = fault;
        return FALSE;
    }
    if (currentDirectory && !m.files.IsDirectory(currentDirectory)) {
        m.lastError = ERROR_DIRECTORY;
        return FALSE;
    }
    winsim::FileNode* file = m.files.Find(program);
    if (!IsMsiexec(m, program) && (!file || file->directory)) {
        m.lastError = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    StartedProcess process;
    process.id = kFirstProcessId + 4 * static_cast<DWORD>(m.processes.started.size());
    process.program = program;
    process.applicationName = applicationName ? applicationName : "";
    process.commandLine = line;
    process.currentDirectory = currentDirectory ? currentDirectory : "";
    process.creationFlags = creationFlags;
    process.inheritHandles = inheritHandles;
    process.cb = startupInfo->cb;
    m.processes.started.push_back(process);

    Handle processHandle(Handle::Process);
    processHandle.id = process.id;
    processHandle.started = true;
    Handle threadHandle(Handle::Thread);
    threadHandle.id = process.id;
    threadHandle.started = true;
    processInformation->hProcess = reinterpret_cast<HANDLE>(m.AddHandle(processHandle));
    processInformation->hThread = reinterpret_cast<HANDLE>(m.AddHandle(threadHandle));
    processInformation->dwProcessId = process.id;
    processInformation->dwThreadId = process.id + 1;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(object));
    if (handle && handle->kind == winsim::Handle::Event) {
        if (handle->signaled)
            return WAIT_OBJECT_0;
        if (milliseconds == INFINITE)
            return WAIT_FAILED;  // nothing here could ever set it: a hang made visible
        m.AdvanceClock(milliseconds);
        return WAIT_TIMEOUT;
    }
    if (handle && handle->kind == winsim::Handle::Process && !handle->started)
        return WaitForTableProcess(m, *handle, milliseconds);
    StartedProcess* process = ProcessOf(m, object);
    if (!process) {
        m.lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    if (DWORD fault = m.TakeFault("WaitForSingleObject", process->program)) {
        m.lastError = fault;
        return WAIT_FAILED;
    }
    if (process->ended)
        return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && milliseconds < kRunTimeMs) {
        m.AdvanceClock(milliseconds);
        return WAIT_TIMEOUT;
    }
    // The program does its work while it is waited for, so a caller that does
    // not wait does not see its effects.
    m.AdvanceClock(kRunTimeMs);
    process->exitCode = IsMsiexec(m, process->program) ? RunMsiexec(m, process->commandLine) : 0;
    process->ended = true;
    return WAIT_OBJECT_0;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL, BOOL initialState, LPCSTR)
{
    winsim::Machine& m = Current();
    winsim::Handle handle(winsim::Handle::Event);
    handle.signaled = initialState != FALSE;
    return reinterpret_cast<HANDLE>(m.AddHandle(handle));
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name)
{
    winsim::Machine& m = Current();
    if (DWORD fault = m.TakeFault("CreateMutexA", name ? name : "")) {
        m.lastError = fault;
        return nullptr;
    }
    // Kernel object names compare letter for letter.
    bool exists = name && (m.objectsHeldElsewhere.count(name) || m.HasHandleNamed(winsim::Handle::Mutex, name));
    winsim::Handle handle(winsim::Handle::Mutex);
    handle.name = name ? name : "";
    HANDLE mutex = reinterpret_cast<HANDLE>(m.AddHandle(handle));
    m.lastError = exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return mutex;
}
