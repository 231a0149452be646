// Test support: readable date-time values and an independent civil calendar to check against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "JrnlDateTime.h"

// Builds and prints date-time values for the tests, and supplies a second calendar whose results
// don't depend on the code under test. dt stores its fields unchecked, so tests can make unreal
// dates. civilDays and civilFromDays are inverses, and kEpochCivilDays ties their 1970 origin to
// 1601.
inline CJournalDateTime dt(int nYear, int nMonth, int nDay, int nHour = 0, int nMinute = 0, int nSecond = 0) {
    return CJournalDateTime(DateValueDef{static_cast<std::int16_t>(nYear), static_cast<std::int16_t>(nMonth),
                                         static_cast<std::int16_t>(nDay)},
                            TimeValueDef{static_cast<std::int16_t>(nHour), static_cast<std::int16_t>(nMinute),
                                         static_cast<std::int16_t>(nSecond)});
}

inline void PrintTo(const CJournalDateTime& t, std::ostream* os) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02d %02d:%02d:%02d", t.dvDate.nYear, t.dvDate.nMonth,
                  t.dvDate.nDay, t.tvTime.nHour, t.tvTime.nMinute, t.tvTime.nSecond);
    *os << sz;
}

// Days from 1970-01-01 of a proleptic Gregorian date, by the era method (no tables, no loops).
constexpr std::int64_t civilDays(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, which puts the leap day at the end of the
    // year.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: -1
    // belongs to era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t y;
    unsigned m, d;
};

constexpr CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months run from March as 0, so 10 and 11 are January and February of the next year.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kEpochCivilDays = civilDays(1601, 1, 1);
