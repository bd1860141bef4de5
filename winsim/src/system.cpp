// Last error, clock and message box.
#include <ctime>

#include "winsim/machine.h"

using winsim::Current;

DWORD WINAPI GetLastError()
{
    return Current().lastError;
}

void WINAPI SetLastError(DWORD code)
{
    Current().lastError = code;
}

void WINAPI GetLocalTime(LPSYSTEMTIME time)
{
    const winsim::Machine& m = Current();
    // localTime is where the clock starts. The virtual time elapsed is added, then timegm and
    // gmtime_r split the sum again as UTC, so no daylight saving shifts it. Example: 23:59:59.900
    // plus 250 ms gives ms 1150, which is 00:00:00 of the next day with 150 ms.
    struct tm base = {};
    base.tm_year = m.localTime.wYear - 1900;
    base.tm_mon = m.localTime.wMonth - 1;
    base.tm_mday = m.localTime.wDay;
    base.tm_hour = m.localTime.wHour;
    base.tm_min = m.localTime.wMinute;
    base.tm_sec = m.localTime.wSecond;
    uint64_t ms = m.localTime.wMilliseconds + m.elapsedMs;
    time_t seconds = timegm(&base) + static_cast<time_t>(ms / 1000);
    struct tm now;
    gmtime_r(&seconds, &now);
    time->wYear = static_cast<WORD>(now.tm_year + 1900);
    time->wMonth = static_cast<WORD>(now.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(now.tm_wday);
    time->wDay = static_cast<WORD>(now.tm_mday);
    time->wHour = static_cast<WORD>(now.tm_hour);
    time->wMinute = static_cast<WORD>(now.tm_min);
    time->wSecond = static_cast<WORD>(now.tm_sec);
    time->wMilliseconds = static_cast<WORD>(ms % 1000);
}

DWORD WINAPI GetTickCount()
{
    const winsim::Machine& m = Current();
    // tickBase sets the tick count at the start of the run. Virtual elapsed time is added to it.
    return static_cast<DWORD>(m.tickBase + m.elapsedMs);  // wraps after 49.7 days, as on Windows
}

void WINAPI Sleep(DWORD milliseconds)
{
    // Nothing waits. The virtual clock jumps forward, so scripted service stop delays can pass
    // inside one Sleep.
    Current().AdvanceClock(milliseconds);
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Recorded instead of shown: the run goes on as if OK had been pressed.
    Current().messageBoxes.push_back(winsim::MessageBoxRecord{text ? text : "", caption ? caption : "", type, owner});
    return IDOK;
}
