// GetTimeZoneInformation from the process's zone: TZ as a zone name or a POSIX rule, else /etc/localtime.
#include <cstdlib>
#include <mutex>

#include "time_zone.h"

#include <exception>

#include "calendar.h"
#include "internal.h"
#include "tzif.h"
#include "win32_testing.h"

namespace {

struct ZoneOverride {
    std::mutex mutex;
    bool active = false;
    TIME_ZONE_INFORMATION tzi{};
    DWORD zoneId = TIME_ZONE_ID_UNKNOWN;
};

ZoneOverride& zoneOverride() {
    static ZoneOverride* instance = new ZoneOverride;
    return *instance;
}

win32::PosixZone utc() {
    win32::PosixZone zone;
    zone.standardName = "UTC";
    return zone;
}

std::string zoneDirectory() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// As the C library reads TZ: a zone file first (":name", a path, or a name under the zone folder),
// then a POSIX rule; unset means /etc/localtime and empty means UTC.
win32::PosixZone zoneOfSettings() {
    const char* tz = std::getenv("TZ");
    if (!tz) {
        return win32::readZoneFile("/etc/localtime").value_or(utc());
    }
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty()) {
        return utc();
    }
    if (auto zone = win32::readZoneFile(name[0] == '/' ? name : zoneDirectory() + "/" + name)) {
        return *zone;
    }
    return win32::parsePosixTz(name).value_or(utc());
}

// The zone of the settings; one that can't be read at all (no memory left, say) is UTC as well, so that
// nothing unwinds out of the C-linkage call.
win32::PosixZone processZone() {
    try {
        return zoneOfSettings();
    } catch (const std::exception&) {
        return utc();
    }
}

void copyName(WCHAR (&target)[32], const std::string& name) {
    std::size_t n = 0;
    for (; n < name.size() && n < 31; ++n) {
        target[n] = static_cast<unsigned char>(name[n]);
    }
    target[n] = 0;
}

// The Windows form of a rule: recurring (year 0) for month/week/day rules, whose time beyond one day is
// carried into the weekday; an absolute date of this year for day-of-year rules.
SYSTEMTIME windowsRule(const win32::TransitionRule& rule, int year) {
    long long dayShift = win32::floorDiv(rule.seconds, win32::kSecondsPerDay);
    long timeOfDay = static_cast<long>(rule.seconds - dayShift * win32::kSecondsPerDay);
    SYSTEMTIME st{};
    st.wHour = static_cast<WORD>(timeOfDay / 3600);
    st.wMinute = static_cast<WORD>(timeOfDay / 60 % 60);
    st.wSecond = static_cast<WORD>(timeOfDay % 60);
    if (rule.kind == win32::TransitionRule::Kind::MonthWeekDay) {
        st.wMonth = static_cast<WORD>(rule.month);
        st.wDay = static_cast<WORD>(rule.week);
        st.wDayOfWeek = static_cast<WORD>(((rule.weekday + dayShift) % 7 + 7) % 7);
        return st;
    }
    long long day = win32::ruleDay(rule, year) + dayShift;
    win32::CivilDate date = win32::civilFromDays(day);
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    st.wDayOfWeek = static_cast<WORD>(win32::weekdayOfDays(day));
    return st;
}

} // namespace

namespace win32 {

DWORD zoneInformation(const PosixZone& zone, long long unixSeconds, TIME_ZONE_INFORMATION* lpTzi) {
    int year = civilFromDays(floorDiv(unixSeconds, kSecondsPerDay) + kDaysFrom1601To1970).year;
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = zone.standardOffset / 60; // both count west of UTC
    copyName(tzi.StandardName, zone.standardName);
    if (zone.hasDaylight) {
        copyName(tzi.DaylightName, zone.daylightName);
        tzi.StandardDate = windowsRule(zone.daylightEnd, year);
        tzi.DaylightDate = windowsRule(zone.daylightStart, year);
        tzi.DaylightBias = (zone.daylightOffset - zone.standardOffset) / 60;
    } else {
        copyName(tzi.DaylightName, zone.standardName);
        // As Windows' zone records and Wine have it: the usual hour, though no date ever starts it.
        tzi.DaylightBias = -60;
    }
    *lpTzi = tzi;
    if (!zone.hasDaylight) {
        return TIME_ZONE_ID_UNKNOWN;
    }
    return isDaylightAt(zone, unixSeconds) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

} // namespace win32

extern "C" DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
    if (!lpTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    {
        std::lock_guard lock(zoneOverride().mutex);
        if (zoneOverride().active) {
            *lpTimeZoneInformation = zoneOverride().tzi;
            return zoneOverride().zoneId;
        }
    }
    long long now = win32::currentFileTimeTicks() / win32::kTicksPerSecond -
                    win32::kDaysFrom1601To1970 * win32::kSecondsPerDay;
    return win32::zoneInformation(processZone(), now, lpTimeZoneInformation);
}

namespace win32test {

void setTimeZoneInformation(const TIME_ZONE_INFORMATION& tzi, DWORD zoneId) {
    std::lock_guard lock(zoneOverride().mutex);
    zoneOverride().active = true;
    zoneOverride().tzi = tzi;
    zoneOverride().zoneId = zoneId;
}

void clearTimeZoneOverride() {
    std::lock_guard lock(zoneOverride().mutex);
    zoneOverride().active = false;
}

} // namespace win32test
