// Dates, times and a start of both in one text, in every form the layer takes.
#include <cctype>

#include "ZoneClock.h"
#include "values/Texts.h"

namespace convhost::cli::values {
namespace {

// The digits of a number of at most `most` digits, at least one.
bool number(std::string_view text, std::size_t most, int& out) {
    // The length limit also keeps the sum inside an int: callers pass 2 or 4, so 9999 is the
    // largest result. Empty text is refused here, so callers may pass on parts they have not
    // tested.
    if (text.empty() || text.size() > most)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // A bad character further on leaves the digits read so far in out ("12x" leaves 12), so
        // out counts only when the result is true.
        out = out * 10 + (c - '0');
    }
    return true;
}

// A text in three parts split by one separator used twice: "2024-03-05", "5.3.2024".
bool threeParts(std::string_view text, std::string_view parts[3]) {
    const std::size_t first = text.find_first_of("-/.");
    if (first == std::string_view::npos)
        return false;
    const char separator = text[first];
    const std::size_t second = text.find(separator, first + 1);
    // The separator must occur exactly twice with no other kind mixed in. "2024-03/05" fails
    // because no second "-" follows, "1-2-3-4" because of its third "-", and "1-2/3-4" because the
    // next separator after the first is the "/" and not the second "-".
    if (second == std::string_view::npos || text.find_first_of("-/.", second + 1) != std::string_view::npos ||
        text.find_first_of("-/.", first + 1) != second)
        return false;
    // A part may come out empty, as all three do for "--"; number refuses those later.
    parts[0] = text.substr(0, first);
    parts[1] = text.substr(first + 1, second - first - 1);
    parts[2] = text.substr(second + 1);
    return true;
}

constexpr const char* DATE_FORMS = "give YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD, or day or month first with "
                                   "--date-order dmy|mdy";
constexpr const char* TIME_FORMS = "give HH:MM or HH:MM:SS, with AM or PM or without";

// "AM" or "PM" at the end of a time, in any case, with or without a blank before it.
int meridiem(std::string_view& text) {
    if (text.size() < 2)
        return 0;
    const std::string_view end = text.substr(text.size() - 2);
    const int which = equalNoCase(end, "am") ? 1 : equalNoCase(end, "pm") ? 2 : 0;
    // The caller's text is shortened only when a marker was found: "2:30 PM" becomes "2:30" and
    // gives 2. Without the trim the blank would stay behind the minutes, and timeOf would refuse
    // them.
    if (which != 0)
        text = trimmed(text.substr(0, text.size() - 2));
    return which;
}

} // namespace

std::optional<DateValueDef> dateOf(std::string_view text, const ValueOptions& options, std::string& why) {
    text = trimmed(text);
    int y = 0, m = 0, d = 0;
    std::string_view parts[3];
    bool shaped = false;
    // Eight characters alone are not enough: "5.3.2024" has eight too and must reach threeParts,
    // hence the test for digits.
    if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        shaped = number(text.substr(0, 4), 4, y) && number(text.substr(4, 2), 2, m) &&
                 number(text.substr(6, 2), 2, d);
    } else if (threeParts(text, parts)) {
        // The part with four characters is the year. "5.3.24" has none, stays unshaped and is
        // refused, so no century is ever guessed.
        if (parts[0].size() == 4) {
            shaped = number(parts[0], 4, y) && number(parts[1], 2, m) && number(parts[2], 2, d);
        } else if (parts[2].size() == 4) {
            int a = 0, b = 0;
            shaped = number(parts[0], 2, a) && number(parts[1], 2, b) && number(parts[2], 4, y);
            // The order comes from the options alone. Even "25.3.2024", whose numbers allow one
            // reading, is refused while it is unset.
            if (shaped && options.dateOrder == DateOrder::Unset) {
                why = quoted(text) + " has its day and month in an order the file does not say: give "
                                     "--date-order dmy or mdy";
                return std::nullopt;
            }
            // "5.3.2024" gives a = 5 and b = 3: day first makes it 5 March, month first 3 May.
            d = options.dateOrder == DateOrder::DayFirst ? a : b;
            m = options.dateOrder == DateOrder::DayFirst ? b : a;
        }
    }
    if (!shaped) {
        why = quoted(text) + " is no date: " + DATE_FORMS;
        return std::nullopt;
    }
    // Four digits at most, so the casts lose nothing. The shape says nothing about ranges:
    // "2024-13-40" gets this far and is left to isValidDate.
    const DateValueDef date{static_cast<std::int16_t>(y), static_cast<std::int16_t>(m),
                            static_cast<std::int16_t>(d)};
    if (!isValidDate(date)) {
        why = "no such date: " + std::string(text);
        return std::nullopt;
    }
    return date;
}

std::optional<TimeValueDef> timeOf(std::string_view text, std::string& why) {
    text = trimmed(text);
    // Kept for the error texts, since meridiem cuts the AM or PM off text.
    const std::string_view given = text;
    const int half = meridiem(text);
    int h = 0, m = 0, s = 0;
    const std::size_t colon = text.find(':');
    const std::size_t second = colon == std::string_view::npos ? colon : text.find(':', colon + 1);
    // With a single colon second is npos, and the length becomes a huge number that substr cuts
    // down to the end of the text: "14:30" gives "30".
    const std::string_view minutes =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1, second - colon - 1);
    // The hour may have one digit, but minutes and seconds need exactly two, so "9:05" passes and
    // "9:5" does not. A third colon fails as well, because more than two characters then follow
    // the second.
    const bool shaped = colon != std::string_view::npos && number(text.substr(0, colon), 2, h) &&
                        minutes.size() == 2 && number(minutes, 2, m) &&
                        (second == std::string_view::npos ||
                         (text.size() - second - 1 == 2 && number(text.substr(second + 1), 2, s)));
    if (!shaped) {
        why = quoted(given) + " is no time: " + TIME_FORMS;
        return std::nullopt;
    }
    if (half != 0) {
        // With AM or PM the hour must be on a 12-hour dial, which refuses "0:30 AM" and "14:00 PM"
        // before the conversion below could turn them into valid hours.
        if (h < 1 || h > 12) {
            why = "no such time: " + std::string(given);
            return std::nullopt;
        }
        // The remainder turns 12 into 0 first: 12 AM becomes 0, 12 PM becomes 12 and 2 PM becomes
        // 14.
        h = h % 12 + (half == 2 ? 12 : 0);
    }
    const TimeValueDef time{static_cast<std::int16_t>(h), static_cast<std::int16_t>(m),
                            static_cast<std::int16_t>(s)};
    if (!isValidTime(time)) {
        why = "no such time: " + std::string(given);
        return std::nullopt;
    }
    return time;
}

namespace {

constexpr const char* OFFSET_FORMS = "give Z, +HH:MM or -HH:MM after the time";

// The offset from UTC at the end of a time, in seconds east, taken off the time; nothing when it has
// none. A sign that ends no offset is the reason in why.
std::optional<int> offsetAtEnd(std::string_view& time, std::string& why) {
    // Z yields 0, not nothing: the time is then known to be UTC and startOfCell converts it, while
    // a time without an offset is kept as it stands.
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
        time.remove_suffix(1);
        return 0;
    }
    const std::size_t sign = time.find_last_of("+-");
    // Nothing is returned both here and for a bad offset; why stays untouched here, and that is
    // how the caller tells the two apart.
    if (sign == std::string_view::npos)
        return std::nullopt;
    const std::string_view offset = time.substr(sign + 1);
    const std::size_t colon = offset.find(':');
    int h = 0, m = 0;
    // Without a colon the offset is HH or HHMM, with one it is HH:MM. "+05:30" and "+0530" both
    // give h = 5 and m = 30, so 19800 seconds; "+5:30" is refused.
    const bool shaped = colon == std::string_view::npos
                            ? (offset.size() == 2 || offset.size() == 4) &&
                                  number(offset.substr(0, 2), 2, h) &&
                                  (offset.size() == 2 || number(offset.substr(2), 2, m))
                            : colon == 2 && offset.size() == 5 && number(offset.substr(0, 2), 2, h) &&
                                  number(offset.substr(3), 2, m);
    if (!shaped || h > 23 || m > 59) {
        why = quoted(time.substr(sign)) + " is no offset from UTC: " + OFFSET_FORMS;
        return std::nullopt;
    }
    const int seconds = (h * 60 + m) * 60;
    const bool bWest = time[sign] == '-';
    time = trimmed(time.substr(0, sign));
    return bWest ? -seconds : seconds;
}

// A fraction of the seconds taken off the time when it is all zeros; the journal keeps whole seconds, so
// any other is the reason in why.
bool wholeSeconds(std::string_view& time, std::string& why) {
    const std::size_t point = time.find_first_of(".,");
    // Without a colon the point can't belong to seconds: "14.30" is passed on whole, so that
    // timeOf refuses it with the forms it takes.
    if (point == std::string_view::npos || time.find(':') == std::string_view::npos)
        return true;
    const std::string_view fraction = time.substr(point + 1);
    if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos)
        return true; // no fraction: timeOf names the time
    if (fraction.find_first_not_of('0') != std::string_view::npos) {
        why = quoted(time) + " has a fraction of a second, which the journal can't keep: give whole seconds";
        return false;
    }
    time = time.substr(0, point);
    return true;
}

} // namespace

} // namespace convhost::cli::values

namespace convhost::cli {

std::optional<StartValue> startOfCell(std::string_view text, const ValueOptions& options, std::string& why) {
    text = values::trimmed(text);
    // No date form contains a blank or a T, so the first one ends the date. Without one, split is
    // npos and substr hands over the whole text.
    const std::size_t split = text.find_first_of(" Tt");
    const auto date = values::dateOf(text.substr(0, split), options, why);
    if (!date)
        return std::nullopt;
    if (split == std::string_view::npos)
        return StartValue{*date, std::nullopt};
    std::string_view given = values::trimmed(text.substr(split + 1));
    const std::optional<int> offset = values::offsetAtEnd(given, why);
    // An empty why is what tells "no offset" from "bad offset", so the caller must pass why in
    // empty; text left from an earlier error would refuse a good time.
    if (!why.empty() || !values::wholeSeconds(given, why))
        return std::nullopt;
    const auto time = values::timeOf(given, why);
    if (!time)
        return std::nullopt;
    if (!offset)
        return StartValue{*date, *time};
    // Local time is UTC plus the offset, so the offset is subtracted: 14:00+05:30 is 08:30 UTC.
    // Date and time go through seconds together because the day can change, as 01:00+02:00 is
    // 23:00 UTC the day before.
    const Moment utc = momentOf(secondsOf({*date, *time}) - *offset);
    const Moment start = options.clock ? options.clock->toLocal(utc) : ZoneClock().toLocal(utc);
    return StartValue{start.date, start.time};
}

std::optional<DateOrder> dateOrderByName(std::string_view name) {
    // Exact match: "DMY" gives nothing.
    if (name == "dmy")
        return DateOrder::DayFirst;
    if (name == "mdy")
        return DateOrder::MonthFirst;
    return std::nullopt;
}

} // namespace convhost::cli
