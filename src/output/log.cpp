#include "output/log.h"

#include <cstdio>

#include "platform/change.h"
#include "platform/win32.h"

LogSettings g_logSettings;

static void WriteLogLine(const char* text)
{
    // A preview leaves no trace on the machine, not even a log line.
    if (change::Previewing())
        return;
    // Opened and closed for every line, so each line is on disk when we return.
    FILE* file = fopen(g_logSettings.path.c_str(), "a+");
    if (!file) {
        // Once per run: nobody may be there to close it (a startup script, a remote
        // session), and each box holds the run until it is closed. Later lines are dropped.
        if (g_logSettings.errorShown)
            return;
        g_logSettings.errorShown = true;
        // The box names the program and its default log, not the path that was tried.
        const char* message =
            "The Pellsweep application has encountered a problem opening the log file Pellsweep.log. Please contact "
            "your local Administrator or Qarvex technical support for further assistance with this error.";
        MessageBoxA(NULL, message, "Application Execution Error", MB_OK | MB_ICONERROR);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    fprintf(file, "%d/%d/%d %d:%d:%-2d - %s\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
            now.wSecond, text);
    fclose(file);
}

void LogMessage(const char* text)
{
    if (g_logSettings.logging > 0 || g_logSettings.debug > 0)
        WriteLogLine(text);
}

void LogDebug(const char* text)
{
    if (g_logSettings.debug > 0)
        WriteLogLine(text);
}
