// The writer as it was, libical building each record (the refusal of what iCalendar can't carry left out),
// with a parameter's carets doubled as RFC 6868 has them, which libical's printer left as they were, and
// a CR LF in one written as one ^n, where libical's printer made the CR a blank.
#include "LibicalJournal.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "formats/ICalendarNames.h"

namespace kqtest {

using namespace convhost::cli;

namespace {

// FNV-1a over every cell, so the same record always gets the same identifier.
std::string uidOf(const Entry& entry) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const auto& value : entry.values) {
        if (value)
            for (unsigned char c : formatCell(*value))
                h = (h ^ c) * 1099511628211ULL;
        h = (h ^ 0x1fU) * 1099511628211ULL; // the unit separator after each cell
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return std::string(text) + "@kqjrnl";
}

// iCalendar has no empty property values: an empty text is written as none.
const std::string* textOf(const Entry& entry, Field f) {
    const std::string* text = entry.get<std::string>(f);
    return text != nullptr && !text->empty() ? text : nullptr;
}

// libical's time constructors turn a year after 3000 into a null time; its value parser and printer
// take every year the module does. Times libical takes are built as they are, the others parsed from
// their text (the value alone: a whole content line would run the component parser for each).
bool libicalTakes(const DateValueDef& d) {
    return d.nYear >= 0 && d.nYear <= 3000 && d.nMonth >= 1 && d.nMonth <= 12 && d.nDay >= 1 && d.nDay <= 31;
}

bool libicalTakes(const Moment& m) {
    return libicalTakes(m.date) && m.time.nHour >= 0 && m.time.nHour <= 23 && m.time.nMinute >= 0 &&
           m.time.nMinute <= 59 && m.time.nSecond >= 0 && m.time.nSecond <= 59;
}

icalproperty* timePropertyOf(icalproperty_kind kind, icalvalue* value, bool bDate) {
    if (value == nullptr)
        return nullptr;
    icalproperty* p = icalproperty_new(kind);
    if (bDate)
        icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
    icalproperty_set_value(p, value);
    return p;
}

icaltimetype icalDate(const DateValueDef& d) {
    icaltimetype t = icaltime_null_time();
    t.year = d.nYear;
    t.month = d.nMonth;
    t.day = d.nDay;
    return t;
}

// A date-time in UTC.
icalproperty* timeProperty(icalproperty_kind kind, const Moment& m) {
    if (libicalTakes(m)) {
        icaltimetype t = icalDate(m.date);
        t.hour = m.time.nHour;
        t.minute = m.time.nMinute;
        t.second = m.time.nSecond;
        t.zone = icaltimezone_get_utc_timezone();
        return timePropertyOf(kind, icalvalue_new_datetime(t), false);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", m.date.nYear, m.date.nMonth, m.date.nDay,
                  m.time.nHour, m.time.nMinute, m.time.nSecond);
    return timePropertyOf(kind, icalvalue_new_from_string(ICAL_DATETIME_VALUE, text), false);
}

icalproperty* dateProperty(icalproperty_kind kind, const DateValueDef& d) {
    if (libicalTakes(d)) {
        icaltimetype t = icalDate(d);
        t.is_date = 1;
        return timePropertyOf(kind, icalvalue_new_date(t), true);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", d.nYear, d.nMonth, d.nDay);
    return timePropertyOf(kind, icalvalue_new_from_string(ICAL_DATE_VALUE, text), true);
}

icalproperty_class classOf(const Entry& entry) {
    const bool* isPrivate = entry.get<bool>(F_PRIVATE);
    const std::string* sensitivity = textOf(entry, F_SENSITIVITY);
    if ((isPrivate != nullptr && *isPrivate) || (sensitivity != nullptr && *sensitivity == "Private"))
        return ICAL_CLASS_PRIVATE;
    if (sensitivity != nullptr && *sensitivity == "Confidential")
        return ICAL_CLASS_CONFIDENTIAL;
    return ICAL_CLASS_PUBLIC;
}

// A text value as RFC 5545 escapes it; a Windows line break is iCalendar's bare one.
std::string escapedText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the line feed after it stands for both
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == ',' || c == ';')
            out += '\\';
        out += c;
    }
    return out;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
std::string foldedLine(const std::string& line) {
    constexpr std::size_t LIMIT = 75;
    std::string out;
    std::size_t start = 0;
    for (std::size_t room = LIMIT; line.size() - start > room; room = LIMIT - 1) {
        std::size_t end = start + room;
        while ((static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        out.append(line, start, end - start).append("\r\n ");
        start = end;
    }
    return out.append(line, start).append("\r\n");
}

// The lines libical would write otherwise. An X- property's value is TEXT unless it says another, and
// libical leaves its commas and semicolons unescaped; so the X-KQ- fields say VALUE=TEXT (the duration
// VALUE=INTEGER) and are escaped here. libical writes a comma in a category as it is, which makes two
// categories of one: each category goes on a line of its own, escaped here too.
std::string ownLines(const Entry& entry) {
    std::string lines;
    for (const XField& x : X_FIELDS) {
        if (!entry.values[x.field])
            continue;
        const std::string cell = formatCell(*entry.values[x.field]);
        if (!cell.empty())
            lines +=
                foldedLine(std::string(x.name) +
                           (x.field == F_DURATION ? ";VALUE=INTEGER:" : ";VALUE=TEXT:") + escapedText(cell));
    }
    if (const auto* categories = entry.get<std::vector<std::string>>(F_CATEGORIES))
        for (const std::string& c : *categories)
            if (!c.empty())
                lines += foldedLine("CATEGORIES:" + escapedText(c));
    return lines;
}

// A parameter value as the writer hands it to libical now: carets doubled, a CR LF line break one line feed.
std::string asParameter(std::string text) {
    for (std::size_t at = text.find('^'); at != std::string::npos; at = text.find('^', at + 2))
        text.insert(at, 1, '^');
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

void addAttendees(icalcomponent* journal, const Entry& entry) {
    static const std::vector<std::string> none;
    const auto* names = entry.get<std::vector<std::string>>(F_CONTACT_NAME);
    const auto* addresses = entry.get<std::vector<std::string>>(F_CONTACT_ADDRESS);
    const auto* types = entry.get<std::vector<std::string>>(F_CONTACT_TYPE);
    names = names ? names : &none;
    addresses = addresses ? addresses : &none;
    types = types ? types : &none;
    const std::size_t count = std::max({names->size(), addresses->size(), types->size()});
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = i < addresses->size() ? MAILTO + (*addresses)[i] : std::string(NO_ADDRESS);
        icalproperty* p = icalproperty_new_attendee(value.c_str());
        if (i < names->size())
            icalproperty_add_parameter(p, icalparameter_new_cn(asParameter((*names)[i]).c_str()));
        if (i < types->size()) {
            icalparameter* type = icalparameter_new_x(asParameter((*types)[i]).c_str());
            icalparameter_set_xname(type, ADDRESS_TYPE_PARAMETER);
            icalproperty_add_parameter(p, type);
        }
        icalcomponent_add_property(journal, p);
    }
}

} // namespace

std::string libicalJournal(const Entry& entry, const ZoneClock& clock) {
    Component journal(icalcomponent_new(ICAL_VJOURNAL_COMPONENT));
    icalcomponent* j = journal.get();
    icalcomponent_add_property(j, icalproperty_new_uid(uidOf(entry).c_str()));
    const DateValueDef* date = entry.get<DateValueDef>(F_START_DATE);
    const TimeValueDef* time = entry.get<TimeValueDef>(F_START_TIME);
    Moment stamp{{1970, 1, 1}, {0, 0, 0}};
    if (date != nullptr && time != nullptr && (time->nHour | time->nMinute | time->nSecond) != 0) {
        stamp = clock.toUtc({*date, *time});
        icalcomponent_add_property(j, timeProperty(ICAL_DTSTART_PROPERTY, stamp));
    } else if (date != nullptr) {
        stamp = clock.toUtc({*date, {0, 0, 0}});
        icalcomponent_add_property(j, dateProperty(ICAL_DTSTART_PROPERTY, *date));
    }
    icalcomponent_add_property(j, timeProperty(ICAL_DTSTAMP_PROPERTY, stamp));
    if (const std::string* subject = textOf(entry, F_SUBJECT))
        icalcomponent_add_property(j, icalproperty_new_summary(subject->c_str()));
    if (const std::string* body = textOf(entry, F_BODY))
        icalcomponent_add_property(j, icalproperty_new_description(body->c_str()));
    if (entry.values[F_PRIVATE] || entry.values[F_SENSITIVITY])
        icalcomponent_add_property(j, icalproperty_new_class(classOf(entry)));
    addAttendees(j, entry);
    Text text(icalcomponent_as_ical_string_r(j));
    constexpr std::string_view END_JOURNAL = "END:VJOURNAL\r\n";
    std::string_view properties(text.get());
    properties.remove_suffix(END_JOURNAL.size());
    return std::string(properties) + ownLines(entry) + std::string(END_JOURNAL);
}

} // namespace kqtest
