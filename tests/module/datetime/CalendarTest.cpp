// The whole-minute calendar: day numbers, minute arithmetic and its normalisation, and termination
// far outside the calendar's range.
#include <gtest/gtest.h>

#include <climits>

#include "DateTimeTestSupport.h"

namespace {

// Checks the minute calendar against an independent civil calendar and against tables of
// hand-worked cases. Day numbers are tested first, in both directions, because the minute tests
// expect dates that rest on them: minutes split into a day carry and a time of day, and the carry
// moves the day number. Unreal dates go in on purpose, to pin how they normalise. The last test
// drops exact answers and asks just for termination and plausible months and days. The tests share
// no state, so their order doesn't matter.
TEST(CalendarTest, DayNumbersMatchTheGregorianCalendarOverTheWholeRange) {
    const ULONG ulLast = dayNumber(DateValueDef{4500, 12, 31});
    // Day numbers start at 1 for 1601-01-01, hence the + 1 on the difference of civil days. The
    // 2900 years hold 703 leap days, so the last number is 2900 * 365 + 703 = 1059203.
    ASSERT_EQ(static_cast<std::int64_t>(ulLast), civilDays(4500, 12, 31) - kEpochCivilDays + 1);
    for (ULONG n = 1; n <= ulLast; ++n) {
        CivilDate expected = civilFromDays(kEpochCivilDays + n - 1);
        DateValueDef dv = dateFromDayNumber(n);
        // An ASSERT ends the test at the first wrong day; an EXPECT could print about a million
        // failures from this loop.
        ASSERT_TRUE(dv.nYear == expected.y && dv.nMonth == static_cast<int>(expected.m) &&
                    dv.nDay == static_cast<int>(expected.d))
            << "day " << n << ": " << dv.nYear << "-" << dv.nMonth << "-" << dv.nDay;
        // The way back must give the same number, so the two functions are inverses over the whole
        // range.
        ASSERT_EQ(dayNumber(dv), n);
    }
}

// Pins what dayNumber does with days and months that don't exist. The day is simply added to the
// days of the months before it: 1999-02-30 is day 31 + 30 = 61 of the year, which is 2 March.
TEST(CalendarTest, DayNumberOfUnrealDates) {
    struct Case {
        DateValueDef dv;
        ULONG ulExpected;
    };
    const ULONG ulJan1999 = dayNumber(DateValueDef{1999, 1, 1});
    const Case cases[] = {
        {{1601, 1, 1}, 1},
        {{1601, 1, 0}, 0},
        {{1999, 3, 0}, dayNumber(DateValueDef{1999, 2, 28})}, // day 0: the last of the month before
        {{2000, 3, 0}, dayNumber(DateValueDef{2000, 2, 29})},
        {{1999, 0, 1}, ulJan1999}, // months 0 and 1 add nothing
        {{1999, -7, 1}, ulJan1999},
        {{1999, 13, 1}, dayNumber(DateValueDef{2000, 1, 1})}, // 13 and more add all twelve months
        {{1999, 32767, 1}, dayNumber(DateValueDef{2000, 1, 1})},
        {{1999, 2, 30}, dayNumber(DateValueDef{1999, 3, 2})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayNumber(c.dv), c.ulExpected) << c.dv.nYear << "-" << c.dv.nMonth << "-" << c.dv.nDay;
}

// Years outside 1601 to 4500 are never leap years here, even where the Gregorian rule says so:
// 1600 and 4504 give false. Inside, the usual century rule holds, so 2000 is a leap year and 1900,
// 2100 and 4500 are not.
TEST(CalendarTest, IsLeapYearOnlyInsideTheRange) {
    struct Case {
        ULONG ulYear;
        bool bLeap;
    };
    for (Case c :
         {Case{1600, false}, Case{1601, false}, Case{1604, true}, Case{1700, false}, Case{1900, false},
          Case{1999, false}, Case{2000, true}, Case{2024, true}, Case{2100, false}, Case{4496, true},
          Case{4500, false}, Case{4504, false}, Case{0, false}, Case{4, false}, Case{0xFFFFFFFC, false}})
        EXPECT_EQ(isLeapYear(c.ulYear), c.bLeap) << c.ulYear;
}

TEST(CalendarTest, SetMinutesCountsFromTheEpoch) {
    struct Case {
        LONG lMinutes;
        CJournalDateTime expected;
    };
    // The lower limit is 90 days after the epoch (31 + 28 + 31), or 129600 minutes. The upper one
    // is 1059080 days and 1439 minutes, 1525076639 in all, which is the hexadecimal value in the
    // last row.
    const Case cases[] = {
        {0, dt(1601, 1, 1)},
        {1439, dt(1601, 1, 1, 23, 59)},
        {1440, dt(1601, 1, 2)},
        {525600, dt(1602, 1, 1)}, // 1601 has 365 days
        {JRNL_MIN_MINUTES, dt(1601, 4, 1)},
        {JRNL_MAX_MINUTES, dt(4500, 8, 31, 23, 59)},
        {0x5AE6D29F, dt(4500, 8, 31, 23, 59)},
    };
    for (const Case& c : cases) {
        CJournalDateTime t;
        t.setMinutes(&c.lMinutes);
        EXPECT_EQ(t, c.expected) << c.lMinutes;
        // The constructor from a minute count must agree with setMinutes.
        EXPECT_EQ(CJournalDateTime(&c.lMinutes), c.expected) << c.lMinutes;
    }
}

struct AddCase {
    const char* name;
    CJournalDateTime start;
    LONG lMinutes;
    CJournalDateTime expected;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

class AddMinutesTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddMinutesTest, NormalisesIntoARealDate) {
    const AddCase& c = GetParam();
    EXPECT_EQ(addMinutes(c.start, c.lMinutes), c.expected);
    // Negating LONG_MIN overflows a signed LONG, so such a case could be checked by addition
    // alone.
    if (c.lMinutes != LONG_MIN) {
        EXPECT_EQ(subtractMinutes(c.start, -c.lMinutes), c.expected);
    }
}

// Adding 0 still normalises and drops the seconds. ManyYears spans 2000 years, five 400-year
// cycles of 146097 days: 730485 * 1440 = 1051898400. The names become part of the test names, so
// they must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddMinutesTest,
    ::testing::Values(
        AddCase{"ThirtiethOfFebruary", dt(2023, 2, 30, 10, 0), 30, dt(2023, 3, 2, 10, 30)},
        AddCase{"MonthThirteen", dt(2023, 13, 5, 10, 0), 30, dt(2024, 1, 5, 10, 30)},
        AddCase{"IntoTheNextYear", dt(2023, 12, 31, 23, 50), 30, dt(2024, 1, 1, 0, 20)},
        AddCase{"BackIntoALeapDay", dt(2024, 3, 1, 0, 10), -30, dt(2024, 2, 29, 23, 40)},
        AddCase{"BackIntoAnOrdinaryFebruary", dt(2023, 3, 1, 0, 10), -30, dt(2023, 2, 28, 23, 40)},
        AddCase{"ZeroDropsSeconds", dt(2023, 6, 1, 10, 0, 45), 0, dt(2023, 6, 1, 10, 0)},
        AddCase{"DayZero", dt(2023, 3, 0, 12, 0), 0, dt(2023, 2, 28, 12, 0)},
        AddCase{"HourOutOfRange", dt(2023, 6, 1, 25, 0), 0, dt(2023, 6, 2, 1, 0)},
        AddCase{"NegativeMinute", dt(2023, 6, 1, 0, -1), 0, dt(2023, 5, 31, 23, 59)},
        AddCase{"ExactlyOneDayBack", dt(2023, 1, 1), -1440, dt(2022, 12, 31)},
        AddCase{"ManyYears", dt(1601, 1, 1), 1051898400, dt(3601, 1, 1)},
        AddCase{"AcrossACenturyThatIsNoLeapYear", dt(1900, 2, 28, 12, 0), 1440, dt(1900, 3, 1, 12, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is a minus b, negative when a is earlier. From 28 February to 1 March is two days
// (2880) in 2000 but one day (1440) in 1900.
TEST(CalendarTest, MinutesBetweenIgnoresSecondsAndCountsLeapDays) {
    struct Case {
        CJournalDateTime a, b;
        LONG lExpected;
    };
    const Case cases[] = {
        {dt(2023, 6, 1, 10, 0, 59), dt(2023, 6, 1, 10, 0, 0), 0},
        {dt(2000, 3, 1), dt(2000, 2, 28), 2880},
        {dt(1900, 3, 1), dt(1900, 2, 28), 1440},
        {dt(2000, 2, 28), dt(2000, 3, 1), -2880},
        {dt(2023, 6, 1, 0, 0), dt(2023, 5, 31, 23, 59), 1},
        {dt(4500, 8, 31, 23, 59), dt(1601, 1, 1), JRNL_MAX_MINUTES},
        {dt(1601, 4, 1), dt(1601, 1, 1), JRNL_MIN_MINUTES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minutesBetween(c.a, c.b), c.lExpected)
            << ::testing::PrintToString(c.a) << " - " << ::testing::PrintToString(c.b);
}

// The carry rounds down, not towards zero, so the time of day is never negative: -1441 is -2 days
// plus 1439 minutes, or 23:59.
TEST(CalendarTest, SplitMinutesGivesADayCarryAndATimeOfDay) {
    struct Case {
        LONG lMinutes;
        LONG lCarry;
        int nHour, nMinute;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1439, 0, 23, 59},
        {1440, 1, 0, 0},
        {-1, -1, 23, 59},
        {-1440, -1, 0, 0},
        {-1441, -2, 23, 59},
        {3000, 2, 2, 0},
        {LONG_MAX, 1491308, 2, 7}, // 2147483647 = 1491308 days and 127 minutes
        {LONG_MIN, -1491309, 21, 52},
    };
    for (const Case& c : cases) {
        // Starting from 9s shows a field that splitMinutes fails to write, the seconds included.
        TimeValueDef tv{9, 9, 9};
        EXPECT_EQ(splitMinutes(c.lMinutes, &tv), c.lCarry) << c.lMinutes;
        EXPECT_EQ(tv.nHour, c.nHour) << c.lMinutes;
        EXPECT_EQ(tv.nMinute, c.nMinute) << c.lMinutes;
        EXPECT_EQ(tv.nSecond, 0) << c.lMinutes;
    }
}

TEST(CalendarTest, MinuteOfDayIgnoresSeconds) {
    EXPECT_EQ(minuteOfDay(TimeValueDef{23, 59, 59}), 1439);
    EXPECT_EQ(minuteOfDay(TimeValueDef{0, 0, 30}), 0);
    // Fields are not clamped: -1 * 60 + 30 = -30.
    EXPECT_EQ(minuteOfDay(TimeValueDef{-1, 30, 0}), -30);
}

// Far outside 1601 to 4500 the answers mean nothing, but every operation must end and stay within its
// data (the month walk clamps, the year search is bounded); run under the address sanitizer as well.
TEST(CalendarTest, TerminatesFarOutsideTheRange) {
    const CJournalDateTime extremes[] = {
        dt(4500, 12, 31, 23, 59),
        dt(1601, 1, 1),
        dt(-32768, -32768, -32768, -32768, -32768, -32768),
        dt(32767, 32767, 32767, 32767, 32767, 32767),
        dt(0, 0, 0),
        dt(1600, 12, 31),
        dt(30828, 1, 1),
    };
    for (const CJournalDateTime& t : extremes) {
        for (LONG lMinutes : {LONG_MAX, LONG_MIN, 0L, 1L, -1L, JRNL_MAX_MINUTES}) {
            // The month is the one field checked, since even for these inputs it must come out as
            // a real month.
            CJournalDateTime r = addMinutes(t, lMinutes);
            EXPECT_GE(r.dvDate.nMonth, 1);
            EXPECT_LE(r.dvDate.nMonth, 12);
            r = subtractMinutes(t, lMinutes);
            EXPECT_GE(r.dvDate.nMonth, 1);
            EXPECT_LE(r.dvDate.nMonth, 12);
            (void)minutesBetween(t, r);
        }
    }
    for (ULONG n : {0UL, 1UL, 0x7FFFFFFFUL, 0x80000000UL, 0xFFFFFFFEUL, 0xFFFFFFFFUL}) {
        DateValueDef dv = dateFromDayNumber(n);
        EXPECT_GE(dv.nMonth, 1) << n;
        EXPECT_LE(dv.nMonth, 12) << n;
        // Day 0 is accepted because number 0 stands for the day before the first, written
        // 1601-01-00.
        EXPECT_GE(dv.nDay, 0) << n;
        EXPECT_LE(dv.nDay, 31) << n;
    }
    // Samples the rest of the unsigned range with 429 values. The limit is lowered by one step so
    // that n can't wrap round to a small number and loop forever.
    for (ULONG n = 0; n < 0xFFFFFFFFUL - 9999991UL; n += 9999991UL) {
        DateValueDef dv = dateFromDayNumber(n);
        ASSERT_TRUE(dv.nMonth >= 1 && dv.nMonth <= 12 && dv.nDay >= 0 && dv.nDay <= 31) << n;
    }
}

} // namespace
