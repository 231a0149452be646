#include "formats/ICalendarFraming.h"

#include "CodePage.h"
#include "values/Texts.h"

namespace convhost::cli {
namespace {

using values::equalNoCase;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

// Windows-1252 in UTF-8; its five undefined bytes become U+FFFD.
std::string fromWindows1252(std::string_view text) {
    static constexpr char16_t HIGH[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                          0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const char32_t c = b >= 0x80 && b < 0xA0 ? HIGH[b - 0x80] : b;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

void Tally::add(std::string_view name) {
    for (auto& [known, count] : counts_)
        if (known == name) {
            ++count;
            return;
        }
    counts_.emplace_back(std::string(name), 1);
}

std::string Tally::text() const {
    std::string out;
    for (const auto& [name, count] : counts_)
        out += (out.empty() ? "" : ", ") + std::to_string(count) + ' ' + name;
    return out;
}

std::optional<std::string> componentOf(std::string_view line, std::string_view keyword) {
    if (line.size() <= keyword.size() || line[keyword.size()] != ':' ||
        !equalNoCase(line.substr(0, keyword.size()), keyword))
        return std::nullopt;
    return upper(values::trimmed(line.substr(keyword.size() + 1)));
}

// Text that is not UTF-8 is taken for Windows-1252 (which holds Latin-1), the encoding of the programs
// that write such files; the first such line is named.
bool Framer::nextLine(ContentLine& line) {
    if (!lines_.next(line))
        return false;
    if (invalidUtf8At(line.text) != std::string_view::npos) {
        if (!sawNonUtf8_)
            problems_.warn(line.line, "", "not UTF-8: read as Windows-1252 from here on");
        sawNonUtf8_ = true;
        line.text = fromWindows1252(line.text);
    }
    return true;
}

std::optional<Block> Framer::next() {
    ContentLine line;
    while (nextLine(line)) {
        if (auto begun = componentOf(line.text, "BEGIN")) {
            if (*begun == "VCALENDAR" && calendars_ == 0) {
                ++calendars_;
                sawCalendar_ = true;
            } else if (*begun == "VJOURNAL") {
                return collect(Block::Kind::Journal, std::move(line));
            } else if (*begun == "VTIMEZONE") {
                return collect(Block::Kind::Zone, std::move(line));
            } else {
                ignored_.add(*begun);
                skip(*begun, line.line);
            }
            continue;
        }
        if (auto ended = componentOf(line.text, "END")) {
            if (*ended == "VCALENDAR" && calendars_ > 0)
                --calendars_;
            else
                problems_.warn(line.line, "", "END:" + *ended + " closes no component; passed over");
            continue;
        }
        const std::string_view name = propertyName(line.text);
        if (calendars_ == 0)
            ++outside_;
        else if (!equalNoCase(name, "VERSION") && !equalNoCase(name, "PRODID") &&
                 !equalNoCase(name, "CALSCALE"))
            ignored_.add(upper(name));
    }
    return std::nullopt;
}

// The lines of one component up to its END; a component inside a VJOURNAL (a VALARM) is passed over.
Block Framer::collect(Block::Kind kind, ContentLine begin) {
    Block block{kind, {}, false};
    const std::string name = kind == Block::Kind::Journal ? "VJOURNAL" : "VTIMEZONE";
    const std::size_t first = begin.line;
    block.lines.push_back(std::move(begin));
    std::vector<std::string> open; // the components inside it that are open
    ContentLine line;
    while (nextLine(line)) {
        if (auto begun = componentOf(line.text, "BEGIN")) {
            if (kind == Block::Kind::Journal) {
                ignored_.add(*begun);
                skip(*begun, line.line);
                continue;
            }
            open.push_back(*begun);
        } else if (auto ended = componentOf(line.text, "END")) {
            if (open.empty() && *ended == name) {
                block.lines.push_back(std::move(line));
                return block;
            }
            if (open.empty() || open.back() != *ended) {
                problems_.add(line.line, "",
                              "END:" + *ended + " where END:" + (open.empty() ? name : open.back()) +
                                  " was due");
                block.broken = true;
                continue;
            }
            open.pop_back();
        }
        block.lines.push_back(std::move(line));
    }
    problems_.add(first, "", "BEGIN:" + name + " has no END:" + name + " before the end of the input");
    block.broken = true;
    return block;
}

void Framer::skip(const std::string& component, std::size_t line) {
    int depth = 1;
    ContentLine l;
    while (nextLine(l)) {
        if (auto begun = componentOf(l.text, "BEGIN"); begun && *begun == component)
            ++depth;
        else if (auto ended = componentOf(l.text, "END"); ended && *ended == component && --depth == 0)
            return;
    }
    problems_.warn(line, "",
                   "BEGIN:" + component + " has no END:" + component + " before the end of the input");
}

} // namespace convhost::cli
