// The simulated clock behind Sleep, GetTickCount and GetLocalTime.
#include "winsim_fixture.h"

#include <vector>

namespace {

class WinsimClock : public WinsimTest {};

TEST_F(WinsimClock, LocalTimeFollowsSleep)
{
    // Lists every SYSTEMTIME field in declaration order, so one EXPECT_EQ compares all eight and a
    // failure shows which position differs.
    auto fields = [](const SYSTEMTIME& t) {
        return std::vector<int>{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                t.wMilliseconds};
    };
    // Each case starts the clock at start, sleeps each amount in turn, then reads the local time;
    // 23:59:59.500 on 31 December plus 600 ms carries through every field to 1 January 2004
    // 00:00:00.100, the weekday going from 3 to 4.
    struct Case {
        const char* label;
        SYSTEMTIME start;
        std::vector<DWORD> sleeps;
        SYSTEMTIME expected;
    } cases[] = {
        {"no sleep", {2003, 11, 2, 4, 14, 7, 9, 0}, {}, {2003, 11, 2, 4, 14, 7, 9, 0}},
        {"within a second", {2003, 11, 2, 4, 14, 7, 9, 0}, {250, 250}, {2003, 11, 2, 4, 14, 7, 9, 500}},
        {"over a minute", {2003, 11, 2, 4, 14, 7, 59, 900}, {200}, {2003, 11, 2, 4, 14, 8, 0, 100}},
        {"over the year end", {2003, 12, 3, 31, 23, 59, 59, 500}, {600}, {2004, 1, 4, 1, 0, 0, 0, 100}},
        {"onto a leap day", {2004, 2, 6, 28, 23, 59, 59, 999}, {1}, {2004, 2, 0, 29, 0, 0, 0, 0}},
        {"a whole day", {2003, 11, 2, 4, 14, 7, 9, 0}, {86400000}, {2003, 11, 3, 5, 14, 7, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        M().localTime = c.start;
        M().clockBoundMs = 2 * 86400000ull;  // a whole day of waiting is meant here
        for (DWORD ms : c.sleeps)
            Sleep(ms);
        SYSTEMTIME now;
        // Pre-filling with kFill makes any field GetLocalTime fails to write show up as a
        // mismatch.
        memset(&now, kFill, sizeof now);
        GetLocalTime(&now);
        EXPECT_EQ(fields(c.expected), fields(now));
    }
}

TEST_F(WinsimClock, TickCountWrapsAt32Bits)
{
    // The tick base sits 256 ms below 2^32: 0xff ms more reaches 0xffffffff and 2 more wrap to 1.
    M().tickBase = 0xffffff00u;
    const DWORD start = GetTickCount();
    EXPECT_EQ(0xffffff00u, start);
    Sleep(0xff);
    EXPECT_EQ(0xffffffffu, GetTickCount());
    Sleep(2);
    EXPECT_EQ(1u, GetTickCount());
    EXPECT_EQ(0x101u, GetTickCount() - start) << "unsigned differences survive the wrap";
}

}  // namespace
