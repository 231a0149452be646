// Reads the zone rule of a compiled tzdata file (TZif).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "posix_tz.h"

namespace win32 {

using ZoneFileBytes = std::vector<unsigned char>;

// The zone that a TZif file describes for the present and future: the POSIX rule in the footer of a
// version 2+ file, or else the fixed offset of its last local time type. None when the file is no
// readable regular file of a sane size, or not a well-formed zone file.
std::optional<PosixZone> readZoneFile(const std::string& path);
std::optional<PosixZone> parseZoneFile(const ZoneFileBytes& data);

} // namespace win32
