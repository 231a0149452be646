// CJournalDateTime: its parts, its order, and FILETIME and SYSTEMTIME without zone shift.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DateTimeTestSupport.h"

namespace {

// Checks the memory layout of CJournalDateTime, its comparison operators and its conversions from
// and to the Windows time types. Expected FILETIME values are counts of 100 ns ticks since 1601,
// worked out by ticksOf from the independent calendar. fileTime and ticks pack and unpack such a
// count, so comparisons are made on one 64-bit number. Two of the tests pin the failure rule: when
// the system refuses a conversion, the target keeps its old value.
constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = 86400ULL * kTicksPerSecond;

FILETIME fileTime(ULONGLONG ullTicks) {
    return FILETIME{static_cast<DWORD>(ullTicks), static_cast<DWORD>(ullTicks >> 32)};
}

// The high half is widened before the shift; shifting a 32-bit value by 32 bits would be
// undefined.
ULONGLONG ticks(const FILETIME& ft) {
    return (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// Ticks of a UTC instant, from the independent calendar.
ULONGLONG ticksOf(int y, unsigned m, unsigned d, int h, int mi, int s) {
    // The cast to unsigned needs a date on or after 1601-01-01, which is tick 0.
    auto days = static_cast<ULONGLONG>(civilDays(y, m, d) - kEpochCivilDays);
    return days * kTicksPerDay + static_cast<ULONGLONG>((h * 60 + mi) * 60 + s) * kTicksPerSecond;
}

TEST(JournalDateTimeTest, PartsAreATimeThenADate) {
    CJournalDateTime empty;
    const std::int16_t zeros[6] = {};
    EXPECT_EQ(std::memcmp(&empty, zeros, sizeof zeros), 0) << "a new value is all zero";

    CJournalDateTime t(DateValueDef{1999, 7, 1}, TimeValueDef{16, 5, 30});
    // The time comes first in memory although the constructor takes the date first. Each part is
    // three 16-bit fields, so the date starts at layout + 3 and takes 6 bytes.
    const std::int16_t layout[6] = {16, 5, 30, 1999, 7, 1};
    EXPECT_EQ(std::memcmp(&t, layout, sizeof layout), 0);
    EXPECT_EQ(t.getYear(), 1999);

    DateValueDef dv{};
    TimeValueDef tv{};
    t.getDate(&dv);
    t.getTime(&tv);
    EXPECT_EQ(std::memcmp(&dv, layout + 3, 6), 0);
    EXPECT_EQ(std::memcmp(&tv, layout, 6), 0);

    const DateValueDef dvNew{2024, 2, 29};
    const TimeValueDef tvNew{0, 1, 2};
    t.setDate(&dvNew);
    // Setting the date must leave the time alone, and the reverse holds for setTime below.
    EXPECT_EQ(t, dt(2024, 2, 29, 16, 5, 30));
    t.setTime(&tvNew);
    EXPECT_EQ(t, dt(2024, 2, 29, 0, 1, 2));
}

// Fields are compared as they stand, from year down to second, with no check that the date is
// real. So 2000-13-01 comes before 2001-01-01, although addMinutes would turn it into that very
// day.
TEST(JournalDateTimeTest, OrderIsLexicographicOnSignedFieldsWithSeconds) {
    struct Case {
        CJournalDateTime a, b;
        int nOrder; // -1 a earlier, 0 equal, 1 a later
    };
    const Case cases[] = {
        {dt(2000, 1, 1), dt(2000, 1, 1), 0},
        {dt(2000, 1, 1, 0, 0, 1), dt(2000, 1, 1), 1}, // seconds count
        {dt(2001, 1, 1), dt(2000, 12, 31, 23, 59, 59), 1},
        {dt(2000, 2, 1), dt(2000, 1, 31), 1},
        {dt(2000, 1, 2), dt(2000, 1, 1, 23), 1},
        {dt(2000, 1, 1, 1), dt(2000, 1, 1, 0, 59), 1},
        {dt(2000, 1, 1, 0, 1), dt(2000, 1, 1, 0, 0, 59), 1},
        {dt(2000, -1, 1), dt(2000, 1, 1), -1}, // signed: month -1 comes first
        {dt(2000, 13, 1), dt(2001, 1, 1), -1}, // no normalising
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        EXPECT_EQ(c.a == c.b, c.nOrder == 0);
        EXPECT_EQ(c.a != c.b, c.nOrder != 0);
        EXPECT_EQ(c.a > c.b, c.nOrder > 0);
        EXPECT_EQ(c.a < c.b, c.nOrder < 0);
        // The swapped operands check that both directions agree, and that equal values are neither
        // less nor greater.
        EXPECT_EQ(c.b > c.a, c.nOrder < 0);
        EXPECT_EQ(c.b<c.a, c.nOrder> 0);
    }
}

TEST(JournalDateTimeTest, FileTimeRoundTripsWithoutZoneShiftDroppingMilliseconds) {
    struct Case {
        CJournalDateTime t;
        ULONGLONG ullTicks;
    };
    const Case cases[] = {
        {dt(1601, 1, 1), 0},
        {dt(1999, 7, 1, 16, 0, 0), ticksOf(1999, 7, 1, 16, 0, 0)},
        {dt(2024, 2, 29, 23, 59, 59), ticksOf(2024, 2, 29, 23, 59, 59)},
        {dt(4500, 8, 31, 23, 59), ticksOf(4500, 8, 31, 23, 59, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.t));
        FILETIME ft{};
        c.t.getFileTime(&ft);
        EXPECT_EQ(ticks(ft), c.ullTicks);

        CJournalDateTime back;
        // A second has 10000000 ticks, so this is the last tick of the same second. Converting
        // back must cut it off, not carry into the next second.
        const FILETIME ftLate = fileTime(c.ullTicks + 9999999); // 999.9999 ms later: not rounded up
        back.setFileTime(&ftLate);
        EXPECT_EQ(back, c.t);
    }
}

TEST(JournalDateTimeTest, FileTimeTheSystemRejectsLeavesTheValueUnchanged) {
    // The time parts are not zero, so a value that was cleared or partly overwritten would show.
    const CJournalDateTime before = dt(1999, 7, 1, 12, 30, 15);
    // Both counts have the top bit set, which FileTimeToSystemTime refuses.
    for (ULONGLONG ullTicks : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
        CJournalDateTime t = before;
        const FILETIME ft = fileTime(ullTicks);
        t.setFileTime(&ft);
        EXPECT_EQ(t, before) << std::hex << ullTicks;
    }
}

TEST(JournalDateTimeTest, ValueTheSystemCantConvertLeavesTheFileTimeUnchanged) {
    const ULONGLONG ullBefore = 0x0123456789ABCDEFULL;
    // Each value breaks a different limit: a year before 1601, a month past 12, a day the month
    // lacks, hour 24 and a negative year.
    std::vector<CJournalDateTime> refused = {dt(1600, 12, 31), dt(2000, 13, 1), dt(2000, 2, 30),
                                             dt(2000, 1, 1, 24, 0), dt(-1, 1, 1)};
#if !defined(_WIN32)
    // Windows refuses years past 30827; Wine converts them, so only the stand-in can show this one.
    refused.push_back(dt(30828, 1, 1));
#endif
    for (const CJournalDateTime& t : refused) {
        // Refilled for each value, so one unwanted write can't affect the check of the next.
        FILETIME ft = fileTime(ullBefore);
        t.getFileTime(&ft);
        EXPECT_EQ(ticks(ft), ullBefore) << ::testing::PrintToString(t);
    }
}

TEST(JournalDateTimeTest, SetSystemTimeIgnoresWeekdayAndMilliseconds) {
    // The third field is the weekday and the fourth the day. 6 means Saturday, but 23 November
    // 2023 was a Thursday, so a result that relied on the weekday would differ. The 999
    // milliseconds must not round second 9 up to 10.
    const SYSTEMTIME st{2023, 11, 6, 23, 14, 5, 9, 999};
    CJournalDateTime t;
    t.setSystemTime(&st);
    EXPECT_EQ(t, dt(2023, 11, 23, 14, 5, 9));
}

} // namespace
