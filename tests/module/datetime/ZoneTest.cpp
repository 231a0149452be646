// Local time and UTC by the zone record: transition rules, northern and southern zones, zones without
// daylight time, the daylight setting and the two boundary values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32_hooks.h"

#include "DateTimeTestSupport.h"
#include "JrnlZone.h"

namespace {

SYSTEMTIME rule(WORD wMonth, WORD wDayOfWeek, WORD wOccurrence, WORD wHour, WORD wMinute = 0,
                WORD wYear = 0) {
    return SYSTEMTIME{wYear, wMonth, wDayOfWeek, wOccurrence, wHour, wMinute, 0, 0};
}

TIME_ZONE_INFORMATION zone(LONG lBias, LONG lStandardBias, LONG lDaylightBias, SYSTEMTIME stStandard,
                           SYSTEMTIME stDaylight) {
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = lBias;
    tzi.StandardBias = lStandardBias;
    tzi.DaylightBias = lDaylightBias;
    tzi.StandardDate = stStandard;
    tzi.DaylightDate = stDaylight;
    return tzi;
}

// Daylight from the first Sunday of April to the last Sunday of October, both at 02:00.
const TIME_ZONE_INFORMATION kNorthern = zone(300, 0, -60, rule(10, 0, 5, 2), rule(4, 0, 1, 2));
// Daylight from the first Sunday of October at 02:00 to the first Sunday of April at 03:00.
const TIME_ZONE_INFORMATION kSouthern = zone(-600, 0, -60, rule(4, 0, 1, 3), rule(10, 0, 1, 2));
// No daylight time; the daylight bias is there but must not be used.
const TIME_ZONE_INFORMATION kNoDaylight = zone(-330, 0, -60, rule(0, 0, 0, 0), rule(0, 0, 0, 0));

class ZoneTest : public ::testing::Test {
protected:
    void TearDown() override { setZoneRecord(TIME_ZONE_INFORMATION{}); }

    static CJournalDateTime toUtc(const TIME_ZONE_INFORMATION& tzi, CJournalDateTime t) {
        setZoneRecord(tzi);
        EXPECT_EQ(localToUtc(&t), 0);
        return t;
    }
    static CJournalDateTime toLocal(const TIME_ZONE_INFORMATION& tzi, CJournalDateTime t) {
        setZoneRecord(tzi);
        EXPECT_EQ(utcToLocal(&t), 0);
        return t;
    }
};

struct TransitionCase {
    const char* name;
    SYSTEMTIME stRule;
    WORD wYear;
    CJournalDateTime expected;
};

void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

class TransitionDateTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(TransitionDateTest, FindsTheRulesDayInTheYear) {
    const TransitionCase& c = GetParam();
    SYSTEMTIME st = transitionDate(c.stRule, c.wYear);
    CJournalDateTime t;
    t.setSystemTime(&st);
    EXPECT_EQ(t, c.expected);
    if (c.stRule.wYear == 0) {
        EXPECT_EQ(st.wDayOfWeek, c.stRule.wDayOfWeek);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionDateTest,
    ::testing::Values(
        TransitionCase{"FirstSundayOfApril", rule(4, 0, 1, 2), 1999, dt(1999, 4, 4, 2, 0)},
        TransitionCase{"LastSundayOfOctober", rule(10, 0, 5, 2), 1999, dt(1999, 10, 31, 2, 0)},
        TransitionCase{"LastSundayOfDecember", rule(12, 0, 5, 3), 1999, dt(1999, 12, 26, 3, 0)},
        TransitionCase{"SecondSundayOfMarch", rule(3, 0, 2, 2), 2024, dt(2024, 3, 10, 2, 0)},
        TransitionCase{"FourthThursday", rule(11, 4, 4, 0), 2023, dt(2023, 11, 23, 0, 0)},
        TransitionCase{"FirstDayIsTheWeekday", rule(9, 0, 1, 1), 2024, dt(2024, 9, 1, 1, 0)},
        TransitionCase{"LastDayIsTheWeekday", rule(3, 0, 5, 1), 2024, dt(2024, 3, 31, 1, 0)},
        TransitionCase{"LastSaturdayOfALeapFebruary", rule(2, 6, 5, 0), 2024, dt(2024, 2, 24, 0, 0)},
        TransitionCase{"KeepsMinutesAndSeconds", SYSTEMTIME{0, 4, 0, 1, 2, 30, 15, 0}, 1999,
                       dt(1999, 4, 4, 2, 30, 15)},
        TransitionCase{"AbsoluteRuleIgnoresTheYear", rule(3, 0, 14, 2, 0, 2010), 1999, dt(2010, 3, 14, 2, 0)},
        TransitionCase{"AbsoluteRuleAnotherYear", rule(3, 0, 14, 2, 0, 2010), 2024, dt(2010, 3, 14, 2, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddDaysTest, MovesByWholeDaysBothWays) {
    const FILETIME ftStart{0x12345678, 0x01C00000};
    const ULONGLONG ullStart = (ULONGLONG{ftStart.dwHighDateTime} << 32) | ftStart.dwLowDateTime;
    for (LONG lDays : {0L, 1L, -1L, 7L, -7L, 36500L, LONG_MAX, LONG_MIN}) {
        FILETIME ft = addDays(&ftStart, lDays);
        ULONGLONG ull = (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
        EXPECT_EQ(ull, ullStart + static_cast<ULONGLONG>(static_cast<LONGLONG>(lDays)) * 864000000000ULL)
            << lDays;
    }
}

TEST_F(ZoneTest, WorkedExampleInANorthernZone) {
    setZoneRecord(kNorthern);
    CJournalDateTime dtDaylight, dtStandard;
    ASSERT_TRUE(daylightTransitions(1999, &dtDaylight, &dtStandard));
    EXPECT_EQ(dtDaylight, dt(1999, 4, 4, 2, 0));
    EXPECT_EQ(dtStandard, dt(1999, 10, 31, 2, 0));

    EXPECT_EQ(toUtc(kNorthern, dt(1999, 7, 1, 12, 0)), dt(1999, 7, 1, 16, 0));
    EXPECT_EQ(toUtc(kNorthern, dt(1999, 12, 1, 12, 0)), dt(1999, 12, 1, 17, 0));
    EXPECT_EQ(toLocal(kNorthern, dt(1999, 7, 1, 16, 0)), dt(1999, 7, 1, 12, 0));
    EXPECT_EQ(toLocal(kNorthern, dt(1999, 12, 1, 17, 0)), dt(1999, 12, 1, 12, 0));
}

struct ShiftCase {
    CJournalDateTime local;
    CJournalDateTime utc;
};

void expectShifts(const TIME_ZONE_INFORMATION& tzi, std::initializer_list<ShiftCase> cases, bool bBothWays) {
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.local));
        setZoneRecord(tzi);
        CJournalDateTime t = c.local;
        localToUtc(&t);
        EXPECT_EQ(t, c.utc);
        if (bBothWays) {
            utcToLocal(&t);
            EXPECT_EQ(t, c.local) << "back from " << ::testing::PrintToString(c.utc);
        }
    }
}

TEST_F(ZoneTest, NorthernTransitionsThemselvesAreStandardTime) {
    expectShifts(kNorthern,
                 {
                     {dt(1999, 4, 4, 2, 0), dt(1999, 4, 4, 7, 0)}, // exactly the daylight start
                     {dt(1999, 4, 4, 2, 1), dt(1999, 4, 4, 6, 1)}, // just after it
                     {dt(1999, 10, 31, 1, 59), dt(1999, 10, 31, 5, 59)},
                     {dt(1999, 10, 31, 2, 0), dt(1999, 10, 31, 7, 0)}, // exactly the standard start
                     {dt(1999, 1, 15, 12, 0), dt(1999, 1, 15, 17, 0)},
                 },
                 false);
}

TEST_F(ZoneTest, SouthernTransitionsThemselvesAndJanuaryAreDaylightTime) {
    expectShifts(kSouthern,
                 {
                     {dt(2024, 1, 15, 12, 0), dt(2024, 1, 15, 1, 0)}, // January: daylight
                     {dt(2024, 4, 7, 3, 0), dt(2024, 4, 6, 16, 0)},   // exactly the standard start
                     {dt(2024, 4, 7, 3, 1), dt(2024, 4, 6, 17, 1)},   // just after it
                     {dt(2024, 7, 1, 12, 0), dt(2024, 7, 1, 2, 0)},   // winter
                     {dt(2024, 10, 6, 2, 0), dt(2024, 10, 5, 15, 0)}, // exactly the daylight start
                     {dt(2024, 12, 31, 23, 59), dt(2024, 12, 31, 12, 59)},
                 },
                 false);
}

TEST_F(ZoneTest, UtcToLocalTestsTheStandardOffsetLocalTime) {
    // Northern: UTC 07:00 is 02:00 at standard offset, exactly the daylight start, so standard time.
    EXPECT_EQ(toLocal(kNorthern, dt(1999, 4, 4, 7, 0)), dt(1999, 4, 4, 2, 0));
    EXPECT_EQ(toLocal(kNorthern, dt(1999, 4, 4, 7, 1)), dt(1999, 4, 4, 3, 1));
    // Into the previous day and year.
    EXPECT_EQ(toLocal(kNorthern, dt(2000, 1, 1, 3, 0)), dt(1999, 12, 31, 22, 0));
    // Southern: the transitions come from the UTC year (2024) even where local time is in 2025.
    EXPECT_EQ(toLocal(kSouthern, dt(2024, 12, 31, 20, 0)), dt(2025, 1, 1, 7, 0));
    EXPECT_EQ(toLocal(kSouthern, dt(2024, 7, 1, 2, 0)), dt(2024, 7, 1, 12, 0));
    // Where the year decides: daylight from the first Sunday of December to the last Tuesday of December
    // at 23:00. Local 2024-12-31 22:00 lies in 2024's daylight period (ending 2024-12-31 23:00), but the
    // UTC value is in 2025, whose daylight period has not begun; so it is standard time.
    const TIME_ZONE_INFORMATION kDecember = zone(300, 0, -60, rule(12, 2, 5, 23), rule(12, 0, 1, 2));
    EXPECT_EQ(toLocal(kDecember, dt(2025, 1, 1, 3, 0)), dt(2024, 12, 31, 22, 0));
    EXPECT_EQ(toUtc(kDecember, dt(2024, 12, 31, 22, 0)), dt(2025, 1, 1, 2, 0))
        << "local time uses its own year";
}

TEST_F(ZoneTest, UtcToLocalAfterTheClocksGoBackIsStandardTime) {
    // The standard start is a reading of the daylight clock: at 02:00 daylight time (06:00 UTC in the
    // northern zone, 16:00 UTC the day before in the southern one) the clocks go back an hour.
    struct Case {
        const TIME_ZONE_INFORMATION* lpZone;
        CJournalDateTime utc;
        CJournalDateTime local;
    };
    const Case aCases[] = {
        {&kNorthern, dt(1999, 10, 31, 5, 59), dt(1999, 10, 31, 1, 59)}, // last minute of daylight time
        {&kNorthern, dt(1999, 10, 31, 6, 30), dt(1999, 10, 31, 1, 30)}, // the hour repeated, on standard time
        {&kNorthern, dt(1999, 10, 31, 7, 0), dt(1999, 10, 31, 2, 0)},
        {&kSouthern, dt(2024, 4, 6, 15, 59), dt(2024, 4, 7, 2, 59)},
        {&kSouthern, dt(2024, 4, 6, 16, 30), dt(2024, 4, 7, 2, 30)},
        {&kSouthern, dt(2024, 4, 6, 17, 0), dt(2024, 4, 7, 3, 0)},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(toLocal(*c.lpZone, c.utc), c.local) << ::testing::PrintToString(c.utc);
}

TEST_F(ZoneTest, RoundTripsAwayFromTheTransitions) {
    // Every hour of a year in both hemispheres, except the hour skipped and the hour repeated.
    for (const auto* lpZone : {&kNorthern, &kSouthern}) {
        setZoneRecord(*lpZone);
        CJournalDateTime dtDaylight, dtStandard;
        ASSERT_TRUE(daylightTransitions(2023, &dtDaylight, &dtStandard));
        for (CJournalDateTime t = dt(2023, 1, 1, 0, 30); t.getYear() == 2023; t = addMinutes(t, 60)) {
            LONG lFromDaylight = minutesBetween(t, dtDaylight);
            LONG lFromStandard = minutesBetween(t, dtStandard);
            if ((lFromDaylight >= -60 && lFromDaylight <= 60) ||
                (lFromStandard >= -60 && lFromStandard <= 60))
                continue;
            CJournalDateTime u = t;
            localToUtc(&u);
            utcToLocal(&u);
            ASSERT_EQ(u, t);
        }
    }
}

TEST_F(ZoneTest, ZoneWithoutDaylightTimeShiftsEveryValueByBiasAndStandardBias) {
    expectShifts(kNoDaylight,
                 {
                     {dt(2024, 1, 15, 12, 0), dt(2024, 1, 15, 6, 30)},
                     {dt(2024, 7, 1, 12, 0), dt(2024, 7, 1, 6, 30)},
                     {dt(2024, 1, 1, 3, 0), dt(2023, 12, 31, 21, 30)},
                 },
                 true);
    CJournalDateTime untouched = dt(1, 2, 3);
    CJournalDateTime untouchedToo = untouched;
    EXPECT_FALSE(daylightTransitions(2024, &untouched, &untouchedToo));
    EXPECT_EQ(untouched, dt(1, 2, 3));

    // One rule month of 0 is enough to mean no daylight time.
    for (const auto& tzi : {zone(300, 0, -60, rule(0, 0, 0, 0), rule(4, 0, 1, 2)),
                            zone(300, 0, -60, rule(10, 0, 5, 2), rule(0, 0, 0, 0))})
        EXPECT_EQ(toUtc(tzi, dt(1999, 7, 1, 12, 0)), dt(1999, 7, 1, 17, 0));
}

TEST_F(ZoneTest, DisabledDaylightShiftMovesSummerAndWinterAlike) {
    for (LONG lStandardBias : {0L, 15L}) {
        TIME_ZONE_INFORMATION tzi = kNorthern;
        tzi.StandardBias = lStandardBias;
        setZoneRecord(tzi);
        disableDaylightShift();
        EXPECT_EQ(zoneRecord().DaylightBias, lStandardBias);
        EXPECT_EQ(zoneRecord().Bias, 300);
        EXPECT_EQ(std::memcmp(&zoneRecord().DaylightDate, &kNorthern.DaylightDate, sizeof(SYSTEMTIME)), 0);

        CJournalDateTime summer = dt(1999, 7, 1, 12, 0);
        CJournalDateTime winter = dt(1999, 12, 1, 12, 0);
        localToUtc(&summer);
        localToUtc(&winter);
        EXPECT_EQ(minutesBetween(summer, dt(1999, 7, 1, 12, 0)), 300 + lStandardBias);
        EXPECT_EQ(minutesBetween(winter, dt(1999, 12, 1, 12, 0)), 300 + lStandardBias);
    }
}

// The record captured from the process's zone (TZ), as initialisation captures it, converts with the
// module's rules: both sides must read a rule's week, weekday and time alike.
struct CapturedZoneCase {
    const char* tz;
    CJournalDateTime local;
    CJournalDateTime utc;
};

void PrintTo(const CapturedZoneCase& c, std::ostream* os) {
    *os << c.tz << " " << ::testing::PrintToString(c.local);
}

const CapturedZoneCase kCapturedZoneCases[] = {
    // Daylight from the second Sunday of March (10 March 2024) to the first Sunday of November.
    CapturedZoneCase{"EST5EDT,M3.2.0,M11.1.0", dt(2024, 3, 10, 1, 59), dt(2024, 3, 10, 6, 59)},
    CapturedZoneCase{"EST5EDT,M3.2.0,M11.1.0", dt(2024, 3, 10, 3, 30), dt(2024, 3, 10, 7, 30)},
    CapturedZoneCase{"EST5EDT,M3.2.0,M11.1.0", dt(2024, 3, 3, 3, 0), dt(2024, 3, 3, 8, 0)},
    CapturedZoneCase{"EST5EDT,M3.2.0,M11.1.0", dt(2024, 11, 2, 12, 0), dt(2024, 11, 2, 16, 0)},
    CapturedZoneCase{"EST5EDT,M3.2.0,M11.1.0", dt(2024, 11, 3, 3, 0), dt(2024, 11, 3, 8, 0)},
    CapturedZoneCase{"America/New_York", dt(2024, 7, 1, 12, 0), dt(2024, 7, 1, 16, 0)},
    // Southern: daylight from the first Sunday of October to the first Sunday of April at 03:00.
    CapturedZoneCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", dt(2024, 1, 15, 12, 0), dt(2024, 1, 15, 1, 0)},
    CapturedZoneCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", dt(2024, 4, 7, 4, 0), dt(2024, 4, 6, 18, 0)},
    CapturedZoneCase{"Australia/Sydney", dt(2024, 7, 1, 12, 0), dt(2024, 7, 1, 2, 0)},
    CapturedZoneCase{"Australia/Sydney", dt(2024, 10, 6, 3, 0), dt(2024, 10, 5, 16, 0)},
    // The last Sunday of the month: 31 March 2024 at 01:00 and 27 October at 02:00.
    CapturedZoneCase{"Europe/London", dt(2024, 3, 31, 0, 59), dt(2024, 3, 31, 0, 59)},
    CapturedZoneCase{"Europe/London", dt(2024, 3, 31, 2, 30), dt(2024, 3, 31, 1, 30)},
    CapturedZoneCase{"Europe/London", dt(2024, 3, 24, 12, 0), dt(2024, 3, 24, 12, 0)},
    CapturedZoneCase{"Europe/London", dt(2024, 10, 27, 3, 0), dt(2024, 10, 27, 3, 0)},
    CapturedZoneCase{"Europe/London", dt(2024, 10, 27, 0, 30), dt(2024, 10, 26, 23, 30)},
    CapturedZoneCase{"Asia/Tokyo", dt(2024, 7, 1, 9, 0), dt(2024, 7, 1, 0, 0)},
    CapturedZoneCase{"", dt(2024, 7, 1, 9, 0), dt(2024, 7, 1, 9, 0)}};

// The captured record turns the case's local time into its UTC time and back.
void expectConvertsBothWays(const CapturedZoneCase& c) {
    CJournalDateTime t = c.local;
    localToUtc(&t);
    EXPECT_EQ(t, c.utc);
    t = c.utc;
    utcToLocal(&t);
    EXPECT_EQ(t, c.local);
}

// Linux only: they set the zone record through the stand-in, or TZ inside the process, which Wine reads
// only when it starts (on Windows, the test below takes the zone Wine started in).
#if KQ_HAS_WIN32_HOOKS
TEST_F(ZoneTest, CaptureReadsTheSystemsZoneRecord) {
    win32test::resetAll();
    TIME_ZONE_INFORMATION tzi = kSouthern;
    tzi.StandardName[0] = u'A';
    win32test::setTimeZoneInformation(tzi, TIME_ZONE_ID_STANDARD);
    captureZoneRecord();
    EXPECT_EQ(std::memcmp(&zoneRecord(), &tzi, sizeof tzi), 0);

    // A zone the system can't tell: UTC without daylight time, whatever the record held.
    win32test::setTimeZoneInformation(kNorthern, TIME_ZONE_ID_INVALID);
    captureZoneRecord();
    const TIME_ZONE_INFORMATION kZero{};
    EXPECT_EQ(std::memcmp(&zoneRecord(), &kZero, sizeof kZero), 0);
    win32test::resetAll();
}

class CapturedZoneTest : public ZoneTest, public ::testing::WithParamInterface<CapturedZoneCase> {
protected:
    void SetUp() override {
        win32test::resetAll();
        const char* lpszTz = std::getenv("TZ");
        if (lpszTz)
            strSavedTz = lpszTz;
        bHadTz = lpszTz != nullptr;
    }
    void TearDown() override {
        if (bHadTz)
            setenv("TZ", strSavedTz.c_str(), 1);
        else
            unsetenv("TZ");
        ZoneTest::TearDown();
    }

    bool bHadTz = false;
    std::string strSavedTz;
};

TEST_P(CapturedZoneTest, ConvertsBothWays) {
    const CapturedZoneCase& c = GetParam();
    setenv("TZ", c.tz, 1);
    captureZoneRecord();
    expectConvertsBothWays(c);
}

INSTANTIATE_TEST_SUITE_P(Zones, CapturedZoneTest, ::testing::ValuesIn(kCapturedZoneCases));

#else
// The zone Wine read from TZ when it started (tests/module/datetime/CMakeLists.txt runs this once a zone):
// its cases convert with the module's rules both ways.
TEST_F(ZoneTest, TheZoneWineStartedInConvertsItsCasesBothWays) {
    const char* lpszTz = std::getenv("TZ");
    int nCases = 0;
    captureZoneRecord();
    for (const CapturedZoneCase& c : kCapturedZoneCases) {
        if (lpszTz == nullptr || std::strcmp(c.tz, lpszTz) != 0)
            continue;
        ++nCases;
        SCOPED_TRACE(::testing::PrintToString(c));
        expectConvertsBothWays(c);
    }
    if (nCases == 0)
        GTEST_SKIP() << "no cases for TZ " << (lpszTz ? lpszTz : "(unset)");
}
#endif

TEST_F(ZoneTest, BoundaryValuesAreNeverShiftedButTheirNeighboursAre) {
    const CJournalDateTime dtMin = dt(1601, 4, 1);
    const CJournalDateTime dtMax = dt(4500, 8, 31, 23, 59);
    struct Case {
        CJournalDateTime t;
        CJournalDateTime utc;   // convertToUtc
        CJournalDateTime local; // convertToLocal
    };
    const Case cases[] = {
        {dtMin, dtMin, dtMin},
        {dtMax, dtMax, dtMax},
        // Seconds make another value, and minute arithmetic drops them.
        {dt(1601, 4, 1, 0, 0, 30), dt(1601, 4, 1, 5, 0), dt(1601, 3, 31, 19, 0)},
        {dt(4500, 8, 31, 23, 59, 30), dt(4500, 9, 1, 3, 59), dt(4500, 8, 31, 19, 59)},
        {dt(1999, 7, 1, 12, 0), dt(1999, 7, 1, 16, 0), dt(1999, 7, 1, 8, 0)},
    };
    setZoneRecord(kNorthern);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.t));
        CJournalDateTime u = c.t;
        CJournalDateTime l = c.t;
        EXPECT_EQ(convertToUtc(&u), 0);
        EXPECT_EQ(convertToLocal(&l), 0);
        EXPECT_EQ(u, c.utc);
        EXPECT_EQ(l, c.local);
    }
}

TEST_F(ZoneTest, ConversionsTerminateForYearsOutsideTheCalendar) {
    const CJournalDateTime extremes[] = {dt(0, 0, 0),
                                         dt(-32768, -32768, -32768, -32768, -32768, -32768),
                                         dt(1600, 12, 31, 23, 59),
                                         dt(30828, 1, 1),
                                         dt(32767, 12, 31, 23, 59),
                                         dt(-1, 6, 1)};
    const TIME_ZONE_INFORMATION zones[] = {
        kNorthern, kSouthern, kNoDaylight,
        zone(LONG_MAX, LONG_MAX, LONG_MIN, rule(12, 6, 5, 23), rule(1, 0, 1, 0)),
        zone(0, 0, 0, rule(13, 9, 65535, 99), rule(65535, 7, 0, 0))};
    for (const auto& tzi : zones) {
        setZoneRecord(tzi);
        for (CJournalDateTime t : extremes) {
            CJournalDateTime u = t;
            CJournalDateTime l = t;
            convertToUtc(&u);
            convertToLocal(&l);
            EXPECT_GE(u.dvDate.nMonth, 1);
            EXPECT_LE(l.dvDate.nMonth, 12);
        }
        for (WORD wYear : {0, 1600, 30827, 30828, 65535})
            (void)transitionDate(tzi.DaylightDate, wYear);
    }
}

} // namespace
