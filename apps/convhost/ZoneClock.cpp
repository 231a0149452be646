#include "ZoneClock.h"

namespace convhost::cli {
namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
// The first and the last start the module takes, in minutes after 1601-01-01: it never shifts them
// between local time and UTC, so neither does the clock.
constexpr std::int64_t FIRST_MINUTE = 129600;
constexpr std::int64_t LAST_MINUTE = 1525076639;

// Days since 1601-01-01 of a proleptic Gregorian date.
std::int64_t dayNumber(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 584694; // 584694: days from 0000-03-01 to 1601-01-01
}

Moment fromDayNumber(std::int64_t days, std::int64_t secondOfDay) {
    const std::int64_t z = days + 584694;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return {{static_cast<std::int16_t>(y), static_cast<std::int16_t>(m), static_cast<std::int16_t>(d)},
            {static_cast<std::int16_t>(secondOfDay / 3600), static_cast<std::int16_t>(secondOfDay / 60 % 60),
             static_cast<std::int16_t>(secondOfDay % 60)}};
}

bool isBoundary(std::int64_t seconds) {
    return seconds / 60 == FIRST_MINUTE || seconds / 60 == LAST_MINUTE;
}

// The local instant of a transition rule in a year: a weekday of a week of a month (5 the last), or a
// fixed date when the rule names its year.
std::int64_t transition(const SYSTEMTIME& rule, std::int64_t year) {
    std::int64_t day;
    if (rule.wYear != 0) {
        day = dayNumber(year, rule.wMonth, rule.wDay);
    } else {
        const std::int64_t first = dayNumber(year, rule.wMonth, 1);
        const std::int64_t weekdayOfFirst = (first + 1) % 7; // 1601-01-01 was a Monday
        day = first + (rule.wDayOfWeek - weekdayOfFirst + 7) % 7 + (rule.wDay - 1) * 7;
        const std::int64_t nextMonth =
            rule.wMonth == 12 ? dayNumber(year + 1, 1, 1) : dayNumber(year, rule.wMonth + 1, 1);
        while (day >= nextMonth)
            day -= 7;
    }
    return day * SECONDS_PER_DAY + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
}

} // namespace

std::int64_t secondsOf(const Moment& m) {
    return dayNumber(m.date.nYear, m.date.nMonth, m.date.nDay) * SECONDS_PER_DAY + m.time.nHour * 3600 +
           m.time.nMinute * 60 + m.time.nSecond;
}

Moment momentOf(std::int64_t seconds) {
    std::int64_t days = seconds / SECONDS_PER_DAY;
    std::int64_t rest = seconds % SECONDS_PER_DAY;
    if (rest < 0)
        rest += SECONDS_PER_DAY, --days;
    return fromDayNumber(days, rest);
}

ZoneClock::ZoneClock() {
    GetTimeZoneInformation(&zone_);
}

bool ZoneClock::daylightAt(std::int64_t seconds, bool utc) const {
    if (zone_.DaylightDate.wMonth == 0 || zone_.StandardDate.wMonth == 0)
        return false;
    const std::int64_t year = momentOf(seconds).date.nYear;
    // Daylight time starts at a local standard time and ends at a local daylight time.
    std::int64_t start = transition(zone_.DaylightDate, year);
    std::int64_t end = transition(zone_.StandardDate, year);
    const std::int64_t standardBias = (zone_.Bias + zone_.StandardBias) * 60LL;
    const std::int64_t daylightBias = (zone_.Bias + zone_.DaylightBias) * 60LL;
    if (utc) {
        start += standardBias;
        end += daylightBias;
    }
    return start < end ? seconds >= start && seconds < end : seconds >= start || seconds < end;
}

Moment ZoneClock::toUtc(const Moment& local) const {
    const std::int64_t s = secondsOf(local);
    if (isBoundary(s))
        return local;
    const std::int64_t bias = zone_.Bias + (daylightAt(s, false) ? zone_.DaylightBias : zone_.StandardBias);
    return momentOf(s + bias * 60);
}

Moment ZoneClock::toLocal(const Moment& utc) const {
    const std::int64_t s = secondsOf(utc);
    if (isBoundary(s))
        return utc;
    const std::int64_t bias = zone_.Bias + (daylightAt(s, true) ? zone_.DaylightBias : zone_.StandardBias);
    return momentOf(s - bias * 60);
}

} // namespace convhost::cli
