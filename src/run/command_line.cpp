#include "run/command_line.h"

#include <cstring>
#include <vector>

#include "platform/handles.h"
#include "platform/win32.h"
#include "platform/wow64.h"
#include "run/actions.h"
#include "record/change_record.h"
#include "record/undo_restore.h"
#include "output/log.h"
#include "output/text.h"
#include "run/run_tables.h"

// A 32-bit build on 64-bit Windows sees only the 32-bit registry view and system
// folder: the administrator is told once, before the first action, and it runs on.
static void WarnOnWow64(bool& warned)
{
    if (warned)
        return;
    warned = true;
    if (!IsWow64Program())
        return;
    ReportLine(kWow64Warning);
}

static void PrintHelp()
{
    for (size_t i = 0; i < kHelpTextCount; i++)
        printf("%s", kHelpText[i]);
}

// What passes from one argument to the next.
struct RunState {
    bool warned = false;   // the 32-bit program on 64-bit Windows has said so
    bool stopped = false;  // an undo bundle could not be made: nothing more is done
    // Read without acting: the values -l and -j, and -b, took.
    std::vector<const char*> outputs;
    std::vector<const char*> bundles;
};

// The tests of one argument, in order; act false only tells whether it was recognised.
// Each test is made whatever the earlier ones found: after -l, -b or -j the remaining
// tests look at the value that option took.
static bool TakeArgument(int argc, char* argv[], int& i, bool act, RunState& state)
{
    bool known = false;
    if (strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
        known = true;
        i++;
        if (!act)
            state.outputs.push_back(argv[i]);
        if (act) {
            g_logSettings.logging = 1;
            g_logSettings.path = argv[i];
            LogMessage("Logging enabled");
        }
    }
    if (strcmp(argv[i], "-d") == 0) {
        known = true;
        if (act) {
            g_logSettings.debug = 1;
            LogDebug("Debug logging enabled");
        }
    }
    if (strcmp(argv[i], "-c") == 0) {
        known = true;
        if (act) {
            WarnOnWow64(state.warned);
            RunCleanup();
        }
    }
    if (strcmp(argv[i], "-r") == 0) {
        known = true;
        if (act) {
            WarnOnWow64(state.warned);
            RemoveLegacyI2cDriver();
        }
    }
    // The preview is in force from the start (see RunCommandLine); undo bundle and run
    // report for what follows them.
    if (strcmp(argv[i], "-n") == 0)
        known = true;
    if (strcmp(argv[i], "-b") == 0 && i + 1 < argc) {
        known = true;
        i++;
        if (!act)
            state.bundles.push_back(argv[i]);
        if (act && !StartUndoBundle(argv[i])) {
            state.stopped = true;
            return known;
        }
    }
    if (strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
        known = true;
        i++;
        if (!act)
            state.outputs.push_back(argv[i]);
        if (act)
            StartRunReport(argv[i]);
    }
    // -e is read before the run; -h anywhere but first is passed over.
    if (strcmp(argv[i], "-e") == 0 || strcmp(argv[i], "-h") == 0)
        known = true;
    return known;
}

// The first argument that no test recognises (a misspelt option, a value missing
// after -l, -b or -j), or null.
static const char* FindUnknownArgument(int argc, char* argv[])
{
    RunState state;
    for (int i = 1; i < argc; i++) {
        int first = i;
        if (!TakeArgument(argc, argv, i, false, state))
            return argv[first];
    }
    return nullptr;
}

// A log or run report that would be written over a file of an undo bundle (its
// journal, restore.cmd, ...) would cost the bundle its promise, or be run by it:
// the -l or -j value that names one, or null.
static const char* FindOutputInBundle(int argc, char* argv[])
{
    RunState state;
    for (int i = 1; i < argc; i++)
        TakeArgument(argc, argv, i, false, state);
    for (const char* output : state.outputs) {
        for (const char* bundle : state.bundles) {
            if (NamesUndoBundleFile(bundle, output))
                return output;
        }
    }
    return nullptr;
}

// Whether the option stands anywhere on the command line.
static bool HasOption(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

static const int kExitFailed = 1;

// -e: 1 when a change was refused, or a log, report or bundle asked for could not be
// written; else 3010 when something waits for the restart; else 0.
static int ExitStatus(const RunOutcome& outcome, const RunState& state)
{
    if (outcome.failed > 0 || outcome.reportUnwritten || g_logSettings.openFailed || state.stopped)
        return kExitFailed;
    if (outcome.restartNeeded)
        return ERROR_SUCCESS_REBOOT_REQUIRED;
    return 0;
}

// One run at a time: two would interleave their stop steps and their read-and-rewrite
// of UpperFilters, DependOnService and the autorecover list. The named mutex exists
// while a run holds it open, and the system closes it when that run ends, however it
// ends. False when another run holds it; a guard that cannot be made at all stops nothing.
static bool TakeRunGuard(KernelHandle& guard)
{
    *guard.Out() = CreateMutexA(NULL, FALSE, kRunGuardName);
    DWORD error = GetLastError();
    if (!guard.Valid()) {
        *guard.Out() = CreateMutexA(NULL, FALSE, kRunGuardLocalName);
        error = GetLastError();
    }
    return !(guard.Valid() && error == ERROR_ALREADY_EXISTS);
}

// Said on the console and in the log this command line names (its first -l).
static void ReportAnotherRun(int argc, char* argv[])
{
    ConsolePrintf("\n%s\n", kAnotherRunMessage);
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "-l") == 0) {
            g_logSettings.logging = 1;
            g_logSettings.path = argv[i + 1];
            LogMessage(kAnotherRunMessage);
            break;
        }
    }
}

// -u dir, alone: the bundle's restore, which restore.cmd runs. One run at a time, as for a cleanup.
static int RestoreOnly(int argc, char* argv[])
{
    if (argc != 3 || strcmp(argv[1], kRestoreOption) != 0) {
        printf("\n%s\nNothing was done\n", kRestoreUsage);
        return ERROR_INVALID_PARAMETER;
    }
    KernelHandle guard;
    if (!TakeRunGuard(guard)) {
        printf("\n%s\n", kAnotherRunMessage);
        return kExitFailed;
    }
    return RestoreUndoBundle(argv[2]);
}

int RunCommandLine(int argc, char* argv[])
{
    if (argc < 2 || strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return 0;
    }
    if (HasOption(argc, argv, kRestoreOption))
        return RestoreOnly(argc, argv);
    // A fleet acts on the status: a command line it misspelt must not pass for a clean
    // run, so with -e nothing is done unless every argument is understood.
    bool exitStatus = HasOption(argc, argv, "-e");
    if (exitStatus) {
        if (const char* unknown = FindUnknownArgument(argc, argv)) {
            printf("\nUnknown option or missing value: %s\nNothing was done\n", unknown);
            return ERROR_INVALID_PARAMETER;
        }
        g_logSettings.consoleErrors = true;
    }
    if (const char* output = FindOutputInBundle(argc, argv)) {
        printf("\nThe log or run report %s is a file of the undo bundle\nNothing was done\n", output);
        return exitStatus ? ERROR_INVALID_PARAMETER : 0;
    }
    // A preview changes nothing: it neither takes the guard nor is stopped by it.
    KernelHandle guard;
    bool preview = HasOption(argc, argv, "-n");
    if (!preview && !TakeRunGuard(guard)) {
        ReportAnotherRun(argc, argv);
        CloseLog();
        return exitStatus ? kExitFailed : 0;
    }
    if (exitStatus)
        StartCounting();
    // A preview writes nothing, not even the log lines of the options before -n.
    if (preview)
        StartPreview();
    RunState state;
    for (int i = 1; i < argc && !state.stopped; i++)
        TakeArgument(argc, argv, i, true, state);
    RunOutcome outcome = FinishChangeRecord();
    CloseLog();
    return exitStatus ? ExitStatus(outcome, state) : 0;
}
