// The Windows zone record of a POSIX zone.
#pragma once

#include "posix_tz.h"
#include "winapi.h"

namespace win32 {

// Fills *lpTzi with the zone as Windows describes it (recurring rules of the year of unixSeconds for
// month/week/day rules) and answers the zone id at that instant.
DWORD zoneInformation(const PosixZone& zone, long long unixSeconds, TIME_ZONE_INFORMATION* lpTzi);

} // namespace win32
