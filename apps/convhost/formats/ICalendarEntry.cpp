#include "formats/ICalendarEntry.h"
#include "formats/ICalendarLines.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "CodePage.h"
#include "values/Texts.h"

namespace convhost::cli {
namespace {

using values::equalNoCase;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// iCalendar texts break lines with a bare line feed; the module's texts, Windows ones, with CR LF.
std::string windowsText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 1); // room for a few line breaks' carriage returns
    std::size_t from = 0;                            // the text up to here is out already
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        out.append(text.substr(from, i - from));
        if (i == 0 || text[i - 1] != '\r')
            out += '\r';
        from = i;
    }
    out.append(text.substr(from));
    return out;
}

Moment momentOf(const icaltimetype& t) {
    return {{static_cast<std::int16_t>(t.year), static_cast<std::int16_t>(t.month),
             static_cast<std::int16_t>(t.day)},
            {static_cast<std::int16_t>(t.hour), static_cast<std::int16_t>(t.minute),
             static_cast<std::int16_t>(t.second)}};
}

// Properties whose values make the record: one libical can't read is a fault of the entry, not one to pass
// over. The bookkeeping ones (UID, DTSTAMP, CREATED, LAST-MODIFIED, SEQUENCE) hold nothing of the user's:
// they go unmentioned, but for one libical can't read, which is counted with what is not kept.
constexpr const char* READ_PROPERTIES[] = {"SUMMARY",    "DESCRIPTION", "DTSTART",  "DTEND",     "DURATION",
                                           "CATEGORIES", "CLASS",       "ATTENDEE", "ORGANIZER", "PRIORITY"};

template <std::size_t N> bool among(std::string_view name, const char* const (&names)[N]) {
    for (const char* n : names)
        if (equalNoCase(name, n))
            return true;
    return false;
}

struct Contact {
    std::string address, name, type;
};

class JournalReader {
public:
    JournalReader(const Block& block, Zones& zones, const ZoneClock& clock, Findings& findings,
                  Problems& problems)
        : block_(block), zones_(zones), clock_(clock), findings_(findings), problems_(problems) {
        entry_.line = block.line();
    }

    // The record, or nothing when the entry is left out (its problems said).
    std::optional<Entry> read(const JournalProperties& properties) {
        for (const JournalProperty& p : properties)
            take(p);
        readCategories();
        readStart();
        readDuration();
        readClass();
        readContacts();
        refuseUnsoundTexts();
        if (failed_)
            return std::nullopt;
        return std::move(entry_);
    }

private:
    std::string label() const {
        const std::string label = labelOf(block_.lines);
        return label.empty() ? "VJOURNAL" : label;
    }
    void fail(const std::string& what, const std::string& why) {
        problems_.add(entry_.line, label() + ", " + what, why);
        failed_ = true;
    }
    void warn(const std::string& what, const std::string& why) {
        problems_.warn(entry_.line, label() + (what.empty() ? "" : ", " + what), why);
    }

    void take(const JournalProperty& p) {
        switch (p.kind) {
        case ICAL_SUMMARY_PROPERTY:
            if (!entry_.values[F_SUBJECT] && p.text)
                entry_.values[F_SUBJECT] = windowsText(*p.text);
            else
                findings_.notKept.add("second SUMMARY");
            break;
        case ICAL_DESCRIPTION_PROPERTY:
            // Some programs split a long note into several; they make one body, a blank line apart.
            if (p.text) {
                if (const std::string* body = entry_.get<std::string>(F_BODY))
                    entry_.values[F_BODY] = *body + "\r\n\r\n" + windowsText(*p.text);
                else
                    entry_.values[F_BODY] = windowsText(*p.text);
            }
            break;
        case ICAL_DTSTART_PROPERTY:
            once(start_, p, "DTSTART");
            break;
        case ICAL_DTEND_PROPERTY:
            once(end_, p, "DTEND");
            break;
        case ICAL_DURATION_PROPERTY:
            once(duration_, p, "DURATION");
            break;
        case ICAL_DTSTAMP_PROPERTY:
            stamps_[0] = stamps_[0] ? stamps_[0] : &p;
            break;
        case ICAL_CREATED_PROPERTY:
            stamps_[1] = stamps_[1] ? stamps_[1] : &p;
            break;
        case ICAL_LASTMODIFIED_PROPERTY:
            stamps_[2] = stamps_[2] ? stamps_[2] : &p;
            break;
        case ICAL_UID_PROPERTY:
        case ICAL_SEQUENCE_PROPERTY:
        case ICAL_CATEGORIES_PROPERTY: // read from the lines, see readCategories
            break;
        case ICAL_CLASS_PROPERTY:
            once(class_, p, "CLASS");
            break;
        case ICAL_ATTENDEE_PROPERTY:
        case ICAL_ORGANIZER_PROPERTY:
            addContact(p);
            break;
        case ICAL_PRIORITY_PROPERTY:
            readPriority(p);
            break;
        case ICAL_X_PROPERTY:
            readX(p);
            break;
        case ICAL_XLICERROR_PROPERTY:
            readError(p);
            break;
        default:
            findings_.notKept.add(upperCase(p.name.value_or("")));
        }
    }

    void once(const JournalProperty*& slot, const JournalProperty& p, const char* name) {
        if (slot == nullptr)
            slot = &p;
        else
            findings_.notKept.add(std::string("second ") + name);
    }

    // What libical could not read: a property unknown to it is passed over and counted, a value of one the
    // record is made of is a fault of the entry; an empty value is a field without a value.
    void readError(const JournalProperty& p) {
        const std::string error = p.text.value_or("");
        const icalparameter_xlicerrortype kind = p.errorType;
        if (kind == ICAL_XLICERRORTYPE_PROPERTYPARSEERROR) {
            const std::size_t colon = error.rfind(": ");
            findings_.notKept.add(colon == std::string::npos ? "unreadable property"
                                                             : error.substr(colon + 2));
            return;
        }
        if (kind == ICAL_XLICERRORTYPE_VALUEPARSEERROR) {
            if (error.rfind("No value for ", 0) == 0)
                return;
            const std::size_t in = error.find(" in "), end = error.find(" property", in);
            const std::string name = in != std::string::npos && end != std::string::npos
                                         ? error.substr(in + 4, end - in - 4)
                                         : "?";
            if (among(name, READ_PROPERTIES)) {
                fail(name, "libical can't read its value (" + error.substr(0, error.find('.')) + ')');
                startUnreadable_ = startUnreadable_ || equalNoCase(name, "DTSTART");
            } else {
                findings_.notKept.add(upperCase(name));
            }
            return;
        }
        if (kind == ICAL_XLICERRORTYPE_PARAMETERNAMEPARSEERROR ||
            kind == ICAL_XLICERRORTYPE_PARAMETERVALUEPARSEERROR) {
            findings_.notKept.add("parameter libical can't read");
            return;
        }
        // A line that is no content line at all may be a lost fold of a text: the entry can't be trusted.
        const std::size_t colon = error.rfind(": ");
        const std::string text = colon == std::string::npos ? error : error.substr(colon + 2);
        std::size_t line = entry_.line;
        for (const ContentLine& l : block_.lines)
            if (l.text == text)
                line = l.line;
        problems_.add(line, "", "libical refuses the line \"" + text.substr(0, 40) + '"');
        failed_ = true;
    }

    void readX(const JournalProperty& p) {
        const std::optional<std::string>& name = p.name;
        for (const XField& x : X_FIELDS) {
            if (!name || name->size() != std::char_traits<char>::length(x.name) ||
                (*name != x.name && !equalNoCase(*name, x.name)))
                continue;
            if (hasX_[x.field]) { // the first is read, as of SUMMARY and DTSTART
                findings_.notKept.add("second " + upperCase(*name));
                return;
            }
            std::string why;
            entry_.values[x.field] =
                valueOfCell(x.field, windowsText(p.text.value_or("")), ValueOptions{}, why);
            if (!why.empty())
                fail(std::string(x.name) + " (" + FIELDS[x.field].name + ')', why);
            hasX_[x.field] = true;
            return;
        }
        findings_.notKept.add(name ? upperCase(*name) : "X-");
    }

    // RFC 5545's priority: 1 to 4 high, 5 medium, 6 to 9 low, 0 none; an own X-KQ-PRIORITY outranks it.
    void readPriority(const JournalProperty& p) {
        const int n = p.integer;
        if (n >= 1 && n <= 9 && !hasX_[F_PRIORITY])
            entry_.values[F_PRIORITY] = std::string(n < 5 ? "High" : n == 5 ? "Normal" : "Low");
    }

    // libical splits a CATEGORIES value at every comma once any is escaped, or at none: the lines say.
    void readCategories() {
        std::vector<std::string> categories;
        for (const ContentLine& l : block_.lines)
            if (!l.text.empty() && (l.text.front() == 'C' || l.text.front() == 'c') &&
                equalNoCase(propertyName(l.text), "CATEGORIES"))
                for (std::string& c : textList(propertyValue(l.text)))
                    if (!values::trimmed(c).empty())
                        categories.push_back(windowsText(values::trimmed(c)));
        if (!categories.empty())
            entry_.values[F_CATEGORIES] = std::move(categories);
    }

    // A date-time in UTC, local time (a floating one or a date at midnight) or in its TZID's zone, as
    // local time of the clock's zone.
    std::optional<Moment> localOf(const JournalProperty& p) {
        icaltimetype t = p.time;
        if (icaltime_is_null_time(t))
            return std::nullopt;
        const Moment m = momentOf(t);
        if (!isValidDate(m.date) || (!t.is_date && !isValidTime(m.time)))
            return std::nullopt;
        if (t.is_date)
            return Moment{m.date, {0, 0, 0}};
        if (icaltime_is_utc(t))
            return clock_.toLocal(m);
        if (p.tzid) {
            if (icaltimezone* zone = zones_.find(*p.tzid)) {
                t.zone = zone;
                return clock_.toLocal(momentOf(icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone())));
            }
            if (findings_.unknownZones.size() >= Findings::ZONES_SAID ||
                findings_.unknownZones.insert(*p.tzid).second)
                warn("", "TZID \"" + *p.tzid +
                             "\" names no zone this file, tzdata or Windows knows: read in the local zone");
        }
        return m; // a floating time is local time already
    }

    void readStart() {
        static constexpr const char* STAMPS[] = {"DTSTAMP", "CREATED", "LAST-MODIFIED"};
        const JournalProperty* p = start_;
        const char* from = nullptr;
        for (std::size_t i = 0; p == nullptr && !startUnreadable_ && i < 3; ++i)
            if (stamps_[i] != nullptr)
                p = stamps_[i], from = STAMPS[i];
        if (p == nullptr) {
            if (!startUnreadable_)
                fail("DTSTART",
                     "no DTSTART, and no DTSTAMP, CREATED or LAST-MODIFIED to take the start from");
            return;
        }
        const icaltimetype& t = p->time;
        const auto local = localOf(*p);
        if (!local) {
            fail(from ? from : "DTSTART", "no such date and time");
            return;
        }
        if (from != nullptr)
            warn("", std::string("no DTSTART: the start is its ") + from);
        startSeconds_ = secondsOf(*local);
        entry_.values[F_START_DATE] = local->date;
        if (!t.is_date)
            entry_.values[F_START_TIME] = local->time;
    }

    // DTEND or DURATION, which journal entries of some programs carry, give the duration when the own
    // X-KQ-DURATION does not: whole minutes, rounded up.
    void readDuration() {
        if (hasX_[F_DURATION] || !startSeconds_ || (end_ == nullptr && duration_ == nullptr))
            return;
        std::int64_t seconds = 0;
        const char* from = "DTEND";
        if (end_ != nullptr) {
            const auto end = localOf(*end_);
            if (!end) {
                fail("DTEND", "no such date and time");
                return;
            }
            seconds = secondsOf(*end) - *startSeconds_;
        } else {
            from = "DURATION";
            seconds = duration_->seconds;
        }
        if (seconds < 0) {
            warn(from, "it ends before it starts: the duration is left to the default");
            return;
        }
        const std::int64_t minutes = (seconds + 59) / 60;
        if (minutes > INT32_MAX) {
            warn(from, "a duration of more minutes than a record holds: left to the default");
            return;
        }
        entry_.values[F_DURATION] = static_cast<std::int32_t>(minutes);
    }

    // No CLASS is PUBLIC; a class of another program's own (an X- or IANA word) counts as PRIVATE, as RFC
    // 5545 has it. An own X-KQ-SENSITIVITY word outranks the class.
    void readClass() {
        const icalproperty_class c = class_ ? class_->classValue : ICAL_CLASS_PUBLIC;
        const bool isPrivate = c != ICAL_CLASS_PUBLIC && c != ICAL_CLASS_CONFIDENTIAL;
        entry_.values[F_PRIVATE] = isPrivate;
        if (!hasX_[F_SENSITIVITY])
            entry_.values[F_SENSITIVITY] = std::string(isPrivate                      ? "Private"
                                                       : c == ICAL_CLASS_CONFIDENTIAL ? "Confidential"
                                                                                      : "Normal");
    }

    void addContact(const JournalProperty& p) {
        const bool organizer = p.kind == ICAL_ORGANIZER_PROPERTY;
        Contact c;
        if (const std::optional<std::string>& value = p.text; value && !equalNoCase(*value, NO_ADDRESS))
            c.address = startsWithNoCase(*value, MAILTO) ? value->substr(std::strlen(MAILTO)) : *value;
        // Both readings have undone the RFC 6868 escapes already; a ^n is a line break, CR LF here as in
        // texts.
        if (p.cn)
            c.name = windowsText(*p.cn);
        if (p.addressType)
            c.type = windowsText(*p.addressType);
        if (c.address.empty() && c.name.empty() && c.type.empty())
            return;
        // The organizer comes first, and once: as an attendee too it is one contact, each filling in
        // what the other lacks.
        const auto same = std::find_if(contacts_.begin(), contacts_.end(), [&](const Contact& known) {
            return !c.address.empty() && equalNoCase(known.address, c.address);
        });
        if (same == contacts_.end()) {
            contacts_.insert(organizer ? contacts_.begin() : contacts_.end(), std::move(c));
            return;
        }
        const Contact& first = organizer ? c : *same;
        const Contact& second = organizer ? *same : c;
        *same = Contact{first.address, first.name.empty() ? second.name : first.name,
                        first.type.empty() ? second.type : first.type};
        if (organizer)
            std::rotate(contacts_.begin(), same, same + 1);
    }

    // The three contact lists stay parallel, index for index; a list no contact has a value for is left out.
    void readContacts() {
        std::string Contact::*const members[] = {&Contact::address, &Contact::type, &Contact::name};
        const Field fields[] = {F_CONTACT_ADDRESS, F_CONTACT_TYPE, F_CONTACT_NAME};
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> list;
            for (const Contact& c : contacts_)
                list.push_back(c.*members[i]);
            while (!list.empty() && list.back().empty())
                list.pop_back();
            if (!list.empty())
                entry_.values[fields[i]] = std::move(list);
        }
    }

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
            if (!bSound)
                fail(fieldLabel(f), "not UTF-8 once its escapes are undone");
        }
    }

    const Block& block_;
    Zones& zones_;
    const ZoneClock& clock_;
    Findings& findings_;
    Problems& problems_;
    Entry entry_;
    const JournalProperty* start_ = nullptr;
    const JournalProperty* end_ = nullptr;
    const JournalProperty* duration_ = nullptr;
    const JournalProperty* class_ = nullptr;
    const JournalProperty* stamps_[3] = {}; // DTSTAMP, CREATED, LAST-MODIFIED
    bool startUnreadable_ = false;
    std::optional<std::int64_t> startSeconds_;
    std::vector<Contact> contacts_;
    bool hasX_[FIELD_COUNT] = {};
    bool failed_ = false;
};

} // namespace

std::optional<Entry> journalEntry(const Block& block, const JournalProperties& properties, Zones& zones,
                                  const ZoneClock& clock, Findings& findings, Problems& problems) {
    return JournalReader(block, zones, clock, findings, problems).read(properties);
}

std::string entryText(const Block& block, const JournalProperties& properties) {
    Zones zones;
    Findings findings;
    Problems problems;
    const ZoneClock clock{TIME_ZONE_INFORMATION{}};
    std::ostringstream out;
    if (const std::optional<Entry> entry = journalEntry(block, properties, zones, clock, findings, problems))
        for (int f = 0; f < FIELD_COUNT; ++f)
            if (entry->values[f])
                out << FIELDS[f].name << '=' << formatCell(*entry->values[f]) << '\n';
    problems.print(out, "f.ics");
    problems.printWarnings(out, "f.ics");
    out << "not kept: " << findings.notKept.text() << '\n';
    return out.str();
}

} // namespace convhost::cli
