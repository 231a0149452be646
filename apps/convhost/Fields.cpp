#include "Fields.h"

#include <charconv>
#include <cstdio>

namespace convhost::cli {
namespace {

// A run of exactly `digits` decimal digits.
bool readDigits(std::string_view text, std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::optional<FieldData> parseDate(std::string_view text, std::string& why) {
    int y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readDigits(text, 0, 4, y) ||
        !readDigits(text, 5, 2, m) || !readDigits(text, 8, 2, d)) {
        why = "a date is YYYY-MM-DD, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    const DateValueDef date{static_cast<std::int16_t>(y), static_cast<std::int16_t>(m),
                            static_cast<std::int16_t>(d)};
    if (!isValidDate(date)) {
        why = "no such date: " + std::string(text);
        return std::nullopt;
    }
    return date;
}

std::optional<FieldData> parseTime(std::string_view text, std::string& why) {
    int h = 0, m = 0, s = 0;
    const bool shape = (text.size() == 8 && text[2] == ':' && text[5] == ':' && readDigits(text, 6, 2, s)) ||
                       text.size() == 5;
    if (!shape || text[2] != ':' || !readDigits(text, 0, 2, h) || !readDigits(text, 3, 2, m)) {
        why = "a time is HH:MM:SS, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    const TimeValueDef time{static_cast<std::int16_t>(h), static_cast<std::int16_t>(m),
                            static_cast<std::int16_t>(s)};
    if (!isValidTime(time)) {
        why = "no such time: " + std::string(text);
        return std::nullopt;
    }
    return time;
}

std::optional<FieldData> parseNumber(std::string_view text, std::string& why) {
    std::int32_t n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || ptr != end) {
        why = "a duration is a whole number of minutes, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    return n;
}

std::optional<FieldData> parseFlag(std::string_view text, std::string& why) {
    if (text == "TRUE")
        return true;
    if (text == "FALSE")
        return false;
    why = "a flag is TRUE or FALSE, not \"" + std::string(text) + "\"";
    return std::nullopt;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find(LIST_SEPARATOR, at);
        items.emplace_back(text.substr(at, next - at));
        if (next == std::string_view::npos)
            return items;
        at = next + LIST_SEPARATOR.size();
    }
}

std::string pad(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof(text), "%0*d", width, value);
    return text;
}

struct CellFormatter {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const DateValueDef& d) const {
        return pad(d.nYear, 4) + '-' + pad(d.nMonth, 2) + '-' + pad(d.nDay, 2);
    }
    std::string operator()(const TimeValueDef& t) const {
        return pad(t.nHour, 2) + ':' + pad(t.nMinute, 2) + ':' + pad(t.nSecond, 2);
    }
    std::string operator()(std::int32_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
    std::string operator()(const std::vector<std::string>& items) const {
        std::string out;
        for (const std::string& item : items) {
            if (&item != &items.front())
                out += LIST_SEPARATOR;
            out += item;
        }
        return out;
    }
};

} // namespace

int fieldIndex(std::string_view name) {
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (name == FIELDS[i].name)
            return static_cast<int>(i);
    return -1;
}

bool isValidDate(const DateValueDef& d) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.nYear < 1 || d.nMonth < 1 || d.nMonth > 12 || d.nDay < 1)
        return false;
    const int days = DAYS[d.nMonth - 1] + (d.nMonth == 2 && isLeapYear(d.nYear) ? 1 : 0);
    return d.nDay <= days;
}

bool isValidTime(const TimeValueDef& t) {
    return t.nHour >= 0 && t.nHour <= 23 && t.nMinute >= 0 && t.nMinute <= 59 && t.nSecond >= 0 &&
           t.nSecond <= 59;
}

std::string formatCell(const FieldData& value) {
    return std::visit(CellFormatter{}, value);
}

std::optional<FieldData> parseCell(std::int16_t nDataKind, std::string_view text, std::string& why) {
    switch (nDataKind) {
    case KIND_DATE:
        return parseDate(text, why);
    case KIND_TIME:
        return parseTime(text, why);
    case KIND_LONG:
        return parseNumber(text, why);
    case KIND_FLAG:
        return parseFlag(text, why);
    case KIND_PACKED_LIST:
        return splitList(text);
    default:
        return std::string(text);
    }
}

} // namespace convhost::cli
