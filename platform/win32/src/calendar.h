// Proleptic Gregorian calendar arithmetic on day counts since 1601-01-01 (day 0, a Monday).
#pragma once

#include <cstdint>

namespace win32 {

// Converts between calendar dates and day numbers, with the tick and second constants needed to go
// on to FILETIME values. daysFromCivil and civilFromDays are inverses that share one scheme: years
// begin in March and are grouped into 400-year eras of 146097 days. floorDiv and weekdayOfDays
// keep their results right for days before 1601. Everything is constexpr, so the assertions at the
// end check it during the build.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * kSecondsPerDay;
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;

struct CivilDate {
    int year;
    int month; // 1-12
    int day;   // 1-31
};

constexpr bool isLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month must be 1 to 12, as it indexes the table directly.
constexpr int daysInMonth(int year, int month) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Days since 1601-01-01 of a date (negative before it); counted in 400-year eras starting in March.
constexpr std::int64_t daysFromCivil(int year, int month, int day) {
    // January and February count to the year before, which puts the leap day at the end of the
    // counted year.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1, not 0.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0, 31, 61 for March,
    // April, May.
    std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe 135080; 4 * 146097 + 135080 is 719468, which cancels and
    // leaves 134774.
    return era * 146097 + doe - 719468 + kDaysFrom1601To1970;
}

constexpr CivilDate civilFromDays(std::int64_t days) {
    std::int64_t z = days - kDaysFrom1601To1970 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing. The era's last day, 146096, becomes 145999 and
    // gives year 399; undivided by these corrections it would give 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// a / b rounded down for b > 0 (C++ division rounds toward zero).
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // -1 / 86400 is 0 with remainder -1, so the result becomes -1.
    return a / b - (a % b < 0 ? 1 : 0);
}

// 0 = Sunday, as SYSTEMTIME counts weekdays.
constexpr int weekdayOfDays(std::int64_t days) {
    // Day 0 is a Monday, hence the 1. The remainder can be negative: day -2 gives -1, which
    // becomes 6, Saturday.
    int w = static_cast<int>((days + 1) % 7);
    return w < 0 ? w + 7 : w;
}

static_assert(daysFromCivil(1601, 1, 1) == 0 && daysFromCivil(1970, 1, 1) == kDaysFrom1601To1970);
static_assert(civilFromDays(0).year == 1601 && civilFromDays(kDaysFrom1601To1970).year == 1970);
static_assert(floorDiv(-1, kSecondsPerDay) == -1 && floorDiv(-kSecondsPerDay, kSecondsPerDay) == -1);
static_assert(weekdayOfDays(0) == 1 && weekdayOfDays(kDaysFrom1601To1970) == 4); // Monday, Thursday

} // namespace win32
