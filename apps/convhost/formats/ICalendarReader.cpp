// Reading iCalendar: every VJOURNAL of every calendar in the input, whatever program wrote it. Each
// content line is checked by libical on its own, so a refused line is named by its number.
#include <cstring>

#include "CodePage.h"
#include "formats/ICalendarNames.h"
#include "formats/Lines.h"

namespace convhost::cli {
namespace {

struct ContentLine {
    std::string text; // unfolded
    std::size_t line; // where it starts
};

// RFC 5545 folding: a line that starts with a space or a tab continues the one before.
std::vector<ContentLine> unfold(std::string_view text) {
    std::vector<ContentLine> lines;
    forEachLine(text, [&](std::string_view physical, std::size_t number) {
        if (!physical.empty() && (physical.front() == ' ' || physical.front() == '\t') && !lines.empty())
            lines.back().text.append(physical.substr(1));
        else if (!physical.empty())
            lines.push_back({std::string(physical), number});
    });
    return lines;
}

// Equal but for the case of ASCII letters, as iCalendar names compare.
bool equalNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// The first line of each VJOURNAL, in order; a line inside one that libical refuses is a problem.
std::vector<std::size_t> checkLines(const std::vector<ContentLine>& lines, Problems& problems,
                                    std::vector<bool>& blockHasProblem) {
    std::vector<std::size_t> starts;
    bool inJournal = false;
    for (const ContentLine& l : lines) {
        if (startsWithNoCase(l.text, "BEGIN:VJOURNAL")) {
            inJournal = true;
            starts.push_back(l.line);
            blockHasProblem.push_back(false);
            continue;
        }
        if (startsWithNoCase(l.text, "END:VJOURNAL")) {
            inJournal = false;
            continue;
        }
        if (!inJournal || startsWithNoCase(l.text, "BEGIN:") || startsWithNoCase(l.text, "END:"))
            continue;
        // libical takes an empty value in a calendar but not in a line on its own; check it with one.
        const std::string line = l.text.back() == ':' ? l.text + 'x' : l.text;
        Property p(icalproperty_new_from_string(line.c_str()));
        if (p == nullptr) {
            problems.add(l.line, "", "libical refuses the line \"" + l.text.substr(0, 40) + '"');
            blockHasProblem.back() = true;
        }
    }
    return starts;
}

void collectJournals(icalcomponent* c, std::vector<icalcomponent*>& out) {
    if (icalcomponent_isa(c) == ICAL_VJOURNAL_COMPONENT) {
        out.push_back(c);
        return;
    }
    for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child != nullptr;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        collectJournals(child, out);
}

// RFC 6868: ^' a quote, ^n a line break, ^^ a caret.
std::string decodeParameter(const char* value) {
    std::string out;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '^' && (p[1] == '\'' || p[1] == 'n' || p[1] == '^')) {
            ++p;
            out += *p == '\'' ? '"' : *p == 'n' ? '\n' : '^';
        } else {
            out += *p;
        }
    }
    return out;
}

// iCalendar texts break lines with a bare line feed; the module's texts, Windows ones, with CR LF.
std::string windowsText(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            out += '\r';
        out += *p;
    }
    return out;
}

class JournalReader {
public:
    // A block whose lines libical refused has its problems named already; its parser notes add nothing.
    JournalReader(const ZoneClock& clock, Problems& problems, std::size_t line, bool linesRefused)
        : clock_(clock), problems_(problems), line_(line), linesRefused_(linesRefused) {
        entry_.line = line;
    }

    Entry read(icalcomponent* j) {
        if (!linesRefused_)
            reportParserErrors(j);
        if (const char* s = icalcomponent_get_summary(j))
            entry_.values[F_SUBJECT] = windowsText(s);
        if (const char* s = icalcomponent_get_description(j))
            entry_.values[F_BODY] = windowsText(s);
        readStart(j);
        readCategories(j);
        readClass(j);
        readXFields(j);
        readAttendees(j);
        refuseUnsoundTexts();
        return std::move(entry_);
    }

private:
    // libical's unescaping can split a multi-byte character that follows a backslash, so a sound
    // input can come out as unsound UTF-8: such a value is a problem of the input, not a text to import.
    void refuseUnsoundTexts() {
        for (int f = 0; f < FIELD_COUNT; ++f) {
            if (!entry_.values[f])
                continue;
            bool bSound = true;
            if (const auto* text = std::get_if<std::string>(&*entry_.values[f]))
                bSound = invalidUtf8At(*text) == std::string_view::npos;
            else if (const auto* list = std::get_if<std::vector<std::string>>(&*entry_.values[f]))
                for (const std::string& item : *list)
                    bSound = bSound && invalidUtf8At(item) == std::string_view::npos;
            if (!bSound) {
                problems_.add(line_, fieldLabel(f), "not UTF-8 once its escapes are undone");
                entry_.values[f].reset();
            }
        }
    }

    void reportParserErrors(icalcomponent* j) {
        for (icalproperty* p = icalcomponent_get_first_property(j, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(j, ICAL_XLICERROR_PROPERTY)) {
            const std::string error = icalproperty_get_xlicerror(p);
            if (error.rfind("No value for", 0) != 0) // an empty property is a field without a value
                problems_.add(line_, "", "libical: " + error);
        }
    }

    void readStart(icalcomponent* j) {
        icalproperty* p = icalcomponent_get_first_property(j, ICAL_DTSTART_PROPERTY);
        if (p == nullptr)
            return;
        icaltimetype t = icalproperty_get_datetime_with_component(p, j);
        const DateValueDef date{static_cast<std::int16_t>(t.year), static_cast<std::int16_t>(t.month),
                                static_cast<std::int16_t>(t.day)};
        const TimeValueDef time{static_cast<std::int16_t>(t.hour), static_cast<std::int16_t>(t.minute),
                                static_cast<std::int16_t>(t.second)};
        if (icaltime_is_null_time(t) || !isValidDate(date) || (!t.is_date && !isValidTime(time))) {
            problems_.add(line_, "DTSTART", "no such date and time");
            return;
        }
        if (t.is_date) {
            entry_.values[F_START_DATE] = date;
            return;
        }
        Moment local{date, time};
        if (icaltime_is_utc(t)) {
            local = clock_.toLocal(local);
        } else if (t.zone != nullptr) {
            const icaltimetype u = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
            local = clock_.toLocal({{static_cast<std::int16_t>(u.year), static_cast<std::int16_t>(u.month),
                                     static_cast<std::int16_t>(u.day)},
                                    {static_cast<std::int16_t>(u.hour), static_cast<std::int16_t>(u.minute),
                                     static_cast<std::int16_t>(u.second)}});
        } // a floating time is local time already
        entry_.values[F_START_DATE] = local.date;
        entry_.values[F_START_TIME] = local.time;
    }

    void readCategories(icalcomponent* j) {
        std::vector<std::string> categories;
        for (icalproperty* p = icalcomponent_get_first_property(j, ICAL_CATEGORIES_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(j, ICAL_CATEGORIES_PROPERTY))
            if (const char* c = icalproperty_get_categories(p))
                categories.push_back(windowsText(c));
        if (!categories.empty())
            entry_.values[F_CATEGORIES] = std::move(categories);
    }

    // CLASS tells whether the record is private; an own X-KQ-SENSITIVITY word outranks the class.
    void readClass(icalcomponent* j) {
        icalproperty* p = icalcomponent_get_first_property(j, ICAL_CLASS_PROPERTY);
        if (p == nullptr)
            return;
        const icalproperty_class c = icalproperty_get_class(p);
        entry_.values[F_PRIVATE] = c == ICAL_CLASS_PRIVATE;
        if (c == ICAL_CLASS_PRIVATE)
            entry_.values[F_SENSITIVITY] = std::string("Private");
        else if (c == ICAL_CLASS_CONFIDENTIAL)
            entry_.values[F_SENSITIVITY] = std::string("Confidential");
    }

    void readXFields(icalcomponent* j) {
        for (icalproperty* p = icalcomponent_get_first_property(j, ICAL_X_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(j, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            const char* value = icalproperty_get_x(p);
            for (const XField& x : X_FIELDS) {
                if (name == nullptr || value == nullptr || !equalNoCase(name, x.name))
                    continue;
                std::string why;
                entry_.values[x.field] = valueOfCell(x.field, windowsText(value), ValueOptions{}, why);
                if (!why.empty())
                    problems_.add(line_, std::string(x.name) + " (" + FIELDS[x.field].name + ')', why);
            }
        }
    }

    void readAttendees(icalcomponent* j) {
        std::vector<std::string> names, addresses, types;
        for (icalproperty* p = icalcomponent_get_first_property(j, ICAL_ATTENDEE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(j, ICAL_ATTENDEE_PROPERTY)) {
            const char* value = icalproperty_get_attendee(p);
            if (value != nullptr && !equalNoCase(value, NO_ADDRESS))
                addresses.emplace_back(startsWithNoCase(value, MAILTO) ? value + std::strlen(MAILTO) : value);
            if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
                names.push_back(decodeParameter(icalparameter_get_cn(cn)));
            for (icalparameter* x = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER); x != nullptr;
                 x = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER))
                if (equalNoCase(icalparameter_get_xname(x), ADDRESS_TYPE_PARAMETER))
                    types.push_back(decodeParameter(icalparameter_get_xvalue(x)));
        }
        if (!names.empty())
            entry_.values[F_CONTACT_NAME] = std::move(names);
        if (!addresses.empty())
            entry_.values[F_CONTACT_ADDRESS] = std::move(addresses);
        if (!types.empty())
            entry_.values[F_CONTACT_TYPE] = std::move(types);
    }

    const ZoneClock& clock_;
    Problems& problems_;
    std::size_t line_;
    bool linesRefused_;
    Entry entry_;
};

} // namespace

std::vector<Entry> readICalendar(std::string_view text, const ZoneClock& clock, Problems& problems) {
    const std::vector<ContentLine> lines = unfold(text);
    std::vector<bool> blockHasProblem;
    const std::vector<std::size_t> starts = checkLines(lines, problems, blockHasProblem);
    std::vector<Entry> entries;
    const std::string whole(text);
    Component root(icalparser_parse_string(whole.c_str()));
    if (root == nullptr) {
        if (!text.empty() && starts.empty())
            problems.add(1, "", "no iCalendar data");
        return entries;
    }
    std::vector<icalcomponent*> journals;
    collectJournals(root.get(), journals);
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const std::size_t line = i < starts.size() ? starts[i] : 1;
        JournalReader reader(clock, problems, line, i < blockHasProblem.size() && blockHasProblem[i]);
        entries.push_back(reader.read(journals[i]));
    }
    return entries;
}

} // namespace convhost::cli
