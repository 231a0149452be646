// Whole-minute calendar arithmetic. Day numbers are unsigned 32-bit and wrap; minute sums are made
// 64 bits wide so that no count, however large, overflows before it is split into days.
#include "JrnlDateTime.h"

#include <cstdint>

namespace {

constexpr ULONG ulFirstYear = 1601;
constexpr ULONG ulLastYear = 4500;
constexpr int nMonths = 12;
constexpr ULONG aulMonthDays[nMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

ULONG monthLength(int nMonth, ULONG ulYear) {
    return nMonth == 2 && isLeapYear(ulYear) ? 29 : aulMonthDays[nMonth - 1];
}

ULONG yearLength(ULONG ulYear) {
    return isLeapYear(ulYear) ? 366 : 365;
}

// Days of the years from 1601 up to, not including, ulYear.
ULONG daysBeforeYear(ULONG ulYear) {
    ULONG x = ulYear - ulFirstYear;
    return 365 * x + x / 4 - x / 100 + x / 400;
}

// splitMinutes on a wide count; the carry of any sum of a 16-bit time and a 32-bit count fits 32 bits.
LONG splitWideMinutes(std::int64_t llMinutes, TimeValueDef* lpTime) {
    // Floor division: a negative count carries into the day before, never into a negative time.
    std::int64_t llCarry = llMinutes / JRNL_MINUTES_PER_DAY;
    std::int64_t llOfDay = llMinutes % JRNL_MINUTES_PER_DAY;
    if (llOfDay < 0) {
        llOfDay += JRNL_MINUTES_PER_DAY;
        --llCarry;
    }
    lpTime->nHour = static_cast<std::int16_t>(llOfDay / 60);
    lpTime->nMinute = static_cast<std::int16_t>(llOfDay % 60);
    lpTime->nSecond = 0;
    return static_cast<LONG>(llCarry);
}

CJournalDateTime addWideMinutes(const CJournalDateTime& t, std::int64_t llMinutes) {
    ULONG ulDay = dayNumber(t.dvDate);
    TimeValueDef tvTime;
    LONG lCarry = splitWideMinutes(std::int64_t{minuteOfDay(t.tvTime)} + llMinutes, &tvTime);
    return CJournalDateTime(dateFromDayNumber(ulDay + static_cast<ULONG>(lCarry)), tvTime);
}

} // namespace

bool isLeapYear(ULONG ulYear) {
    if (ulYear < ulFirstYear || ulYear > ulLastYear || ulYear % 4 != 0)
        return false;
    return ulYear % 100 != 0 || ulYear % 400 == 0;
}

ULONG dayNumber(const DateValueDef& dvDate) {
    // Negative years wrap like every other day-number sum: the answer is meaningless but defined.
    ULONG ulYear = static_cast<ULONG>(static_cast<LONG>(dvDate.nYear));
    ULONG n = daysBeforeYear(ulYear);
    for (int nMonth = 1; nMonth < dvDate.nMonth && nMonth <= nMonths; ++nMonth)
        n += monthLength(nMonth, ulYear);
    return n + static_cast<ULONG>(static_cast<LONG>(dvDate.nDay));
}

DateValueDef dateFromDayNumber(ULONG ulDayNumber) {
    // The first guess is never later than the true year, and each step takes at least 365 days off
    // d, so the search ends after a few steps inside the calendar's range and stays bounded far
    // beyond it.
    ULONG ulYear = ulDayNumber / 366 + ulFirstYear;
    ULONG d = ulDayNumber - daysBeforeYear(ulYear);
    while (d > yearLength(ulYear)) {
        ++ulYear;
        d = ulDayNumber - daysBeforeYear(ulYear);
    }
    int nMonth = 1;
    while (nMonth < nMonths && monthLength(nMonth, ulYear) < d) {
        d -= monthLength(nMonth, ulYear);
        ++nMonth;
    }
    return DateValueDef{static_cast<std::int16_t>(ulYear), static_cast<std::int16_t>(nMonth),
                        static_cast<std::int16_t>(d)};
}

LONG minuteOfDay(const TimeValueDef& tvTime) {
    return LONG{tvTime.nHour} * 60 + tvTime.nMinute;
}

LONG splitMinutes(LONG lMinutes, TimeValueDef* lpTime) {
    return splitWideMinutes(lMinutes, lpTime);
}

CJournalDateTime addMinutes(const CJournalDateTime& t, LONG lMinutes) {
    return addWideMinutes(t, lMinutes);
}

CJournalDateTime subtractMinutes(const CJournalDateTime& t, LONG lMinutes) {
    return addWideMinutes(t, -std::int64_t{lMinutes});
}

LONG minutesBetween(const CJournalDateTime& a, const CJournalDateTime& b) {
    // The day difference is read as signed; the sum wraps to 32 bits instead of overflowing.
    auto lDays = static_cast<LONG>(dayNumber(a.dvDate) - dayNumber(b.dvDate));
    std::int64_t llMinutes =
        std::int64_t{lDays} * JRNL_MINUTES_PER_DAY + minuteOfDay(a.tvTime) - minuteOfDay(b.tvTime);
    return static_cast<LONG>(llMinutes);
}
