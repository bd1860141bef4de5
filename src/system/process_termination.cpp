#include "system/process_termination.h"

#include <string.h>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/system_library.h"
#include "output/log.h"
#include "output/text.h"
#include "system/privileges.h"

// The structures the system checks by size keep their 32-bit sizes in the product.
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA as Windows checks it");
static_assert(sizeof(void*) != 4 || sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 of the 32-bit system");

// All access as the headers of NT 4 and Windows 2000 define it: the larger
// mask of later headers is refused by those systems.
static const DWORD kProcessAllAccess = 0x1F0FFF;
// The first id buffer: 256 ids. It doubles while it comes back full.
static const DWORD kFirstIdBufferSize = 1024;

static bool ReadPlatform(DWORD* platformId)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return false;
    *platformId = version.dwPlatformId;
    return true;
}

static void LogDebugId(const char* format, DWORD processId)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, format, static_cast<unsigned>(processId));
    LogDebug(message);
}

// A block of the process heap, freed on every way out.
class HeapBuffer {
public:
    explicit HeapBuffer(SIZE_T size) : block_(HeapAlloc(GetProcessHeap(), 0, size)) {}
    ~HeapBuffer()
    {
        if (block_)
            HeapFree(GetProcessHeap(), 0, block_);
    }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    DWORD* Ids() const { return static_cast<DWORD*>(block_); }

private:
    LPVOID block_;
};

int KillProcessList(char* list)
{
    for (char* name = strtok(list, ","); name; name = strtok(NULL, ","))
        EnumProcs(KillIfNameMatches, reinterpret_cast<LPARAM>(name));
    return 0;
}

BOOL WINAPI WowTaskCallback(DWORD, WORD, WORD task16, PSZ, PSZ fileName, LPARAM taskContext)
{
    TaskContext* task = reinterpret_cast<TaskContext*>(taskContext);
    if (!task->callback(task->processId, task16, fileName, task->context)) {
        task->ended = TRUE;
        return TRUE;
    }
    return FALSE;
}

struct PsapiEntryPoints {
    decltype(&EnumProcesses) enumProcesses;
    decltype(&EnumProcessModules) enumProcessModules;
    decltype(&GetModuleBaseNameW) getModuleBaseName;
};

// The executable name of one process into a MAX_PATH buffer; empty when the
// process cannot be opened or its name not read. The name is read as Windows
// stores it and shown in the code page without its best fit: a character the code
// page lacks becomes '?', which no file name holds, so that a look-alike
// (fullwidth ｈｔｔｐｄ.exe) never matches the name it resembles.
static void ReadProcessName(const PsapiEntryPoints& psapi, DWORD processId, char* name, DWORD size)
{
    name[0] = '\0';
    KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process.Valid())
        return;
    HMODULE module;
    DWORD needed;
    if (!psapi.enumProcessModules(process.Get(), &module, sizeof module, &needed))
        return;
    WCHAR wide[MAX_PATH];
    DWORD length = psapi.getModuleBaseName(process.Get(), module, wide, MAX_PATH);
    if (length == 0)
        return;
    // A name cut to the buffer may come back without its NUL.
    std::string shown = ShownName(NameText(wide, length < MAX_PATH ? length : MAX_PATH - 1));
    snprintf(name, size, "%s", shown.c_str());
}

static bool IsNtvdm(const char* name)
{
    size_t length = strlen(name);
    return length >= 9 && _stricmp(name + length - 9, "NTVDM.EXE") == 0;
}

static int EnumNtProcesses(ProcessCallback callback, LPARAM context)
{
    SystemLibrary psapiLibrary("PSAPI.DLL");
    if (!psapiLibrary.Valid())
        return 0;
    SystemLibrary vdmdbg("VDMDBG.DLL");
    if (!vdmdbg.Valid())
        return 0;
    PsapiEntryPoints psapi;
    psapi.enumProcesses = psapiLibrary.EntryPoint<decltype(&EnumProcesses)>("EnumProcesses");
    psapi.enumProcessModules = psapiLibrary.EntryPoint<decltype(&EnumProcessModules)>("EnumProcessModules");
    psapi.getModuleBaseName = psapiLibrary.EntryPoint<decltype(&GetModuleBaseNameW)>("GetModuleBaseNameW");
    auto enumTasks = vdmdbg.EntryPoint<decltype(&VDMEnumTaskWOWEx)>("VDMEnumTaskWOWEx");
    if (!psapi.enumProcesses || !psapi.enumProcessModules || !psapi.getModuleBaseName || !enumTasks)
        return 0;

    // With the debug privilege the names of other accounts' processes can be read.
    // It stays on: the walk needs it until KillPid switches it off.
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Out()))
        LogDebug("Failed to get a token to the current process - EnumProcs");
    else if (!SetPrivilege(token.Get(), SE_DEBUG_NAME, TRUE))
        LogDebug("SetPrivilege: Failed to set token debug privilege 1");
    token.Close();

    // A full buffer may have cut the list short: read it again into one twice the size.
    DWORD size = kFirstIdBufferSize;
    DWORD returned = 0;
    for (;;) {
        HeapBuffer ids(size);
        if (!ids.Ids())
            return 0;
        if (!psapi.enumProcesses(ids.Ids(), size, &returned))
            return 0;
        if (returned < size) {
            char name[MAX_PATH];
            DWORD count = returned / sizeof(DWORD);
            for (DWORD i = 0; i < count; i++) {
                DWORD id = ids.Ids()[i];
                ReadProcessName(psapi, id, name, sizeof name);
                if (!callback(id, 0, name, context))
                    break;
                if (IsNtvdm(name)) {
                    TaskContext task = {id, callback, context, FALSE};
                    enumTasks(id, WowTaskCallback, reinterpret_cast<LPARAM>(&task));
                    if (task.ended)
                        break;
                }
            }
            return 1;
        }
        if (size > 0x7FFFFFFF / 2)
            return 0;  // no process list is that long; stop before the size wraps
        size *= 2;
    }
}

static const char* FileNamePart(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Windows 95, 98 and Me: the toolhelp snapshot, whose entries carry the
// executable's full path. Its file-name part is what is compared.
static int EnumSnapshotProcesses(ProcessCallback callback, LPARAM context)
{
    SystemLibrary kernel("KERNEL32.DLL");
    if (!kernel.Valid())
        return 0;
    auto createSnapshot = kernel.EntryPoint<decltype(&CreateToolhelp32Snapshot)>("CreateToolhelp32Snapshot");
    auto first = kernel.EntryPoint<decltype(&Process32First)>("Process32First");
    auto next = kernel.EntryPoint<decltype(&Process32Next)>("Process32Next");
    if (!createSnapshot || !first || !next)
        return 0;
    KernelHandle snapshot(createSnapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid())
        return 0;
    PROCESSENTRY32 entry;
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot.Get(), &entry); more; more = next(snapshot.Get(), &entry)) {
        entry.szExeFile[sizeof entry.szExeFile - 1] = '\0';
        if (!callback(entry.th32ProcessID, 0, FileNamePart(entry.szExeFile), context))
            break;
        entry.dwSize = sizeof entry;
    }
    return 1;
}

int EnumProcs(ProcessCallback callback, LPARAM context)
{
    DWORD platformId;
    if (!ReadPlatform(&platformId))
        return 0;
    if (platformId == VER_PLATFORM_WIN32_NT)
        return EnumNtProcesses(callback, context);
    if (platformId == VER_PLATFORM_WIN32_WINDOWS)
        return EnumSnapshotProcesses(callback, context);
    return 0;
}

BOOL KillIfNameMatches(DWORD processId, WORD, const char* name, LPARAM wantedName)
{
    DWORD platformId;
    if (!ReadPlatform(&platformId))
        return FALSE;
    // Compared where it lies: a name of any length is never copied into a smaller buffer.
    const char* wanted = reinterpret_cast<const char*>(wantedName);
    if (!name || !name[0] || _stricmp(name, wanted) != 0)
        return TRUE;
    char message[kMessageSize];
    FormatLine(message, sizeof message, "Killing process %s", wanted);
    ReportLine(message);
    // A matching 16-bit task takes its whole NTVDM process with it.
    KillPid(processId);
    return TRUE;
}

int KillPid(DWORD processId)
{
    DWORD platformId;
    if (!ReadPlatform(&platformId))
        return 0;
    KernelHandle token;
    bool privileged = false;
    if (platformId == VER_PLATFORM_WIN32_NT) {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Out())) {
            LogDebug("Failed to get a token to the current process - Kill PID");
        } else if (!SetPrivilege(token.Get(), SE_DEBUG_NAME, TRUE)) {
            LogDebug("SetPrivilege: Failed to set token debug privilege - Kill PID");
            token.Close();
        } else {
            privileged = true;
        }
    }
    KernelHandle process(OpenProcess(kProcessAllAccess, FALSE, processId));
    if (!process.Valid())
        LogDebugId("Failed to open a handle to PID: %u", processId);
    // Only the opening needs the privilege; it goes off again before the termination.
    if (privileged)
        SetPrivilege(token.Get(), SE_DEBUG_NAME, FALSE);
    if (!process.Valid() || !change::TerminateProcess(process.Get(), static_cast<UINT>(-1), processId))
        LogDebugId("Failed to terminate PID: %u", processId);
    return 0;
}
