// A VJOURNAL's properties as the entry code reads them, whichever parser read the lines: each property's
// kind and name, and of its value and parameters only what the entry code takes from a property of its
// kind. The reader's own parser makes them of the lines where it can; libical's component gives them
// for any other block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/ICalendarNames.h"

namespace convhost::cli {

// What the entry code reads of a property of a kind.
enum class Reading { Nothing, Text, Time, Duration, Class, Contact, Integer, XText, Error };
Reading readingOf(icalproperty_kind kind);

struct JournalProperty {
    icalproperty_kind kind = ICAL_NO_PROPERTY;
    std::optional<std::string> name; // an X- property's own name, else its kind's
    std::optional<std::string> text; // Text, Contact (the address), XText, Error
    icaltimetype time{};             // Time: libical's null time till then
    std::optional<std::string> tzid; // Time: the first TZID
    int integer = 0;                 // Integer
    int seconds = 0;                 // Duration
    icalproperty_class classValue = ICAL_CLASS_NONE;
    std::optional<std::string> cn;                                   // Contact: the first CN
    std::optional<std::string> addressType;                          // Contact: the last X-KQ-ADDRTYPE
    icalparameter_xlicerrortype errorType = ICAL_XLICERRORTYPE_NONE; // Error
};
using JournalProperties = std::vector<JournalProperty>;

// The properties of libical's component, in its order.
void propertiesOf(icalcomponent* journal, JournalProperties& out);
// Every property as a line of text, for two readings of the same lines to be compared.
std::string propertiesText(const JournalProperties& properties);

} // namespace convhost::cli
