// The VJOURNAL of an entry as the iCalendar writer made it while libical built and printed each record,
// but for a parameter's carets, doubled now, and its CR LF line breaks, one ^n now: what the writer's own
// printing is held to, byte for byte.
#pragma once

#include <string>

#include "ZoneClock.h"
#include "formats/Format.h"

namespace kqtest {

// From BEGIN:VJOURNAL to END:VJOURNAL, with their line ends. The entry holds nothing the writer refuses
// before it prints anything: a lone carriage return, a control character but tab and the line break, a
// line break in an address.
std::string libicalJournal(const convhost::cli::Entry& entry, const convhost::cli::ZoneClock& clock);

} // namespace kqtest
