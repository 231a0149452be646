// What every zone read from outside must give: a Windows zone record of sane rules at any instant, and
// local times that the module's conversions turn into UTC and back, whatever the record says.
#pragma once

#include <winapi.h>

#include "FuzzSupport.h"
#include "JrnlDateTime.h"
#include "JrnlZone.h"
#include "posix_tz.h"
#include "time_zone.h"

namespace fuzz {

// Seconds since 1970 of an instant a clock can show: from 1601 (where FILETIME starts) to 30827 (where
// SYSTEMTIME ends), from any 64 bits.
inline long long instantOf(std::int64_t bits) {
    constexpr long long kFirst = -11'644'473'600LL;
    constexpr long long kSpan = 910'692'730'085LL - kFirst + 1;
    const long long offset = static_cast<long long>(static_cast<std::uint64_t>(bits) % kSpan);
    return kFirst + offset;
}

inline void checkRule(const SYSTEMTIME& st) {
    FUZZ_CHECK(st.wMonth >= 1 && st.wMonth <= 12);
    FUZZ_CHECK(st.wDayOfWeek <= 6);
    FUZZ_CHECK(st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60);
    if (st.wYear == 0)
        FUZZ_CHECK(st.wDay >= 1 && st.wDay <= 5);
    else
        FUZZ_CHECK(st.wDay >= 1 && st.wDay <= 31);
}

inline void checkZone(const win32::PosixZone& zone, Input& in) {
    TIME_ZONE_INFORMATION tzi{};
    const DWORD dwId = win32::zoneInformation(zone, instantOf(in.take<std::int64_t>()), &tzi);
    if (zone.hasDaylight) {
        FUZZ_CHECK(dwId == TIME_ZONE_ID_STANDARD || dwId == TIME_ZONE_ID_DAYLIGHT);
        checkRule(tzi.StandardDate);
        checkRule(tzi.DaylightDate);
    } else {
        FUZZ_CHECK(dwId == TIME_ZONE_ID_UNKNOWN);
        FUZZ_CHECK(tzi.StandardDate.wMonth == 0 && tzi.DaylightDate.wMonth == 0);
    }

    // The module's zone conversions on the record, at a local time of the input's choosing among those
    // the writer accepts (years 1601 to 4500).
    setZoneRecord(tzi);
    const auto field = [&in](int nFirst, int nCount) {
        return static_cast<SHORT>(nFirst + in.take<std::uint16_t>() % nCount);
    };
    const DateValueDef date = {field(1601, 2900), field(1, 12), field(1, 31)};
    const TimeValueDef time = {field(0, 24), field(0, 60), field(0, 60)};
    CJournalDateTime local(date, time);
    CJournalDateTime utc = local;
    convertToUtc(&utc);
    convertToLocal(&utc);
}

} // namespace fuzz
