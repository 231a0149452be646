// The zone record of the worked example, for tests on every layer: UTC-5, with daylight time (one hour)
// from the first Sunday of April to the last Sunday of October, each at 02:00 local time.
#pragma once

#include <winapi.h>

inline TIME_ZONE_INFORMATION exampleZone() {
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = 300;
    tzi.StandardBias = 0;
    tzi.DaylightBias = -60;
    tzi.DaylightDate.wMonth = 4;
    tzi.DaylightDate.wDay = 1;
    tzi.DaylightDate.wHour = 2;
    tzi.StandardDate.wMonth = 10;
    tzi.StandardDate.wDay = 5;
    tzi.StandardDate.wHour = 2;
    return tzi;
}
