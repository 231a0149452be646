// Reads the zone rule of a compiled tzdata file (TZif).
#pragma once

#include <optional>
#include <string>

#include "posix_tz.h"

namespace win32 {

// The zone that a TZif file describes for the present and future: the POSIX rule in the footer of a
// version 2+ file, or else the fixed offset of its last local time type.
std::optional<PosixZone> readZoneFile(const std::string& path);

} // namespace win32
