// POSIX TZ rules ("EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3", "<+09>-9").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win32 {

struct TransitionRule {
    enum class Kind { MonthWeekDay, JulianNoLeap, ZeroBasedDay } kind = Kind::MonthWeekDay;
    int month = 0;       // MonthWeekDay: 1-12
    int week = 0;        // MonthWeekDay: 1-5, 5 = last
    int weekday = 0;     // MonthWeekDay: 0 = Sunday
    int day = 0;         // JulianNoLeap: 1-365 (Feb 29 never counted); ZeroBasedDay: 0-365
    long seconds = 7200; // local time of the change; may be negative or beyond 24 h
};

struct PosixZone {
    std::string standardName;
    std::string daylightName;
    long standardOffset = 0; // seconds west of UTC, as POSIX writes it (EST5 = 18000)
    long daylightOffset = 0;
    bool hasDaylight = false;
    TransitionRule daylightStart; // in local standard time
    TransitionRule daylightEnd;   // in local daylight time
};

std::optional<PosixZone> parsePosixTz(std::string_view text);

bool isDaylightAt(const PosixZone& zone, long long unixSeconds);

// The local date (days since 1601-01-01) that a rule names in a year, before its time of day.
long long ruleDay(const TransitionRule& rule, int year);

} // namespace win32
