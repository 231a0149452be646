// iCalendar (RFC 5545): one VJOURNAL per record. SUMMARY, DESCRIPTION, DTSTART in UTC (a date alone when
// the record has no time or starts at local midnight), CATEGORIES, CLASS, an ATTENDEE per contact, a UID
// made from the record so that every export gives the same one, and X-KQ- properties for the other fields.
// The lines are printed here, as libical printed them when it built each record (formats/ICalendarContent.h):
// building and freeing its components cost more than the rest of an export's writing. libical still prints
// the times it can't build.
#include "formats/ICalendarWriter.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "formats/CharSet.h"
#include "formats/ICalendarContent.h"
#include "formats/ICalendarNames.h"
#include "values/Texts.h"

namespace convhost::cli {
namespace {

using ical::appendLibicalText;
using ical::beforeNul;

// FNV-1a in 64 bits, kept in two halves: the prime is 2^40 + 0x1B3, and a 32-bit build multiplies the
// halves by it in two products where a 64-bit product takes three.
class Fnv1a {
public:
    void add(unsigned char c) {
        low_ ^= c;
        const std::uint64_t lowProduct = std::uint64_t{low_} * 0x1B3U;
        high_ = high_ * 0x1B3U + (low_ << 8) + static_cast<std::uint32_t>(lowProduct >> 32);
        low_ = static_cast<std::uint32_t>(lowProduct);
    }
    void add(std::string_view text) {
        for (const unsigned char c : text)
            add(c);
    }
    std::uint64_t value() const { return (std::uint64_t{high_} << 32) | low_; }

private:
    std::uint32_t low_ = 0x84222325U; // the offset basis, 14695981039346656037
    std::uint32_t high_ = 0xCBF29CE4U;
};

// iCalendar has no empty property values: an empty text is written as none.
const std::string* textOf(const Entry& entry, Field f) {
    const std::string* text = entry.get<std::string>(f);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// libical's time constructors turn a year after 3000 into a null time; its value parser and printer
// take every year the module does. Times it takes are printed here as it prints them, the others parsed
// and printed by it from their text.
bool libicalTakes(const DateValueDef& d) {
    return d.nYear >= 0 && d.nYear <= 3000 && d.nMonth >= 1 && d.nMonth <= 12 && d.nDay >= 1 && d.nDay <= 31;
}

bool libicalTakes(const Moment& m) {
    return libicalTakes(m.date) && m.time.nHour >= 0 && m.time.nHour <= 23 && m.time.nMinute >= 0 &&
           m.time.nMinute <= 59 && m.time.nSecond >= 0 && m.time.nSecond <= 59;
}

void appendDate(std::string& out, const DateValueDef& d) {
    values::appendPadded(out, d.nYear, 4);
    values::appendPadded(out, d.nMonth, 2);
    values::appendPadded(out, d.nDay, 2);
}

// The value as libical's parser reads and its printer writes it; false when it reads none, where libical
// left the property out.
bool appendParsed(std::string& out, icalvalue_kind kind, const char* text) {
    const Value value(icalvalue_new_from_string(kind, text));
    if (!value)
        return false;
    const Text printed(icalvalue_as_ical_string_r(value.get()));
    if (!printed)
        return false;
    out += printed.get();
    return true;
}

// A date-time in UTC.
bool appendUtcTime(std::string& out, const Moment& m) {
    if (libicalTakes(m)) {
        appendDate(out, m.date);
        out += 'T';
        values::appendPadded(out, m.time.nHour, 2);
        values::appendPadded(out, m.time.nMinute, 2);
        values::appendPadded(out, m.time.nSecond, 2);
        out += 'Z';
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", m.date.nYear, m.date.nMonth, m.date.nDay,
                  m.time.nHour, m.time.nMinute, m.time.nSecond);
    return appendParsed(out, ICAL_DATETIME_VALUE, text);
}

bool appendDateValue(std::string& out, const DateValueDef& d) {
    if (libicalTakes(d)) {
        appendDate(out, d);
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", d.nYear, d.nMonth, d.nDay);
    return appendParsed(out, ICAL_DATE_VALUE, text);
}

const char* classOf(const Entry& entry) {
    const bool* isPrivate = entry.get<bool>(F_PRIVATE);
    const std::string* sensitivity = textOf(entry, F_SENSITIVITY);
    if ((isPrivate != nullptr && *isPrivate) || (sensitivity != nullptr && *sensitivity == "Private"))
        return "PRIVATE";
    if (sensitivity != nullptr && *sensitivity == "Confidential")
        return "CONFIDENTIAL";
    return "PUBLIC";
}

// What an RFC 5545 value has no way to hold, where anything written would come back changed or not at all:
// a carriage return of its own (libical drops it), a control character but tab and the line break (a
// text has no escape for one; libical drops some), and in an address a line break too (a URI has no
// escape, and a raw one would end the line). Null characters end a text, as they do for the module.
// Such a record, and with it the export, is refused rather than changed.
std::string whyICalendarCannotCarry(std::string_view text, bool bAddress) {
    // Every control character but tab, and null, which ends the text before this.
    static constexpr CharSet controls("\x01\x02\x03\x04\x05\x06\x07\x08\x0A\x0B\x0C\x0D\x0E\x0F"
                                      "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F");
    for (std::size_t i = controls.find(text); i < text.size(); i = controls.find(text, i + 1)) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return "a carriage return without a line feed, which iCalendar can't carry";
        if (c == '\r' || c == '\n') {
            if (bAddress)
                return "a line break, which an iCalendar address can't carry";
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", c);
        return std::string("a control character (") + code + "), which iCalendar can't carry";
    }
    return {};
}

void refuseWhatICalendarCannotCarry(const Entry& entry, long record) {
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!entry.values[f])
            continue;
        const bool bAddress = f == F_CONTACT_ADDRESS;
        std::string why;
        if (const auto* text = std::get_if<std::string>(&*entry.values[f]))
            why = whyICalendarCannotCarry(beforeNul(*text), bAddress);
        else if (const auto* list = std::get_if<std::vector<std::string>>(&*entry.values[f]))
            for (auto item = list->begin(); item != list->end() && why.empty(); ++item)
                why = whyICalendarCannotCarry(beforeNul(*item), bAddress);
        if (!why.empty())
            throw std::runtime_error("record " + std::to_string(record) + ", " + fieldLabel(f) + ": " + why +
                                     " (export as csv or jsonl)");
    }
}

class ICalendarWriter : public RecordWriter {
public:
    ICalendarWriter(std::ostream& out, const ZoneClock& clock) : out_(out), clock_(clock) {
        out_ << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//KQJrnl//convhost//EN\r\n";
    }
    // A record is made whole in one buffer and written at once, so a refused one writes nothing.
    void write(const Entry& entry) override {
        refuseWhatICalendarCannotCarry(entry, ++records_);
        record_ = "BEGIN:VJOURNAL\r\n";
        line_ = "UID:";
        appendLibicalText(line_, uidOf(entry));
        endLine();
        const DateValueDef* date = entry.get<DateValueDef>(F_START_DATE);
        const TimeValueDef* time = entry.get<TimeValueDef>(F_START_TIME);
        // DTSTAMP is required; the start keeps it the same from one export to the next.
        // A start at local midnight is a day's, as the module keeps an all-day entry: a date alone.
        Moment stamp{{1970, 1, 1}, {0, 0, 0}};
        if (date != nullptr && time != nullptr && (time->nHour | time->nMinute | time->nSecond) != 0) {
            stamp = clock_.toUtc({*date, *time});
            line_ = "DTSTART:";
            endLineIf(appendUtcTime(line_, stamp));
        } else if (date != nullptr) {
            stamp = clock_.toUtc({*date, {0, 0, 0}});
            line_ = "DTSTART;VALUE=DATE:";
            endLineIf(appendDateValue(line_, *date));
        }
        line_ = "DTSTAMP:";
        endLineIf(appendUtcTime(line_, stamp));
        textLine("SUMMARY:", textOf(entry, F_SUBJECT));
        textLine("DESCRIPTION:", textOf(entry, F_BODY));
        if (entry.values[F_PRIVATE] || entry.values[F_SENSITIVITY]) {
            line_ = "CLASS:";
            line_ += classOf(entry);
            endLine();
        }
        attendeeLines(entry);
        appendOwnLines(record_, entry);
        record_ += "END:VJOURNAL\r\n";
        out_.write(record_.data(), static_cast<std::streamsize>(record_.size()));
    }
    void finish() override { out_ << "END:VCALENDAR\r\n"; }

private:
    // line_, a property without its line end, goes into the record.
    void endLine() {
        line_ += "\r\n";
        ical::appendLibicalFolded(record_, line_);
    }
    void endLineIf(bool bValue) {
        if (bValue)
            endLine();
    }

    void textLine(const char* head, const std::string* text) {
        if (text == nullptr)
            return;
        line_ = head;
        appendLibicalText(line_, beforeNul(*text));
        endLine();
    }

    void attendeeLines(const Entry& entry) {
        static const std::vector<std::string> none;
        const auto* names = entry.get<std::vector<std::string>>(F_CONTACT_NAME);
        const auto* addresses = entry.get<std::vector<std::string>>(F_CONTACT_ADDRESS);
        const auto* types = entry.get<std::vector<std::string>>(F_CONTACT_TYPE);
        names = names ? names : &none;
        addresses = addresses ? addresses : &none;
        types = types ? types : &none;
        const std::size_t count = std::max({names->size(), addresses->size(), types->size()});
        for (std::size_t i = 0; i < count; ++i) {
            line_ = "ATTENDEE";
            if (i < names->size()) {
                line_ += ";CN=";
                ical::appendParameterValue(line_, beforeNul((*names)[i]));
            }
            if (i < types->size()) {
                line_ += ';';
                line_ += ADDRESS_TYPE_PARAMETER;
                line_ += '=';
                ical::appendParameterValue(line_, beforeNul((*types)[i]));
            }
            line_ += ':';
            if (i < addresses->size())
                line_.append(MAILTO).append(beforeNul((*addresses)[i]));
            else
                line_ += NO_ADDRESS;
            endLine();
        }
    }

    std::ostream& out_;
    const ZoneClock& clock_;
    long records_ = 0;
    std::string record_; // the record's lines, folded
    std::string line_;   // the property being made
};

} // namespace

// FNV-1a over every cell, so the same record always gets the same identifier.
std::string uidOf(const Entry& entry) {
    Fnv1a h;
    std::string cell;
    for (const auto& value : entry.values) {
        if (value) {
            if (const auto* text = std::get_if<std::string>(&*value)) {
                h.add(*text);
            } else {
                cell.clear();
                appendCell(cell, *value);
                h.add(cell);
            }
        }
        h.add(0x1f); // the unit separator after each cell
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string uid(16, '0');
    const std::uint64_t value = h.value();
    for (int i = 0; i < 16; ++i)
        uid[static_cast<std::size_t>(15 - i)] = HEX[(value >> (4 * i)) & 0xF];
    return uid += "@kqjrnl";
}

// The lines libical would write otherwise. An X- property's value is TEXT unless it says another, and
// libical leaves its commas and semicolons unescaped; so the X-KQ- fields say VALUE=TEXT (the duration
// VALUE=INTEGER) and are escaped here. libical writes a comma in a category as it is, which makes two
// categories of one: each category goes on a line of its own, escaped here too.
void appendOwnLines(std::string& out, const Entry& entry) {
    std::string cell, line;
    for (const XField& x : X_FIELDS) {
        if (!entry.values[x.field])
            continue;
        cell.clear();
        appendCell(cell, *entry.values[x.field]);
        if (cell.empty())
            continue;
        line = x.name;
        line += x.field == F_DURATION ? ";VALUE=INTEGER:" : ";VALUE=TEXT:";
        ical::appendEscapedText(line, cell);
        ical::appendFoldedLine(out, line);
    }
    if (const auto* categories = entry.get<std::vector<std::string>>(F_CATEGORIES))
        for (const std::string& c : *categories)
            if (!c.empty()) {
                line = "CATEGORIES:";
                ical::appendEscapedText(line, c);
                ical::appendFoldedLine(out, line);
            }
}

std::unique_ptr<RecordWriter> makeICalendarWriter(std::ostream& out, const ZoneClock& clock) {
    return std::make_unique<ICalendarWriter>(out, clock);
}

} // namespace convhost::cli
