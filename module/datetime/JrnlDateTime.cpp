// The members of CJournalDateTime.
#include "JrnlDateTime.h"

#include <cstdint>

namespace {

// Nothing guarantees this is filled before another file's static initialisers run, as its
// constructor isn't constexpr; setMinutes is for use after start-up.
const CJournalDateTime dtEpoch(DateValueDef{1601, 1, 1}, TimeValueDef{0, 0, 0});

// Lexicographic order key; each field compared as a signed 16-bit number.
int compareFields(const CJournalDateTime& a, const CJournalDateTime& b) {
    // The most significant field comes first and both arrays keep the same order, so the first
    // difference decides: 1 March 00:00 beats 29 February 23:59 at the month, and the time is
    // never looked at.
    const std::int16_t anA[] = {a.dvDate.nYear, a.dvDate.nMonth,  a.dvDate.nDay,
                                a.tvTime.nHour, a.tvTime.nMinute, a.tvTime.nSecond};
    const std::int16_t anB[] = {b.dvDate.nYear, b.dvDate.nMonth,  b.dvDate.nDay,
                                b.tvTime.nHour, b.tvTime.nMinute, b.tvTime.nSecond};
    for (int i = 0; i < 6; ++i) {
        if (anA[i] != anB[i])
            return anA[i] < anB[i] ? -1 : 1;
    }
    return 0;
}

} // namespace

// The whole value is replaced: 1441 minutes split into a carry of one day and 00:01, giving
// 1601-01-02 00:01:00.
void CJournalDateTime::setMinutes(const LONG* lpMinutes) {
    *this = addMinutes(dtEpoch, *lpMinutes);
}

void CJournalDateTime::setFileTime(const FILETIME* lpFileTime) {
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(lpFileTime, &st))
        return;
    setSystemTime(&st);
}

void CJournalDateTime::getFileTime(FILETIME* lpFileTime) const {
    // Zeroed because milliseconds are never set below, and a stray value there could make the
    // conversion fail.
    SYSTEMTIME st{};
    // A negative field becomes a large WORD, -1 turning into 65535, which the system refuses.
    st.wYear = static_cast<WORD>(dvDate.nYear);
    st.wMonth = static_cast<WORD>(dvDate.nMonth);
    st.wDay = static_cast<WORD>(dvDate.nDay);
    st.wHour = static_cast<WORD>(tvTime.nHour);
    st.wMinute = static_cast<WORD>(tvTime.nMinute);
    st.wSecond = static_cast<WORD>(tvTime.nSecond);
    FILETIME ft;
    if (SystemTimeToFileTime(&st, &ft))
        *lpFileTime = ft;
}

void CJournalDateTime::setSystemTime(const SYSTEMTIME* lpSystemTime) {
    dvDate.nYear = static_cast<std::int16_t>(lpSystemTime->wYear);
    dvDate.nMonth = static_cast<std::int16_t>(lpSystemTime->wMonth);
    dvDate.nDay = static_cast<std::int16_t>(lpSystemTime->wDay);
    tvTime.nHour = static_cast<std::int16_t>(lpSystemTime->wHour);
    tvTime.nMinute = static_cast<std::int16_t>(lpSystemTime->wMinute);
    tvTime.nSecond = static_cast<std::int16_t>(lpSystemTime->wSecond);
}

// Seconds make values differ here even where minutesBetween answers 0, as with 10:00:00 and
// 10:00:30.
bool operator==(const CJournalDateTime& a, const CJournalDateTime& b) {
    return compareFields(a, b) == 0;
}

bool operator>(const CJournalDateTime& a, const CJournalDateTime& b) {
    return compareFields(a, b) > 0;
}

bool operator<(const CJournalDateTime& a, const CJournalDateTime& b) {
    return compareFields(a, b) < 0;
}
