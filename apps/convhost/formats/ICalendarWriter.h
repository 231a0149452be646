// The parts of a VJOURNAL the iCalendar writer makes of an entry besides the properties libical defines:
// its UID, and the lines of the X-KQ- fields and the categories.
#pragma once

#include <string>

#include "formats/Format.h"

namespace convhost::cli {

// "HEX@kqjrnl", from every cell, so that every export of a record gives it the same one.
std::string uidOf(const Entry& entry);
// The X-KQ- lines, then one CATEGORIES line for each category, folded and ended.
void appendOwnLines(std::string& out, const Entry& entry);

} // namespace convhost::cli
