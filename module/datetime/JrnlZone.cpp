// Local time and UTC by the zone record's daylight rules.
#include "JrnlZone.h"

#include <cstdint>

namespace {

constexpr ULONGLONG ullTicksPerDay = 864000000000ULL;
constexpr WORD wLastOccurrence = 5;

TIME_ZONE_INFORMATION tziZone{};

bool zoneHasDaylight() {
    return tziZone.StandardDate.wMonth != 0 && tziZone.DaylightDate.wMonth != 0;
}

ULONGLONG ticksOf(const FILETIME& ft) {
    return (ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

FILETIME fileTimeOf(ULONGLONG ullTicks) {
    return FILETIME{static_cast<DWORD>(ullTicks), static_cast<DWORD>(ullTicks >> 32)};
}

// Whether a local time lies in daylight time by the transitions of nYear. Both transitions are local
// times, each read on the clock it ends: the daylight start on the standard clock (sAtDaylightStart),
// the standard start on the daylight clock (sAtStandardStart). Northern zones (daylight start before
// standard start) keep daylight time strictly between them; southern ones everywhere but strictly
// between standard start and daylight start.
bool isDaylight(const CJournalDateTime& sAtDaylightStart, const CJournalDateTime& sAtStandardStart,
                short nYear) {
    CJournalDateTime dtDaylight;
    CJournalDateTime dtStandard;
    if (!daylightTransitions(nYear, &dtDaylight, &dtStandard))
        return false;
    if (dtDaylight < dtStandard)
        return dtDaylight < sAtDaylightStart && sAtStandardStart < dtStandard;
    return !(dtStandard < sAtStandardStart && sAtDaylightStart < dtDaylight);
}

// The sum of two biases, wrapped to 32 bits rather than overflowing for a nonsensical record.
LONG biasSum(LONG lBias, LONG lShift) {
    return static_cast<LONG>(std::int64_t{lBias} + lShift);
}

// Built once: every date value converted passes through here.
bool isBoundaryValue(const CJournalDateTime& t) {
    static const CJournalDateTime dtMin(&JRNL_MIN_MINUTES);
    static const CJournalDateTime dtMax(&JRNL_MAX_MINUTES);
    return t == dtMin || t == dtMax;
}

} // namespace

void captureZoneRecord() {
    TIME_ZONE_INFORMATION tzi{};
    if (GetTimeZoneInformation(&tzi) == TIME_ZONE_ID_INVALID)
        tzi = TIME_ZONE_INFORMATION{};
    tziZone = tzi;
}

void disableDaylightShift() {
    tziZone.DaylightBias = tziZone.StandardBias;
}

void setZoneRecord(const TIME_ZONE_INFORMATION& tzi) {
    tziZone = tzi;
}

const TIME_ZONE_INFORMATION& zoneRecord() {
    return tziZone;
}

FILETIME addDays(const FILETIME* lpFileTime, LONG lDays) {
    // Unsigned arithmetic gives the two's-complement result of the signed product without overflow.
    ULONGLONG ullShift = static_cast<ULONGLONG>(static_cast<LONGLONG>(lDays)) * ullTicksPerDay;
    return fileTimeOf(ticksOf(*lpFileTime) + ullShift);
}

SYSTEMTIME transitionDate(const SYSTEMTIME& stRule, WORD wYear) {
    if (stRule.wYear != 0)
        return stRule;

    SYSTEMTIME st = stRule;
    st.wYear = wYear;
    st.wDay = 1;
    if (stRule.wDay == wLastOccurrence) {
        // The last occurrence is found a week back from the first one of the next month.
        if (stRule.wMonth == 12) {
            st.wMonth = 1;
            st.wYear = static_cast<WORD>(wYear + 1);
        } else {
            st.wMonth = static_cast<WORD>(stRule.wMonth + 1);
        }
    }

    FILETIME ft;
    SYSTEMTIME stFirst;
    if (!SystemTimeToFileTime(&st, &ft) || !FileTimeToSystemTime(&ft, &stFirst))
        return st;

    LONG lWanted = stRule.wDayOfWeek;
    LONG lFound = stFirst.wDayOfWeek;
    if (lFound != lWanted)
        ft = addDays(&ft, lFound < lWanted ? lWanted - lFound : lWanted - lFound + 7);
    if (stRule.wDay == wLastOccurrence)
        ft = addDays(&ft, -7);
    else if (stRule.wDay != 1)
        ft = addDays(&ft, LONG{stRule.wDay} * 7 - 7);

    SYSTEMTIME stResult;
    if (!FileTimeToSystemTime(&ft, &stResult))
        return st;
    return stResult;
}

bool daylightTransitions(short nYear, CJournalDateTime* lpDaylightStart, CJournalDateTime* lpStandardStart) {
    if (!zoneHasDaylight())
        return false;
    WORD wYear = static_cast<WORD>(nYear);
    SYSTEMTIME stDaylight = transitionDate(tziZone.DaylightDate, wYear);
    SYSTEMTIME stStandard = transitionDate(tziZone.StandardDate, wYear);
    lpDaylightStart->setSystemTime(&stDaylight);
    lpStandardStart->setSystemTime(&stStandard);
    return true;
}

short localToUtc(CJournalDateTime* lpValue) {
    // A local value is one reading on either clock.
    const bool bDaylight = isDaylight(*lpValue, *lpValue, lpValue->getYear());
    LONG lShift = bDaylight ? tziZone.DaylightBias : tziZone.StandardBias;
    *lpValue = addMinutes(*lpValue, biasSum(tziZone.Bias, lShift));
    return 0;
}

short utcToLocal(CJournalDateTime* lpValue) {
    // The rules are local, so the instant is read on each clock the rules are written in: on the
    // standard clock against the daylight start and on the daylight clock against the standard start.
    // Read on one clock only, the hour after the clocks go back would come out an hour late. The
    // transitions come from the UTC value's year.
    CJournalDateTime dtLocal = subtractMinutes(*lpValue, tziZone.Bias);
    const CJournalDateTime dtStandardClock = subtractMinutes(dtLocal, tziZone.StandardBias);
    if (!zoneHasDaylight()) { // no transitions: every instant reads on the standard clock
        *lpValue = dtStandardClock;
        return 0;
    }
    const CJournalDateTime dtDaylightClock = subtractMinutes(dtLocal, tziZone.DaylightBias);
    const bool bDaylight = isDaylight(dtStandardClock, dtDaylightClock, lpValue->getYear());
    *lpValue = bDaylight ? dtDaylightClock : dtStandardClock;
    return 0;
}

short convertToUtc(CJournalDateTime* lpValue) {
    if (!isBoundaryValue(*lpValue))
        localToUtc(lpValue);
    return 0;
}

short convertToLocal(CJournalDateTime* lpValue) {
    if (!isBoundaryValue(*lpValue))
        utcToLocal(lpValue);
    return 0;
}
