// The application and debug log: two levels of one file named with -l.
#pragma once

#include <string>

struct LogSettings {
    int logging = 0;   // set by -l
    int debug = 0;     // set by -d
    std::string path;  // the argument after -l, kept whole
    bool errorShown = false;  // the box about an unopenable log is shown once per run
    bool consoleErrors = false;  // set by -e: an unopenable log is reported on the console, not in a box
    bool openFailed = false;     // a line could not be written
};

extern LogSettings g_logSettings;

// Progress and outcome lines: written when logging or debug logging is on.
void LogMessage(const char* text);
// Failure details: written only when debug logging is on.
void LogDebug(const char* text);
// The file stays open from its first line on, each line handed to the system as it is
// written; this closes it (at the end of the run), and the next line opens it again.
void CloseLog();
