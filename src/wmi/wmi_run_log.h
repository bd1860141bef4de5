// The WMI run's own log, "wmiclean.log", and the COM scope of the WMI plan.
#pragma once

#include "platform/win32.h"

class WmiRunLog {
public:
    // The file is opened (and an earlier one replaced) only with debug logging.
    explicit WmiRunLog(bool debugLogging);
    ~WmiRunLog();
    WmiRunLog(const WmiRunLog&) = delete;
    WmiRunLog& operator=(const WmiRunLog&) = delete;

    // One line of text and suffix (suffix may be null); a failing code adds
    // the line "Error (<code>): <the system's text for it>".
    void Write(const char* text, const char* suffix, HRESULT code);

private:
    void WriteLine(const char* text, const char* suffix);

    FILE* file_ = nullptr;
};

// The run log of the WMI run in progress; null outside it.
extern WmiRunLog* g_wmiRunLog;
// Writes through g_wmiRunLog when a run is in progress.
void WmiLog(const char* text, const char* suffix, HRESULT code);

// The WMI locator, from a successful WmiComScope::Initialize to the scope's end.
extern IWbemLocator* g_wbemLocator;

class WmiComScope {
public:
    WmiComScope() = default;
    // Releases the locator and uninitialises COM.
    ~WmiComScope();
    WmiComScope(const WmiComScope&) = delete;
    WmiComScope& operator=(const WmiComScope&) = delete;

    // Initialises COM and its security and creates the locator; 0 or the failing HRESULT.
    HRESULT Initialize();

private:
    bool comInitialized_ = false;
};
