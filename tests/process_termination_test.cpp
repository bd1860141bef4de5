// Process enumeration and termination on the simulated machine: the kill walk,
// the debug privilege across a walk, the id buffer, 16-bit tasks, the 9x
// snapshot and each failure line.
#include "system/process_termination.h"

#include <cstring>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "system/system_tables.h"

namespace {

using winsim::SimProcess;

// Exit code the simulated machine gives a terminated process; tests compare it with STILL_ACTIVE,
// which a process left running keeps.
const DWORD kKilled = 0xFFFFFFFFu;

// Wraps the kill walk over the shared kill list and reads a process's exit code back from the
// simulated process table.
class ProcessTerminationTest : public SimTest {
protected:
    void KillAll()
    {
        // KillProcessList takes a non-const char pointer, so the list is copied into a std::string
        // and that buffer is passed; kKillList itself is never handed over.
        std::string list = kKillList;
        EXPECT_EQ(KillProcessList(&list[0]), 0);
    }
    // Dereferences the lookup without a check, so call it only with ids the test itself added.
    DWORD ExitCode(DWORD id) { return M().processes.FindProcess(id)->exitCode; }
};

// Records every process a walk reaches; ends it at a chosen name.
struct Visit {
    DWORD id;
    WORD task;
    std::string name;
};
struct Recorder {
    std::vector<Visit> visits;
    // Null records every process; otherwise the walk stops at the first visit whose name equals
    // this string exactly, case included.
    const char* endAt = nullptr;
};
// Callback for EnumProcs, with the context carrying a Recorder pointer. Each visit is recorded
// before the check, so the visit that ends the walk is the last entry in visits; returning FALSE
// is what ends the walk.
BOOL Record(DWORD processId, WORD taskHandle, const char* name, LPARAM context)
{
    Recorder* recorder = reinterpret_cast<Recorder*>(context);
    recorder->visits.push_back(Visit{processId, taskHandle, name});
    return !recorder->endAt || strcmp(recorder->endAt, name) != 0;
}

// Each case runs on a freshly reset machine with one process, so the only possible console line is
// the one its own name causes. Prefixes, suffixes, a missing or shortened extension and a trailing
// space all miss; only the whole name matches, in any case.
TEST_F(ProcessTerminationTest, WholeNamesMatchCaseInsensitively)
{
    struct Case {
        const char* name;
        bool killed;
        // The console line quotes the list's own spelling, so "kzdlogengine.exe" is reported as
        // "KZDLogEngine.exe".
        const char* line;  // the list entry that names it
    } cases[] = {
        {"kzdipc.exe", true, "kzdipc.exe"},
        {"KZDIPC.EXE", true, "kzdipc.exe"},
        {"kzdlogengine.exe", true, "KZDLogEngine.exe"},
        {"kzdipc.exe.bak", false, nullptr},
        {"xkzdipc.exe", false, nullptr},
        {"kzdipc", false, nullptr},
        {"kzdipc.ex", false, nullptr},
        {"kzdipc.exe ", false, nullptr},
        {"explorer.exe", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winsim::Reset();
        DWORD id = M().processes.AddProcess(c.name).id;
        KillAll();
        EXPECT_EQ(ExitCode(id), c.killed ? kKilled : static_cast<DWORD>(STILL_ACTIVE));
        EXPECT_EQ(M().console, c.killed ? std::string("\nKilling process ") + c.line : "");
        // Every handle the walk opened and every heap block it took must be released again,
        // whether or not a name matched.
        EXPECT_EQ(M().OpenHandleCount(), 0u);
        EXPECT_TRUE(M().processes.heapBlocks.empty());
    }
}

TEST_F(ProcessTerminationTest, TwoProcessesOfOneNameAndTheDebugPrivilege)
{
    // With the privilege needed to open them, the first kill switches it off for
    // the rest of the walk: the second httpd.exe is found only by entry 28,
    // after snmp.exe of entry 17.
    struct Case {
        const char* label;
        SimProcess::Access access;
        // Expected order of the "Killing process" lines, which the walk prints as it reaches each
        // match.
        std::vector<std::string> order;
    } cases[] = {
        {"own processes", SimProcess::Open, {"httpd.exe", "httpd.exe", "snmp.exe"}},
        {"another account's", SimProcess::NeedsDebugPrivilege, {"httpd.exe", "snmp.exe", "httpd.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // RunLogged collects the app log, the full log including debug lines, and the console for
        // whatever the lambda does.
        LoggedRun run = RunLogged([&] {
            winsim::ProcessTable& table = winsim::Current().processes;
            table.AddProcess("httpd.exe", c.access);
            // Differs from the first only in case, so both match the same list entry.
            table.AddProcess("HTTPD.EXE", c.access);
            table.AddProcess("snmp.exe", c.access);
            std::string list = kKillList;
            KillProcessList(&list[0]);
            // Whatever the order of the lines, all three processes must end killed.
            for (const SimProcess& p : table.table)
                EXPECT_EQ(p.exitCode, kKilled) << p.name;
            // The last walk switched it on and killed nothing.
            EXPECT_TRUE(winsim::Current().security.Enabled("SeDebugPrivilege"));
        });
        std::vector<std::string> lines;
        for (const std::string& name : c.order)
            lines.push_back("Killing process " + name);
        EXPECT_EQ(run.app, lines);
        EXPECT_EQ(run.all, lines);  // and nothing for the debug log
        std::string console;
        for (const std::string& line : lines)
            console += "\n" + line;
        EXPECT_EQ(run.console, console);
    }
}

// A process needing the debug privilege is still killed by pid, and the privilege is off again
// afterwards, as it was before the call.
TEST_F(ProcessTerminationTest, KillPidSwitchesThePrivilegeOnOnlyToOpen)
{
    DWORD id = M().processes.AddProcess("kzdagent.exe", SimProcess::NeedsDebugPrivilege).id;
    ASSERT_FALSE(M().security.Enabled("SeDebugPrivilege"));
    EXPECT_EQ(KillPid(id), 0);
    EXPECT_EQ(ExitCode(id), kKilled);
    EXPECT_FALSE(M().security.Enabled("SeDebugPrivilege"));
    // Its enabled-by-default bit survives the round trip.
    M().security.privileges["SeDebugPrivilege"] = SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED;
    DWORD other = M().processes.AddProcess("kzdagent.exe", SimProcess::NeedsDebugPrivilege).id;
    EXPECT_EQ(KillPid(other), 0);
    EXPECT_EQ(ExitCode(other), kKilled);
    // The privilege was set enabled before the call, but it comes back with only its
    // enabled-by-default bit: the enabled bit is cleared, not restored.
    EXPECT_EQ(M().security.privileges["SeDebugPrivilege"], static_cast<DWORD>(SE_PRIVILEGE_ENABLED_BY_DEFAULT));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

TEST_F(ProcessTerminationTest, FailureLinesGoToTheDebugLogOnly)
{
    // The two debug lines the walk writes when the privilege cannot be switched on, here because
    // the token holds no privileges at all.
    const std::vector<std::string> noPrivilege = {"AdjustTokenPrivileges - SetPrivilege first pass failed",
                                                  "SetPrivilege: Failed to set token debug privilege 1"};
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
        SimProcess::Access access;
        std::vector<std::string> walkDebug;  // written by the walk before any match
        bool killed;
        std::vector<std::string> killDebug;  // written after "Killing process"
    } cases[] = {
        {"no token", [](winsim::Machine& m) { m.FailCall("OpenProcessToken", ERROR_ACCESS_DENIED); },
         SimProcess::Open, {"Failed to get a token to the current process - EnumProcs"}, true,
         {"Failed to get a token to the current process - Kill PID"}},
        // Not an administrator: another account's process shows no name, is
        // never matched, and nothing is said about it.
        {"no privilege, another account's process", [](winsim::Machine& m) { m.security.privileges.clear(); },
         SimProcess::NeedsDebugPrivilege, noPrivilege, false, {}},
        {"no privilege, own process", [](winsim::Machine& m) { m.security.privileges.clear(); }, SimProcess::Open,
         noPrivilege, true,
         {"AdjustTokenPrivileges - SetPrivilege first pass failed",
          "SetPrivilege: Failed to set token debug privilege - Kill PID"}},
        {"readable but not to be terminated", [](winsim::Machine&) {}, SimProcess::ReadOnly, {}, false,
         {"Failed to open a handle to PID: 256", "Failed to terminate PID: 256"}},
        {"refuses termination", [](winsim::Machine& m) { m.FailCall("TerminateProcess", ERROR_ACCESS_DENIED); },
         SimProcess::Open, {}, false, {"Failed to terminate PID: 256"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool killed = false;
        // Each case adds one process, so it gets id 256 on the reset machine, the id the failure
        // lines quote.
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            DWORD id = m.processes.AddProcess("kzdtopo.exe", c.access).id;
            ASSERT_EQ(id, 256u);
            // Arranged after the process exists, so a fault or a cleared privilege affects only
            // the walk.
            c.arrange(m);
            EnumProcs(KillIfNameMatches, reinterpret_cast<LPARAM>("kzdtopo.exe"));
            killed = m.processes.FindProcess(id)->exitCode == kKilled;
            EXPECT_EQ(m.OpenHandleCount(), 0u);
        });
        EXPECT_EQ(killed, c.killed);
        // Only a process that needs the privilege is unreadable, and so unmatched. Every other
        // case logs "Killing process" even where the kill then fails, as "readable but not to be
        // terminated" shows with killed false.
        bool matched = c.access != SimProcess::NeedsDebugPrivilege;
        std::vector<std::string> app;
        if (matched)
            app.push_back("Killing process kzdtopo.exe");
        // Full log order: the walk's own lines, then the match line, then what the kill wrote.
        std::vector<std::string> all = c.walkDebug;
        all.insert(all.end(), app.begin(), app.end());
        all.insert(all.end(), c.killDebug.begin(), c.killDebug.end());
        EXPECT_EQ(run.app, app);
        EXPECT_EQ(run.all, all);
    }
}

// The sizes fit byte counts of 4-byte ids, so 1024 bytes hold 256 ids. With 255 processes the 1020
// bytes returned leave room, so one call is enough. With 256 the buffer is exactly full, which
// cannot be told apart from a longer list, so it is read again at 2048. 512 processes fill 2048
// too and end at 4096; 1000 need 4000 bytes, below 4096.
TEST_F(ProcessTerminationTest, IdBufferDoublesWhileItComesBackFull)
{
    struct Case {
        size_t processes;
        std::vector<DWORD> sizes;
    } cases[] = {
        {1, {1024}},
        {255, {1024}},
        {256, {1024, 2048}},
        {512, {1024, 2048, 4096}},
        {1000, {1024, 2048, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processes);
        winsim::Reset();
        // Adds one svchost.exe fewer than the case's count, so the kzdipc.exe added next is the
        // last id.
        for (size_t i = 0; i + 1 < c.processes; i++)
            M().processes.AddProcess("svchost.exe");
        M().processes.AddProcess("kzdipc.exe");  // the last id of all: found only in a list read whole
        Recorder recorder;
        // EnumProcs returns nonzero when the walk completed.
        EXPECT_NE(EnumProcs(Record, reinterpret_cast<LPARAM>(&recorder)), 0);
        EXPECT_EQ(M().processes.enumBufferSizes, c.sizes);
        ASSERT_EQ(recorder.visits.size(), c.processes);
        EXPECT_EQ(recorder.visits.back().name, "kzdipc.exe");
        EXPECT_TRUE(M().processes.heapBlocks.empty());
        EXPECT_EQ(M().OpenHandleCount(), 0u);
    }
}

// None of the first four can be named: System never opens, smss.exe needs the debug privilege
// erased below, and the other two have their module calls fail. Each is still visited, with an
// empty name.
TEST_F(ProcessTerminationTest, NamesThatCannotBeReadAreEmpty)
{
    M().processes.AddProcess("System", SimProcess::Never);
    M().processes.AddProcess("smss.exe", SimProcess::NeedsDebugPrivilege);
    M().processes.AddProcess("noname.exe");
    M().processes.AddProcess("nomodules.exe");
    M().processes.AddProcess(std::string(300, 'k') + ".exe");
    M().FailCall("GetModuleBaseNameW", ERROR_ACCESS_DENIED, "noname.exe");
    M().FailCall("EnumProcessModules", 299, "nomodules.exe");
    M().security.privileges.erase("SeDebugPrivilege");
    Recorder recorder;
    EXPECT_NE(EnumProcs(Record, reinterpret_cast<LPARAM>(&recorder)), 0);
    ASSERT_EQ(recorder.visits.size(), 5u);
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(recorder.visits[i].name, "") << i;
    // A name longer than the buffer arrives cut to it, and matches nothing.
    EXPECT_EQ(recorder.visits[4].name, std::string(259, 'k'));
    // TRUE keeps the walk going: a name that matches nothing neither ends the walk nor kills,
    // however long it is.
    EXPECT_TRUE(KillIfNameMatches(1, 0, recorder.visits[4].name.c_str(), reinterpret_cast<LPARAM>("kzdipc.exe")));
    std::string huge(5000, 'x');
    EXPECT_TRUE(KillIfNameMatches(1, 0, huge.c_str(), reinterpret_cast<LPARAM>("kzdipc.exe")));
    EXPECT_EQ(M().console, "");
}

// NTVDM's 16-bit tasks are visited right after the NTVDM process itself. Each carries that
// process's id, the task's first value as task handle and its last string as name.
TEST_F(ProcessTerminationTest, SixteenBitTasksOfNtvdm)
{
    SimProcess& vdm = M().processes.AddProcess("ntvdm.exe");
    vdm.tasks = {{0x11, 0x21, "WOWEXEC", "C:\\WINDOWS\\system32\\wowexec.exe"}, {0x12, 0x22, "KZDIPC", "KZDIPC.EXE"}};
    DWORD vdmId = vdm.id;
    DWORD after = M().processes.AddProcess("after.exe").id;

    Recorder recorder;
    EXPECT_NE(EnumProcs(Record, reinterpret_cast<LPARAM>(&recorder)), 0);
    ASSERT_EQ(recorder.visits.size(), 4u);
    EXPECT_EQ(recorder.visits[1].id, vdmId);
    EXPECT_EQ(recorder.visits[1].task, 0x11);
    EXPECT_EQ(recorder.visits[2].name, "KZDIPC.EXE");
    EXPECT_EQ(recorder.visits[2].task, 0x12);
    EXPECT_EQ(recorder.visits[3].id, after);

    // A callback that ends the walk inside the tasks ends the whole walk.
    Recorder ending;
    ending.endAt = "C:\\WINDOWS\\system32\\wowexec.exe";
    EXPECT_NE(EnumProcs(Record, reinterpret_cast<LPARAM>(&ending)), 0);
    // Only the NTVDM process itself and the wowexec task are visited; neither the second task nor
    // after.exe is reached.
    EXPECT_EQ(ending.visits.size(), 2u);

    // A matching task takes its whole NTVDM process with it.
    EnumProcs(KillIfNameMatches, reinterpret_cast<LPARAM>("kzdipc.exe"));
    // The match is on a task, but the kill ends the NTVDM process that hosts both tasks;
    // after.exe, listed later, is left running.
    EXPECT_EQ(ExitCode(vdmId), kKilled);
    EXPECT_EQ(ExitCode(after), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(M().console, "\nKilling process kzdipc.exe");
}

// Each case removes something the walk depends on. EnumProcs must then return zero without
// visiting anything, the kill list must kill nothing, and no line may reach any log or the
// console.
TEST_F(ProcessTerminationTest, TheWalkDoesNotRunWithoutItsLibraries)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Machine&)> arrange;
    } cases[] = {
        {"no PSAPI", [](winsim::Machine& m) { m.missingModules.insert("PSAPI.DLL"); }},
        {"no VDMDBG", [](winsim::Machine& m) { m.missingModules.insert("VDMDBG.DLL"); }},
        {"no EnumProcesses", [](winsim::Machine& m) { m.missingEntryPoints.insert("PSAPI.DLL!EnumProcesses"); }},
        {"no VDMEnumTaskWOWEx",
         [](winsim::Machine& m) { m.missingEntryPoints.insert("VDMDBG.DLL!VDMEnumTaskWOWEx"); }},
        {"process list unreadable", [](winsim::Machine& m) { m.FailCall("EnumProcesses", ERROR_ACCESS_DENIED); }},
        {"no memory", [](winsim::Machine& m) { m.FailCall("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY); }},
        {"no memory for the larger buffer",
         [](winsim::Machine& m) {
             // 300 ids overflow the first 1024-byte buffer, so the walk must allocate a larger
             // one; the case's label puts the out-of-memory failure there.
             for (int i = 0; i < 300; i++)
                 m.processes.AddProcess("svchost.exe");
             m.faults.push_back(winsim::Fault{"HeapAlloc", "", ERROR_NOT_ENOUGH_MEMORY, -1});
             m.faults.insert(m.faults.begin(), winsim::Fault{"HeapAlloc", "", 0, 1});
         }},
        {"version unreadable", [](winsim::Machine& m) { m.FailCall("GetVersionExA", ERROR_INVALID_PARAMETER); }},
        {"Win32s", [](winsim::Machine& m) { m.platformId = VER_PLATFORM_WIN32s; }},
        {"an unknown platform", [](winsim::Machine& m) { m.platformId = 3; }},
        {"no toolhelp on 9x",
         [](winsim::Machine& m) {
             // On the 9x family the walk uses the toolhelp snapshot, so a missing Process32Next is
             // enough to stop it.
             m.platformId = VER_PLATFORM_WIN32_WINDOWS;
             m.missingEntryPoints.insert("KERNEL32.DLL!Process32Next");
         }},
        {"no snapshot on 9x",
         [](winsim::Machine& m) {
             m.platformId = VER_PLATFORM_WIN32_WINDOWS;
             m.FailCall("CreateToolhelp32Snapshot", ERROR_NOT_ENOUGH_MEMORY);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            DWORD id = m.processes.AddProcess("kzdipc.exe").id;
            c.arrange(m);
            Recorder recorder;
            EXPECT_EQ(EnumProcs(Record, reinterpret_cast<LPARAM>(&recorder)), 0);
            EXPECT_TRUE(recorder.visits.empty());
            std::string list = kKillList;
            KillProcessList(&list[0]);
            EXPECT_EQ(m.processes.FindProcess(id)->exitCode, static_cast<DWORD>(STILL_ACTIVE));
            EXPECT_EQ(m.OpenHandleCount(), 0u);
            EXPECT_TRUE(m.processes.heapBlocks.empty());
        });
        EXPECT_EQ(run.console, "");
        EXPECT_TRUE(run.all.empty());
    }
}

// On 9x the snapshot gives a full path and only its file name part is compared. A path ending in
// XKZDIPC.EXE is therefore no match, while a bare name with no directory still is.
TEST_F(ProcessTerminationTest, NineXSnapshotComparesTheFileNamePart)
{
    M().platformId = VER_PLATFORM_WIN32_WINDOWS;
    M().windowsDirectory = "C:\\WINDOWS";
    DWORD agent = M().processes.AddProcess("KZDIPC.EXE", SimProcess::Open, "C:\\WINDOWS\\SYSTEM\\KZDIPC.EXE").id;
    DWORD lookAlike = M().processes.AddProcess("XKZDIPC.EXE", SimProcess::Open, "C:\\APPS\\XKZDIPC.EXE").id;
    DWORD bare = M().processes.AddProcess("HTTPD.EXE", SimProcess::Open, "HTTPD.EXE").id;
    // No token on this family: a failure to get one is never even tried.
    M().FailCall("OpenProcessToken", 120);
    EnableLogs(true, true);
    KillAll();
    EXPECT_EQ(ExitCode(agent), kKilled);
    EXPECT_EQ(ExitCode(lookAlike), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(ExitCode(bare), kKilled);
    // Lines quote the list's spelling, and no line reports the failing OpenProcessToken, since it
    // is never called.
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Killing process kzdipc.exe", "Killing process httpd.exe"}));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// With GetVersionExA failing, the callback returns FALSE, ending the walk, even for a name that
// matches. KillPid returns 0, and neither call writes to the console.
TEST_F(ProcessTerminationTest, AnUnreadableVersionEndsTheWalkAtTheCallback)
{
    M().FailCall("GetVersionExA", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(KillIfNameMatches(256, 0, "kzdipc.exe", reinterpret_cast<LPARAM>("kzdipc.exe")));
    EXPECT_EQ(KillPid(256), 0);
    EXPECT_EQ(M().console, "");
}

}  // namespace
