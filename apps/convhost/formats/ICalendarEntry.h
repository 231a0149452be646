// One VJOURNAL as a record: its properties read, what the record has no field for counted, and what can't
// be read whole said as a problem naming the entry.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "formats/ICalendarFraming.h"
#include "formats/ICalendarNames.h"
#include "formats/ICalendarProperties.h"
#include "formats/ICalendarZones.h"

namespace convhost::cli {

// What the whole input tells, beside its records.
struct Findings {
    Tally notKept;
    std::size_t journals = 0;
    // Unknown TZIDs, each said once at the first entry that names it (past so many, at every entry).
    static constexpr std::size_t ZONES_SAID = 256;
    std::set<std::string> unknownZones;
};

// The record of a VJOURNAL parsed from its block; nothing when it is left out (its problems said).
std::optional<Entry> journalEntry(const Block& block, const JournalProperties& properties, Zones& zones,
                                  const ZoneClock& clock, Findings& findings, Problems& problems);
// The entry of a block's properties as read in UTC, with all that is said of it, as text: for two readings
// of the same lines to be compared.
std::string entryText(const Block& block, const JournalProperties& properties);

} // namespace convhost::cli
