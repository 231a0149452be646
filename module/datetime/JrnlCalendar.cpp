// Whole-minute calendar arithmetic. Day numbers are unsigned 32-bit and wrap; minute sums are made
// 64 bits wide so that no count, however large, overflows before it is split into days.
#include "JrnlDateTime.h"

#include <cstdint>

namespace {

constexpr ULONG ulFirstYear = 1601;
constexpr ULONG ulLastYear = 4500;
constexpr int nMonths = 12;
constexpr ULONG aulMonthDays[nMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days before the first of each month, and in the whole year, of a common year.
constexpr ULONG aulDaysBeforeMonth[nMonths + 1] = {0,   31,  59,  90,  120, 151, 181,
                                                   212, 243, 273, 304, 334, 365};

ULONG monthLength(int nMonth, bool bLeap) {
    return nMonth == 2 && bLeap ? 29 : aulMonthDays[nMonth - 1];
}

ULONG yearLength(ULONG ulYear) {
    return isLeapYear(ulYear) ? 366 : 365;
}

// Days of the years from 1601 up to, not including, ulYear.
ULONG daysBeforeYear(ULONG ulYear) {
    ULONG x = ulYear - ulFirstYear;
    return 365 * x + x / 4 - x / 100 + x / 400;
}

// A minute count split into a day carry and the time of day, by floor division: a negative count carries
// into the day before, never into a negative time.
template <class Minutes> LONG splitMinutesAs(Minutes minutes, TimeValueDef* lpTime) {
    Minutes carry = minutes / JRNL_MINUTES_PER_DAY;
    Minutes ofDay = minutes % JRNL_MINUTES_PER_DAY;
    if (ofDay < 0) {
        ofDay += JRNL_MINUTES_PER_DAY;
        --carry;
    }
    const auto lOfDay = static_cast<LONG>(ofDay);
    lpTime->nHour = static_cast<std::int16_t>(lOfDay / 60);
    lpTime->nMinute = static_cast<std::int16_t>(lOfDay % 60);
    lpTime->nSecond = 0;
    return static_cast<LONG>(carry);
}

// splitMinutes on a wide count; the carry of any sum of a 16-bit time and a 32-bit count fits 32 bits.
// A 64-bit division is a library call on a 32-bit target, so a count that fits 32 bits is split as one.
LONG splitWideMinutes(std::int64_t llMinutes, TimeValueDef* lpTime) {
    if (llMinutes >= INT32_MIN && llMinutes <= INT32_MAX)
        return splitMinutesAs(static_cast<std::int32_t>(llMinutes), lpTime);
    return splitMinutesAs(llMinutes, lpTime);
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
    // The whole months before the date's, at most a year of them.
    const int nWholeMonths = dvDate.nMonth < 1 ? 0 : dvDate.nMonth > nMonths ? nMonths : dvDate.nMonth - 1;
    ULONG n = daysBeforeYear(ulYear) + aulDaysBeforeMonth[nWholeMonths];
    if (nWholeMonths >= 2 && isLeapYear(ulYear))
        ++n;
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
    const bool bLeap = isLeapYear(ulYear);
    int nMonth = 1;
    while (nMonth < nMonths && monthLength(nMonth, bLeap) < d) {
        d -= monthLength(nMonth, bLeap);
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
