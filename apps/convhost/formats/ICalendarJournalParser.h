// The libical component of one VJOURNAL's lines. libical's parser finds a property's kind by a linear
// search of its names with strcasecmp, so that every line, an X- one most of all, costs a scan of the whole
// table: the quick parser follows libical's parser step for step on the lines of its common paths, with the
// kinds found by a hash of libical's own names, and builds each property with libical's own constructors.
// Where a line would take another path (an error libical notes in the component, a parameter it doesn't
// know, a value it can't parse) the quick parser gives up on the block, which libical's parser then reads:
// the component is the same either way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/ICalendarLines.h"
#include "formats/ICalendarNames.h"

namespace convhost::cli {

class QuickJournals {
public:
    QuickJournals();
    ~QuickJournals();
    QuickJournals(const QuickJournals&) = delete;
    QuickJournals& operator=(const QuickJournals&) = delete;

    // The component of a VJOURNAL's lines (BEGIN to END), or null when a line goes past the quick parser.
    Component parse(const std::vector<ContentLine>& lines);

    struct Memory;

private:
    std::unique_ptr<Memory> memory_;
};
// The component of one component's lines as libical's parser reads them; null when it makes none.
Component libicalComponent(const std::vector<ContentLine>& lines);
// Every property of a component as the entry code can tell them apart, a line each: kind, name, value kind
// and value, raw and as iCalendar text, and each parameter. Two parses of the same lines must give the same.
std::string propertiesText(icalcomponent* component);

} // namespace convhost::cli
