// Processes: a child listed, opened, waited for, ended, and what is left of it after.
#include "probe.h"
#ifndef _WIN32
#include "winsim/machine.h"
#endif

#include <string.h>

#include <string>

namespace probe {
namespace {

// A second process for the cases to open, wait for and end: under Windows the probe
// itself started again with "child" (it then sleeps); natively a process of the table.
DWORD StartChild()
{
#ifdef _WIN32
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    // A zero length or one that fills the buffer counts as failure (the path may be cut short),
    // and StartChild then returns 0 as its "no child" id, which the first case prints as
    // started=0.
    if (length == 0 || length >= sizeof self)
        return 0;
    // The path is quoted so that spaces in it stay one argument; CreateProcessA gets the string's
    // own writable buffer, since it may change the command line it is given.
    std::string commandLine = std::string("\"") + self + "\" child";
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return 0;
    // Both handles are closed at once: the cases find and open the child by its id alone.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
#else
    // Natively the child is a table entry whose parent is the probe's own id, so the snapshot's
    // parent_is_probe check can hold on both sides.
    return winsim::Current().processes.AddProcess("probe.exe", winsim::SimProcess::Open, "", GetCurrentProcessId()).id;
#endif
}

// Err is read after the handle is taken, so "null err=untouched" means the failed call left the
// poison set just before it.
std::string Result(HANDLE handle)
{
    return handle ? "set" : "null err=" + D(Err());
}

}  // namespace

void ProcessCases()
{
    DWORD child = StartChild();
    Line("proc.child.started", "%d", child != 0 ? 1 : 0);

    // The toolhelp snapshot of the NT family: the bare file name, the real parent, no usage count.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    // Filling the whole entry with kFill lets any field the API never writes show as poison.
    // dwSize must still hold the real size before each call.
    memset(&entry, kFill, sizeof entry);
    entry.dwSize = sizeof entry;
    bool childListed = false, zeroListed = false;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == 0)
            zeroListed = true;
        // Only the first entry with the child's id is printed; a later duplicate is skipped.
        if (entry.th32ProcessID == child && !childListed) {
            childListed = true;
            Line("proc.snapshot.child", "exe=%s usage=%s parent_is_probe=%d threads=%s", entry.szExeFile,
                 D(entry.cntUsage).c_str(), entry.th32ParentProcessID == GetCurrentProcessId() ? 1 : 0,
                 entry.cntThreads > 0 ? "some" : "none");
        }
        // dwSize is set again before each Process32Next, so the next call reads the right size
        // whatever the last one did to the entry.
        entry.dwSize = sizeof entry;
    }
    if (!childListed)
        Line("proc.snapshot.child", "not listed");
    CloseHandle(snapshot);
    {
        DWORD ids[1024];
        DWORD bytes = 0;
        bool enumerated = EnumProcesses(ids, sizeof ids, &bytes) != 0;
        bool zeroEnumerated = false, childEnumerated = false;
        // bytes counts what EnumProcesses wrote, so the id count is bytes / 4: 40 bytes gives 10
        // ids. More than 1024 processes would be cut short.
        for (DWORD i = 0; i < bytes / sizeof(DWORD); i++) {
            zeroEnumerated = zeroEnumerated || ids[i] == 0;
            childEnumerated = childEnumerated || ids[i] == child;
        }
        SetLastError(kPoison);
        HANDLE zero = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0);
        Line("proc.id_zero", "snapshot=%d enum=%d open=%s", zeroListed ? 1 : 0, zeroEnumerated ? 1 : 0,
             Result(zero).c_str());
        Line("proc.enum.child", "ret=%d listed=%d", enumerated ? 1 : 0, childEnumerated ? 1 : 0);
    }

    SetLastError(kPoison);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                 child);
    Line("proc.open.child", "%s", Result(process).c_str());
    {
        HMODULE module = nullptr;
        DWORD needed = 0;
        // One module slot is enough: the first module listed is read as the executable. A null
        // process handle makes this fail, which prints modules=0 and name=-.
        BOOL modules = EnumProcessModules(process, &module, sizeof module, &needed);
        char name[MAX_PATH];
        memset(name, kFill, sizeof name);
        DWORD length = modules ? GetModuleBaseNameA(process, module, name, sizeof name) : 0;
        Line("proc.module.child", "modules=%d name=%s length=%u", modules ? 1 : 0, length ? name : "-",
             static_cast<unsigned>(length));
    }
    // This handle has query rights only, so the wait that follows shows what a handle without
    // SYNCHRONIZE gets.
    HANDLE noSync = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    SetLastError(kPoison);
    DWORD waited = WaitForSingleObject(noSync, 0);
    Line("proc.wait.without_synchronize", "rc=%s err=%s", Hex(waited).c_str(), D(Err()).c_str());
    CloseHandle(noSync);

    DWORD exitCode = kPoison;
    SetLastError(kPoison);
    // A zero timeout only polls the child's state; it never blocks.
    waited = WaitForSingleObject(process, 0);
    BOOL got = GetExitCodeProcess(process, &exitCode);
    Line("proc.running", "wait=%s exitcode_ret=%d exitcode=%s", Hex(waited).c_str(), got ? 1 : 0, D(exitCode).c_str());
    SetLastError(kPoison);
    BOOL terminated = TerminateProcess(process, 7);
    Line("proc.terminate", "ret=%d err=%s", terminated ? 1 : 0, D(Err()).c_str());
    // Up to ten seconds are given for the end to take effect before the exit code is read again.
    waited = WaitForSingleObject(process, 10000);
    exitCode = kPoison;
    got = GetExitCodeProcess(process, &exitCode);
    Line("proc.ended", "wait=%s exitcode_ret=%d exitcode=%s", Hex(waited).c_str(), got ? 1 : 0, D(exitCode).c_str());
    SetLastError(kPoison);
    // A second terminate, with a different code, shows whether an ended process accepts it and
    // which exit code stays.
    terminated = TerminateProcess(process, 8);
    Line("proc.terminate.ended", "ret=%d err=%s", terminated ? 1 : 0, D(Err()).c_str());

    // The ended process lives on while a handle to it is open.
    SetLastError(kPoison);
    HANDLE again = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    exitCode = kPoison;
    got = again ? GetExitCodeProcess(again, &exitCode) : FALSE;
    Line("proc.reopen.ended_while_open", "%s exitcode=%s", Result(again).c_str(), D(exitCode).c_str());
    if (again)
        CloseHandle(again);
    // Closing the probe's last handle to the child comes before the final reopen, so that case
    // sees the process with no handle left open.
    CloseHandle(process);
    SetLastError(kPoison);
    again = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child);
    Line("proc.reopen.ended_after_close", "%s", Result(again).c_str());
    if (again)
        CloseHandle(again);
}

}  // namespace probe
