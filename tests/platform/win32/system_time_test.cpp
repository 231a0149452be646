// SYSTEMTIME <-> FILETIME: values, weekdays and Windows' range checks.
#include <cstring>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

// The high half is widened before the shift, because shifting a 32-bit DWORD by 32 bits is
// undefined.
unsigned long long ticks(const FILETIME& ft) {
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Inverse of ticks(); the low half comes first, as in FILETIME's member order.
FILETIME fileTime(unsigned long long value) {
    return {static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

struct TimePoint {
    SYSTEMTIME st; // with its true weekday
    unsigned long long ticks;
};

// SYSTEMTIME's third member is the weekday, ahead of the day, with Sunday as 0: 1970-01-01 is
// {1970, 1, 4, 1}, a Thursday. A tick is 100 ns, so one millisecond after the start of 1601 is
// 10'000.
const TimePoint kPoints[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {{1601, 1, 1, 1, 0, 0, 0, 1}, 10'000},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 116'444'736'000'000'000ULL},
    {{2000, 2, 2, 29, 12, 34, 56, 789}, 125'963'012'967'890'000ULL},
    {{9999, 12, 5, 31, 0, 0, 0, 0}, 2'650'466'880'000'000'000ULL},
    {{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ULL},
};

TEST(Win32SystemTime, ConvertsBothWaysWithTheWeekday) {
    for (const TimePoint& point : kPoints) {
        SCOPED_TRACE(point.st.wYear);
        SYSTEMTIME input = point.st;
        input.wDayOfWeek = 6; // ignored on input
        // Both halves start nonzero, so the first point, whose answer is 0 ticks, passes only if
        // the call writes them.
        FILETIME ft{1, 1};
        ASSERT_TRUE(SystemTimeToFileTime(&input, &ft));
        EXPECT_EQ(ticks(ft), point.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(std::memcmp(&back, &point.st, sizeof back), 0)
            << back.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek;
    }
}

TEST(Win32SystemTime, RoundTripsEveryDayAcrossCenturyAndLeapBoundaries) {
    for (unsigned long long day = 109'000; day < 109'000 + 3 * 366; ++day) { // 1899-06 .. 1902-06
        // A day is 864'000'000'000 ticks. The added 12'345'678 ticks are 1.2345678 s: 1 s and 234
        // ms survive the trip through SYSTEMTIME, the last 5'678 ticks don't.
        FILETIME ft = fileTime(day * 864'000'000'000ULL + 12'345'678);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
        ASSERT_EQ(ticks(back), ticks(ft) - 5'678) << "below a millisecond is dropped";
        // Day 0, 1601-01-01, was a Monday, hence the shift by one: day 6 gives 7 % 7 = 0, a
        // Sunday.
        ASSERT_EQ(st.wDayOfWeek, (day + 1) % 7);
    }
}

TEST(Win32SystemTime, FileTimeToSystemTimeTakesEverythingBelowTheSignBit) {
    FILETIME largest = fileTime(0x7FFFFFFFFFFFFFFFULL);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&largest, &st));
    SYSTEMTIME expected{30828, 9, 4, 14, 2, 48, 5, 477};
    EXPECT_EQ(std::memcmp(&st, &expected, sizeof st), 0);
    for (unsigned long long bad : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        FILETIME ft = fileTime(bad);
        // Clears the code the previous round left, which would otherwise satisfy the check below.
        SetLastError(0);
        EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Win32SystemTime, SystemTimeToFileTimeRefusesWhatWindowsRefuses) {
    struct Case {
        const char* what;
        SYSTEMTIME st;
    };
    // Each case breaks one limit and is otherwise valid. 1 January 30828 would still fit a
    // FILETIME, and the opposite conversion reaches September of that year, but this direction
    // ends with 30827.
    const Case cases[] = {
        {"year 1600", {1600, 12, 0, 31, 0, 0, 0, 0}},
        {"year 30828", {30828, 1, 0, 1, 0, 0, 0, 0}},
        {"month 0", {2024, 0, 0, 1, 0, 0, 0, 0}},
        {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}},
        {"31 April", {2024, 4, 0, 31, 0, 0, 0, 0}},
        {"29 February 2023", {2023, 2, 0, 29, 0, 0, 0, 0}},
        {"29 February 1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
        {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}},
        {"minute 60", {2024, 1, 0, 1, 0, 60, 0, 0}},
        {"second 60", {2024, 1, 0, 1, 0, 0, 60, 0}},
        {"millisecond 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILETIME ft{0x1111, 0x2222};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(ft.dwLowDateTime, 0x1111u) << "the target keeps its contents";
    }
    // Counterpart of the refused 29 February 1900: a century year is a leap year only when 400
    // divides it.
    SYSTEMTIME leap2000{2000, 2, 0, 29, 23, 59, 59, 999};
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&leap2000, &ft));
}

// Both clock calls must read the override, here 2000-02-29 12:34:56.789 from kPoints, and return
// to the real clock once it is cleared.
TEST_F(Win32Test, SystemClockFollowsTheOverride) {
    FILETIME fixed = fileTime(125'963'012'967'890'000ULL);
    win32test::setSystemTime(fixed);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(ticks(now), ticks(fixed));
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMilliseconds, 789);
    win32test::clearSystemTimeOverride();
    GetSystemTimeAsFileTime(&now);
    EXPECT_GT(ticks(now), 133'000'000'000'000'000ULL); // after 2022
}

} // namespace
