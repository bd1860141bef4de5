// The process table: opening, enumerating (PSAPI, VDMDBG, the toolhelp
// snapshot) and terminating processes, and the process heap.
#include <cstdlib>
#include <cstring>

#include "winsim/machine.h"

namespace winsim {

SimProcess& ProcessTable::AddProcess(const std::string& name, SimProcess::Access access, const std::string& path,
                                     DWORD parentId)
{
    SimProcess process;
    process.id = nextId;
    process.parentId = parentId;
    nextId += 4;
    process.name = name;
    process.path = path.empty() ? Current().SystemDirectory() + "\\" + name : path;
    process.access = access;
    byId[process.id] = table.size();
    table.push_back(process);
    return table.back();
}

SimProcess* ProcessTable::FindProcess(DWORD id)
{
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &table[it->second];
}

std::vector<const SimProcess*> ProcessTable::Running(const std::string& name) const
{
    std::vector<const SimProcess*> found;
    for (const SimProcess& process : table) {
        if (process.running && UpperName(process.name) == UpperName(name))
            found.push_back(&process);
    }
    return found;
}

}  // namespace winsim

using winsim::Current;
using winsim::Handle;
using winsim::SimProcess;

namespace {

// A fake address, so that the heap handle never equals a handle of the table.
char g_processHeap;

// The first module of every simulated process loads at the usual image base.
HMODULE const kImageBase = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));

// The process behind a handle opened with at least this access; sets the last error otherwise.
SimProcess* ProcessOf(HANDLE process, DWORD access)
{
    winsim::Machine& m = Current();
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(process));
    if (!h || h->kind != Handle::Process) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if ((h->access & access) != access) {
        m.lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return m.processes.FindProcess(h->id);
}

}  // namespace

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    winsim::Machine& m = Current();
    // The idle process (id 0) is listed but never opened.
    SimProcess* process = processId ? m.processes.FindProcess(processId) : nullptr;
    // The system answers a process id that is not (or no longer) there with an invalid parameter;
    // an ended process is there while a handle to it is open.
    if (!process || (!process->running && !m.OpenHandleCount(Handle::Process, processId))) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (DWORD fault = m.TakeFault("OpenProcess", process->name)) {
        m.lastError = fault;
        return nullptr;
    }
    const DWORD readAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
    if (process->access == SimProcess::Never ||
        (process->access == SimProcess::NeedsDebugPrivilege && !m.security.Enabled("SeDebugPrivilege")) ||
        (process->access == SimProcess::ReadOnly && (desiredAccess & ~readAccess))) {
        m.lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    Handle handle(Handle::Process);
    handle.id = processId;
    handle.name = process->name;
    handle.access = desiredAccess;
    return reinterpret_cast<HANDLE>(m.AddHandle(std::move(handle)));
}

BOOL WINAPI TerminateProcess(HANDLE handle, UINT exitCode)
{
    winsim::Machine& m = Current();
    SimProcess* process = ProcessOf(handle, PROCESS_TERMINATE);
    if (!process)
        return FALSE;
    if (DWORD fault = m.TakeFault("TerminateProcess", process->name)) {
        m.lastError = fault;
        return FALSE;
    }
    if (!process->running) {
        m.lastError = ERROR_ACCESS_DENIED;  // as the system answers for a process that has ended
        return FALSE;
    }
    process->running = false;
    process->exitCode = exitCode;
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD exitCode)
{
    // A program the program started itself: its code once it has been waited for.
    winsim::Machine& m = Current();
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(handle));
    if (h && h->kind == Handle::Process && h->started && exitCode) {
        for (const winsim::StartedProcess& started : m.processes.started) {
            if (started.id == h->id) {
                *exitCode = started.ended ? started.exitCode : STILL_ACTIVE;
                return TRUE;
            }
        }
    }
    SimProcess* process = ProcessOf(handle, PROCESS_QUERY_INFORMATION);
    if (!process)
        return FALSE;
    if (!exitCode) {
        Current().lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    *exitCode = process->exitCode;
    return TRUE;
}

HANDLE WINAPI GetProcessHeap()
{
    return &g_processHeap;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes)
{
    winsim::Machine& m = Current();
    if (heap != &g_processHeap || m.TakeFault("HeapAlloc", "")) {
        m.lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    void* block = malloc(bytes ? bytes : 1);
    m.processes.heapBlocks.insert(block);
    return block;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID memory)
{
    winsim::Machine& m = Current();
    if (heap != &g_processHeap || (memory && !m.processes.heapBlocks.erase(memory))) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    free(memory);
    return TRUE;
}

BOOL WINAPI EnumProcesses(DWORD* processIds, DWORD bytes, LPDWORD bytesReturned)
{
    winsim::Machine& m = Current();
    if (!processIds || !bytesReturned) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    m.processes.enumBufferSizes.push_back(bytes);
    if (DWORD fault = m.TakeFault("EnumProcesses", "")) {
        m.lastError = fault;
        return FALSE;
    }
    // As many ids as fit; a full buffer is the caller's only sign that some were left out.
    DWORD room = bytes / sizeof(DWORD);
    DWORD count = 0;
    for (const SimProcess& process : m.processes.table) {
        if (count == room)
            break;
        if (process.running)
            processIds[count++] = process.id;
    }
    *bytesReturned = count * sizeof(DWORD);
    return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded)
{
    winsim::Machine& m = Current();
    SimProcess* found = ProcessOf(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    if (!found)
        return FALSE;
    if (!bytesNeeded || (bytes && !modules)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("EnumProcessModules", found->name)) {
        m.lastError = fault;
        return FALSE;
    }
    // The executable and the system library every process maps.
    HMODULE loaded[] = {kImageBase, reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x77f80000))};
    size_t fits = bytes / sizeof(HMODULE);
    for (size_t i = 0; i < fits && i < 2; i++)
        modules[i] = loaded[i];
    *bytesNeeded = sizeof loaded;
    return TRUE;
}

namespace {

// The base name as an A call reads it (the code page with its best fit) or a W call (UTF-16).
std::string BaseName(const std::string& name, char)
{
    return winsim::Utf8ToAnsi(name);
}
std::u16string BaseName(const std::string& name, WCHAR)
{
    return winsim::Utf8ToUtf16(name);
}

template <typename Char>
DWORD ReadBaseName(const char* call, HANDLE process, HMODULE module, Char* baseName, DWORD size)
{
    winsim::Machine& m = Current();
    SimProcess* found = ProcessOf(process, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    if (!found)
        return 0;
    if (!baseName || size == 0) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (module != kImageBase && module != nullptr) {
        m.lastError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (DWORD fault = m.TakeFault(call, found->name)) {
        m.lastError = fault;
        return 0;
    }
    // A name longer than the buffer is cut to fit, NUL included.
    auto name = BaseName(found->name, Char());
    size_t length = name.size() < size ? name.size() : size - 1;
    memcpy(baseName, name.data(), length * sizeof(Char));
    baseName[length] = 0;
    return static_cast<DWORD>(length);
}

}  // namespace

DWORD WINAPI GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size)
{
    return ReadBaseName("GetModuleBaseNameA", process, module, baseName, size);
}

DWORD WINAPI GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size)
{
    return ReadBaseName("GetModuleBaseNameW", process, module, baseName, size);
}

INT WINAPI VDMEnumTaskWOWEx(DWORD processId, TASKENUMPROCEX callback, LPARAM userDefined)
{
    winsim::Machine& m = Current();
    SimProcess* process = m.processes.FindProcess(processId);
    if (!process || !process->running || !callback)
        return 0;
    // Copied first: the callback may terminate the process and change the table.
    std::vector<winsim::SimTask> tasks = process->tasks;
    INT count = 0;
    for (winsim::SimTask& task : tasks) {
        count++;
        if (callback(processId + 1, task.module16, task.task16, &task.moduleName[0], &task.fileName[0],
                     userDefined))
            break;
    }
    return count;
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    winsim::Machine& m = Current();
    if (!(flags & TH32CS_SNAPPROCESS)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD fault = m.TakeFault("CreateToolhelp32Snapshot", "")) {
        m.lastError = fault;
        return INVALID_HANDLE_VALUE;
    }
    std::vector<DWORD> ids;
    for (const SimProcess& process : m.processes.table) {
        if (process.running)
            ids.push_back(process.id);
    }
    uintptr_t value = m.AddHandle(Handle(Handle::Snapshot));
    m.processes.snapshots[value] = ids;
    return reinterpret_cast<HANDLE>(value);
}

namespace {

BOOL SnapshotEntry(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first)
{
    winsim::Machine& m = Current();
    uintptr_t value = reinterpret_cast<uintptr_t>(snapshot);
    Handle* h = m.GetHandle(value);
    if (!h || h->kind != Handle::Snapshot) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
        m.lastError = ERROR_BAD_LENGTH;
        return FALSE;
    }
    if (first)
        h->next = 0;
    const std::vector<DWORD>& ids = m.processes.snapshots[value];
    if (h->next >= ids.size()) {
        m.lastError = ERROR_NO_MORE_FILES;
        return FALSE;
    }
    // The snapshot keeps what the process was when it was taken.
    const SimProcess* process = m.processes.FindProcess(ids[h->next++]);
    DWORD size = entry->dwSize;
    memset(entry, 0, sizeof(PROCESSENTRY32));
    entry->dwSize = size;
    entry->th32ProcessID = process->id;
    entry->th32ParentProcessID = process->parentId;
    entry->cntThreads = 1;
    entry->pcPriClassBase = 8;
    // The 9x family reports the executable's full path and a usage count; the NT
    // family the bare file name and a count that is always 0.
    bool family9x = m.platformId == VER_PLATFORM_WIN32_WINDOWS;
    entry->cntUsage = family9x ? 1 : 0;
    std::string exeFile = winsim::Utf8ToAnsi(family9x ? process->path : process->name);
    snprintf(entry->szExeFile, sizeof entry->szExeFile, "%s", exeFile.c_str());
    return TRUE;
}

}  // namespace

DWORD WINAPI GetCurrentProcessId()
{
    return Current().processes.currentId;
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return SnapshotEntry(snapshot, entry, true);
}

BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return SnapshotEntry(snapshot, entry, false);
}
