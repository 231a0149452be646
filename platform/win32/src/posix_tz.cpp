// Parses POSIX TZ strings and evaluates their daylight rules.
#include "posix_tz.h"

#include <cctype>

#include "calendar.h"

namespace win32 {

namespace {

// Turns a POSIX TZ string into zone names, offsets and two yearly change rules, then decides from
// them whether an instant falls in daylight time. parsePosixTz walks the text once with a Cursor,
// whose readers move pos_ forward and answer nullopt on bad syntax, and gives up at the first
// failure. isDaylightAt asks ruleDay for the local days of both changes, turns them into UTC
// seconds and compares. Calls share no state: the filled PosixZone carries all that the evaluation
// needs.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    // An abbreviation: three or more letters, or <...> with letters, digits, + and -.
    std::optional<std::string> name() {
        std::string out;
        if (take('<')) {
            while (!atEnd() && peek() != '>') {
                char c = text_[pos_++];
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') {
                    return std::nullopt;
                }
                out += c;
            }
            if (!take('>')) {
                return std::nullopt;
            }
        } else {
            while (std::isalpha(static_cast<unsigned char>(peek()))) {
                out += text_[pos_++];
            }
        }
        // The brackets are not counted: "<+09>" yields "+09" and just passes, while "<+9>" is
        // refused.
        if (out.size() < 3) {
            return std::nullopt;
        }
        return out;
    }

    // Reads digits up to the first other character and leaves that one for the caller. At least
    // one digit is required; leading zeros are accepted.
    std::optional<long> number(long maximum) {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) {
            return std::nullopt;
        }
        long n = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            n = n * 10 + (text_[pos_++] - '0');
            // Checked after each digit, so a long run of digits stops here before n can overflow.
            if (n > maximum) {
                return std::nullopt;
            }
        }
        return n;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    std::optional<long> clock(long maxHours) {
        long sign = 1;
        if (take('-')) {
            sign = -1;
        } else {
            take('+');
        }
        auto hours = number(maxHours);
        if (!hours) {
            return std::nullopt;
        }
        long seconds = *hours * 3600;
        for (long unit : {60L, 1L}) {
            if (!take(':')) {
                break;
            }
            auto part = number(59);
            if (!part) {
                return std::nullopt;
            }
            seconds += *part * unit;
        }
        // The sign covers the whole time, not just the hours: "-5:30" gives -(18000 + 1800) =
        // -19800.
        return sign * seconds;
    }

    // Reads one change rule: Mm.w.d, Jn or a bare day number, each with an optional /time. Without
    // a time, r.seconds keeps its default of 7200, which is 02:00.
    std::optional<TransitionRule> rule() {
        TransitionRule r;
        if (take('M')) {
            auto month = number(12);
            if (!month || *month < 1 || !take('.')) {
                return std::nullopt;
            }
            auto week = number(5);
            if (!week || *week < 1 || !take('.')) {
                return std::nullopt;
            }
            auto weekday = number(6);
            if (!weekday) {
                return std::nullopt;
            }
            r.kind = TransitionRule::Kind::MonthWeekDay;
            r.month = static_cast<int>(*month);
            r.week = static_cast<int>(*week);
            r.weekday = static_cast<int>(*weekday);
        } else if (take('J')) {
            auto day = number(365);
            if (!day || *day < 1) {
                return std::nullopt;
            }
            r.kind = TransitionRule::Kind::JulianNoLeap;
            r.day = static_cast<int>(*day);
        } else {
            auto day = number(365);
            if (!day) {
                return std::nullopt;
            }
            r.kind = TransitionRule::Kind::ZeroBasedDay;
            r.day = static_cast<int>(*day);
        }
        if (take('/')) {
            auto time = clock(167); // the tzdata extension allows -167..167 hours
            if (!time) {
                return std::nullopt;
            }
            r.seconds = *time;
        }
        return r;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

long long unixSecondsOf(long long day1601, long seconds) {
    return (day1601 - kDaysFrom1601To1970) * kSecondsPerDay + seconds;
}

} // namespace

std::optional<PosixZone> parsePosixTz(std::string_view text) {
    Cursor c(text);
    PosixZone zone;
    auto stdName = c.name();
    if (!stdName) {
        return std::nullopt;
    }
    zone.standardName = *stdName;
    auto stdOffset = c.clock(24);
    if (!stdOffset) {
        return std::nullopt;
    }
    zone.standardOffset = *stdOffset;
    if (c.atEnd()) {
        return zone;
    }
    auto dstName = c.name();
    if (!dstName) {
        return std::nullopt;
    }
    zone.hasDaylight = true;
    zone.daylightName = *dstName;
    // Offsets count seconds west of UTC, so a clock one hour ahead has 3600 less: EST5 gives 18000
    // - 3600 = 14400.
    zone.daylightOffset = zone.standardOffset - 3600;
    if (c.peek() != ',' && !c.atEnd()) {
        auto dstOffset = c.clock(24);
        if (!dstOffset) {
            return std::nullopt;
        }
        zone.daylightOffset = *dstOffset;
    }
    if (c.atEnd()) { // no rules given: the customary US rules, as the C library assumes
        zone.daylightStart = {TransitionRule::Kind::MonthWeekDay, 3, 2, 0, 0, 7200};
        zone.daylightEnd = {TransitionRule::Kind::MonthWeekDay, 11, 1, 0, 0, 7200};
        return zone;
    }
    if (!c.take(',')) {
        return std::nullopt;
    }
    auto start = c.rule();
    if (!start || !c.take(',')) {
        return std::nullopt;
    }
    auto end = c.rule();
    if (!end || !c.atEnd()) {
        return std::nullopt;
    }
    zone.daylightStart = *start;
    zone.daylightEnd = *end;
    return zone;
}

long long ruleDay(const TransitionRule& rule, int year) {
    long long jan1 = daysFromCivil(year, 1, 1);
    switch (rule.kind) {
    case TransitionRule::Kind::JulianNoLeap:
        // Day 60 is March 1 in every year, so leap years step over February 29: J60 is jan1 + 59
        // in 2023 and jan1 + 60 in 2024.
        return jan1 + rule.day - 1 + (isLeapYear(year) && rule.day >= 60 ? 1 : 0);
    case TransitionRule::Kind::ZeroBasedDay:
        // Here February 29 does count: day 59 is February 29 in 2024 but March 1 in 2023.
        return jan1 + rule.day;
    case TransitionRule::Kind::MonthWeekDay:
        break;
    }
    long long first = daysFromCivil(year, rule.month, 1);
    // Goes from the first of the month to the first wanted weekday, then adds whole weeks. For
    // M3.2.0 in 2024, March 1 is a Friday, so (0 - 5 + 7) % 7 = 2 gives March 3, and one more week
    // gives March 10.
    long long day = first + (rule.weekday - weekdayOfDays(first) + 7) % 7 + 7LL * (rule.week - 1);
    while (day >= first + daysInMonth(year, rule.month)) {
        day -= 7; // week 5: the last such weekday of the month
    }
    return day;
}

namespace {

// Seconds since 1970-01-01 UTC at which daylight time starts and ends in a year.
long long daylightStartUtc(const PosixZone& zone, int year) {
    // The rule's time is read on the clock in force just before the change, here standard time:
    // 02:00 in EST5 is 07:00 UTC.
    return unixSecondsOf(ruleDay(zone.daylightStart, year), zone.daylightStart.seconds) + zone.standardOffset;
}

long long daylightEndUtc(const PosixZone& zone, int year) {
    // Until this change the clock shows daylight time, hence the other offset: 02:00 EDT is 06:00
    // UTC.
    return unixSecondsOf(ruleDay(zone.daylightEnd, year), zone.daylightEnd.seconds) + zone.daylightOffset;
}

} // namespace

bool isDaylightAt(const PosixZone& zone, long long unixSeconds) {
    if (!zone.hasDaylight) {
        return false;
    }
    // The year comes from local standard time, not UTC: in EST5, 03:00 UTC on January 1 is still
    // December 31 and needs the old year's rules.
    long long localDays = floorDiv(unixSeconds - zone.standardOffset, kSecondsPerDay);
    int year = civilFromDays(localDays + kDaysFrom1601To1970).year;
    long long start = daylightStartUtc(zone, year);
    long long end = daylightEndUtc(zone, year);
    if (start < end) {
        return unixSeconds >= start && unixSeconds < end;
    }
    return !(unixSeconds >= end && unixSeconds < start); // southern hemisphere: daylight spans New Year
}

} // namespace win32
