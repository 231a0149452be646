// The properties of one VJOURNAL read from its lines as libical's parser reads them, without building
// libical's component: the parser follows libical's step for step on the lines of its common paths,
// with the kinds found by a hash of libical's own names and the values the entry code reads decoded by
// libical's rules. Where a line would take another path (an error libical notes in the component, a
// parameter it doesn't know, a value it can't parse) the parser gives up on the block, which libical's
// parser then reads: the properties are the same either way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/ICalendarLines.h"
#include "formats/ICalendarNames.h"
#include "formats/ICalendarProperties.h"

namespace convhost::cli {

class DirectJournals {
public:
    DirectJournals();
    ~DirectJournals();
    DirectJournals(const DirectJournals&) = delete;
    DirectJournals& operator=(const DirectJournals&) = delete;

    // The properties of a VJOURNAL's lines (BEGIN to END); false when a line goes past this parser.
    bool read(const std::vector<ContentLine>& lines, JournalProperties& out);

    struct Memory;

private:
    std::unique_ptr<Memory> memory_;
};
// The component of one component's lines as libical's parser reads them; null when it makes none.
Component libicalComponent(const std::vector<ContentLine>& lines);

} // namespace convhost::cli
