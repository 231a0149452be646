// The VJOURNAL of an entry as the iCalendar writer made it while libical built and printed each record,
// but for a parameter's carets, doubled now: what the writer's own printing is held to, byte for byte.
#pragma once

#include <string>

#include "ZoneClock.h"
#include "formats/Format.h"

namespace kqtest {

// From BEGIN:VJOURNAL to END:VJOURNAL, with their line ends. The entry has no lone carriage return
// (the writer refuses those before it prints anything).
std::string libicalJournal(const convhost::cli::Entry& entry, const convhost::cli::ZoneClock& clock);

} // namespace kqtest
