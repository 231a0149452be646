/*
 * Copies out of a libical component what the entry code takes from each property, so the texts
 * outlive the component. propertiesOf walks the component in order and has propertyOf make one
 * record for each property; readingOf sorts the kind into a reading, which decides the fields to
 * fill. Fields that a reading doesn't use keep their defaults. propertiesText turns such a list
 * into text.
 */
#include "formats/ICalendarProperties.h"

#include "values/Texts.h"

namespace convhost::cli {
namespace {

// A std::string can't be made from a null pointer; null becomes no value, which stays distinct
// from an empty text.
std::optional<std::string> textOf(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// The text of an X- property, whatever VALUE it says it has.
std::string xText(icalproperty* p) {
    icalvalue* v = icalproperty_get_value(p);
    if (v == nullptr)
        return {};
    if (icalvalue_isa(v) == ICAL_TEXT_VALUE)
        return icalvalue_get_text(v) ? icalvalue_get_text(v) : "";
    if (icalvalue_isa(v) == ICAL_X_VALUE)
        return icalvalue_get_x(v) ? icalvalue_get_x(v) : "";
    // Any other type, such as the integer that VALUE=INTEGER makes, is written back as iCalendar
    // text. The string lies in a temporary buffer of libical's, so it is copied and not freed
    // here.
    const char* text = icalvalue_as_ical_string(v);
    return text ? text : "";
}

void readContact(icalproperty* p, JournalProperty& out) {
    out.text = textOf(out.kind == ICAL_ORGANIZER_PROPERTY ? icalproperty_get_organizer(p)
                                                          : icalproperty_get_attendee(p));
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        out.cn = textOf(icalparameter_get_cn(cn));
    // libical keeps the place of this walk in the property itself, so nothing in the loop may
    // start another search of its parameters. The loop doesn't stop at a match, which is why the
    // last one counts.
    for (icalparameter* x = icalproperty_get_first_parameter(p, ICAL_X_PARAMETER); x != nullptr;
         x = icalproperty_get_next_parameter(p, ICAL_X_PARAMETER))
        if (values::equalNoCase(icalparameter_get_xname(x), ADDRESS_TYPE_PARAMETER))
            out.addressType = textOf(icalparameter_get_xvalue(x));
}

JournalProperty propertyOf(icalproperty* p) {
    JournalProperty out;
    out.kind = icalproperty_isa(p);
    // All X- properties share one kind, so only their own name tells X-KQ-MILEAGE from
    // X-KQ-BILLING.
    out.name =
        textOf(out.kind == ICAL_X_PROPERTY ? icalproperty_get_x_name(p) : icalproperty_get_property_name(p));
    switch (readingOf(out.kind)) {
    case Reading::Nothing:
        break;
    case Reading::Text:
        // Whatever isn't SUMMARY is read as DESCRIPTION: another kind given Reading::Text needs
        // its own getter here, as another Integer kind does beside PRIORITY.
        out.text = textOf(out.kind == ICAL_SUMMARY_PROPERTY ? icalproperty_get_summary(p)
                                                            : icalproperty_get_description(p));
        break;
    case Reading::Time:
        out.time = icalvalue_get_datetime(icalproperty_get_value(p));
        if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
            const char* tzid = icalparameter_get_tzid(tz);
            // A TZID parameter without a text gives an empty text, so it still differs from a
            // property that has no TZID.
            out.tzid = tzid ? tzid : "";
        }
        break;
    case Reading::Duration:
        // The whole duration as signed seconds: PT1H30M is 5400, -PT15M is -900.
        out.seconds = icaldurationtype_as_int(icalproperty_get_duration(p));
        break;
    case Reading::Class:
        out.classValue = icalproperty_get_class(p);
        break;
    case Reading::Contact:
        readContact(p, out);
        break;
    case Reading::Integer:
        out.integer = icalproperty_get_priority(p);
        break;
    case Reading::XText:
        out.text = xText(p);
        break;
    case Reading::Error:
        out.text = textOf(icalproperty_get_xlicerror(p));
        if (icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER))
            out.errorType = icalparameter_get_xlicerrortype(type);
        break;
    }
    return out;
}

// The brackets keep an empty text, "[]", apart from none, "-", and from a text that is itself a
// dash, "[-]".
std::string shown(const std::optional<std::string>& text) {
    return text ? '[' + *text + ']' : "-";
}

} // namespace

Reading readingOf(icalproperty_kind kind) {
    switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
        return Reading::Text;
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DTEND_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
        return Reading::Time;
    case ICAL_DURATION_PROPERTY:
        return Reading::Duration;
    case ICAL_CLASS_PROPERTY:
        return Reading::Class;
    case ICAL_ATTENDEE_PROPERTY:
    case ICAL_ORGANIZER_PROPERTY:
        return Reading::Contact;
    case ICAL_PRIORITY_PROPERTY:
        return Reading::Integer;
    case ICAL_X_PROPERTY:
        return Reading::XText;
    case ICAL_XLICERROR_PROPERTY:
        return Reading::Error;
    // Such a property still gets its record, with kind and name but no value.
    default:
        return Reading::Nothing;
    }
}

void propertiesOf(icalcomponent* journal, JournalProperties& out) {
    out.clear();
    // The component holds the place of this walk, so propertyOf must not start another one over
    // the same journal.
    for (icalproperty* p = icalcomponent_get_first_property(journal, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(journal, ICAL_ANY_PROPERTY))
        out.push_back(propertyOf(p));
}

std::string propertiesText(const JournalProperties& properties) {
    std::string out;
    for (const JournalProperty& p : properties) {
        const icaltimetype& t = p.time;
        // Each field is written whatever the kind, so a value left in a field its kind doesn't use
        // shows up as a difference too. Numbers aren't padded: 09:30 UTC on 5 March 2024 reads
        // "2024-3-5 9:30:0 utc". A UTC time has a zone pointer as well, hence the extra test
        // before "zoned".
        out += std::to_string(p.kind) + ' ' + shown(p.name) + " text " + shown(p.text) + " time " +
               std::to_string(t.year) + '-' + std::to_string(t.month) + '-' + std::to_string(t.day) + ' ' +
               std::to_string(t.hour) + ':' + std::to_string(t.minute) + ':' + std::to_string(t.second) +
               (t.is_date ? " date" : "") + (icaltime_is_utc(t) ? " utc" : "") +
               (t.zone != nullptr && !icaltime_is_utc(t) ? " zoned" : "") + " tzid " + shown(p.tzid) +
               " integer " + std::to_string(p.integer) + " seconds " + std::to_string(p.seconds) + " class " +
               std::to_string(p.classValue) + " cn " + shown(p.cn) + " type " + shown(p.addressType) +
               " error " + std::to_string(p.errorType) + '\n';
    }
    return out;
}

} // namespace convhost::cli
