#include "output/log.h"

#include <cstdio>
#include <string>

#include "platform/change.h"
#include "platform/win32.h"

LogSettings g_logSettings;

namespace {

// The log file stays open from its first line to the end of the run: opening and
// closing it for every line cost more than the deletions it reports.
FILE* g_logFile = nullptr;
std::string g_openPath;  // the path g_logFile was opened with

// The file named by -l, opened for appending when it is not open already.
FILE* OpenLogFile()
{
    if (g_logFile && g_openPath == g_logSettings.path)
        return g_logFile;
    CloseLog();
    g_logFile = fopen(g_logSettings.path.c_str(), "a+");
    if (g_logFile)
        g_openPath = g_logSettings.path;
    return g_logFile;
}

void ReportUnopenableLog()
{
    // Once per run: nobody may be there to close it (a startup script, a remote
    // session), and each box holds the run until it is closed. Later lines are dropped.
    g_logSettings.openFailed = true;
    if (g_logSettings.errorShown)
        return;
    g_logSettings.errorShown = true;
    if (g_logSettings.consoleErrors) {
        if (g_logSettings.path.empty())
            printf("\nUnable to write the log: no log file is named with -l\n");
        else
            printf("\nUnable to open the log file %s\n", g_logSettings.path.c_str());
        return;
    }
    // A preview asks nothing of anyone.
    if (change::Previewing())
        return;
    // The box names the program and its default log, not the path that was tried.
    const char* message =
        "The Pellsweep application has encountered a problem opening the log file Pellsweep.log. Please contact "
        "your local Administrator or Qarvex technical support for further assistance with this error.";
    MessageBoxA(NULL, message, "Application Execution Error", MB_OK | MB_ICONERROR);
}

// Whether the run could open the log file, told without creating or opening it: an
// existing file that is not read-only, or a new one in a directory that exists.
bool LogWouldOpen(const std::string& path)
{
    if (path.empty())
        return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos)
        return true;  // in the current directory
    std::string directory = path.substr(0, separator + 1);
    if (directory.size() > 3 || directory[directory.size() - 2] != ':')
        directory.pop_back();  // "C:\" keeps its separator, "C:\dir\" loses it
    attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteLogLine(const char* text)
{
    // A preview leaves no trace on the machine, not even a log line; it only tells,
    // as the run would, a log file that cannot be opened.
    if (change::Previewing()) {
        if (!LogWouldOpen(g_logSettings.path))
            ReportUnopenableLog();
        return;
    }
    FILE* file = OpenLogFile();
    if (!file) {
        ReportUnopenableLog();
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    fprintf(file, "%d/%d/%d %d:%d:%-2d - %s\n", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
            now.wSecond, text);
    // Handed to the system at once: a run that dies still leaves every line it logged.
    fflush(file);
}

}  // namespace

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

void CloseLog()
{
    if (g_logFile)
        fclose(g_logFile);
    g_logFile = nullptr;
    g_openPath.clear();
}
