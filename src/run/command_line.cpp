#include "run/command_line.h"

#include <cstring>

#include "platform/win32.h"
#include "platform/wow64.h"
#include "run/actions.h"
#include "record/change_record.h"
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
    LogMessage(kWow64Warning);
    ConsolePrintf("\n%s", kWow64Warning);
}

static void PrintHelp()
{
    for (size_t i = 0; i < kHelpTextCount; i++)
        printf("%s", kHelpText[i]);
}

int RunCommandLine(int argc, char* argv[])
{
    if (argc < 2 || strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return 0;
    }
    bool warned = false;
    for (int i = 1; i < argc; i++) {
        // Each test is made whatever the earlier ones found: after -l the
        // remaining tests look at the path argument.
        if (strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            g_logSettings.logging = 1;
            i++;
            g_logSettings.path = argv[i];
            LogMessage("Logging enabled");
        }
        if (strcmp(argv[i], "-d") == 0) {
            g_logSettings.debug = 1;
            LogDebug("Debug logging enabled");
        }
        if (strcmp(argv[i], "-c") == 0) {
            WarnOnWow64(warned);
            RunCleanup();
        }
        if (strcmp(argv[i], "-r") == 0) {
            WarnOnWow64(warned);
            RemoveLegacyI2cDriver();
        }
        // Preview, undo bundle and run report: in force for what follows them.
        if (strcmp(argv[i], "-n") == 0)
            StartPreview();
        if (strcmp(argv[i], "-b") == 0 && i + 1 < argc && !StartUndoBundle(argv[++i]))
            break;
        if (strcmp(argv[i], "-j") == 0 && i + 1 < argc)
            StartRunReport(argv[++i]);
    }
    FinishChangeRecord();
    return 0;
}
