// Local time and UTC by the process's zone record (GetTimeZoneInformation), in whole seconds since
// 1601-01-01 00:00, for the iCalendar format, whose start is in UTC while the module's is local.
#pragma once

#include <cstdint>

#include <winapi.h>

#include "abi/DateTimeValues.h"

namespace convhost::cli {

struct Moment {
    DateValueDef date;
    TimeValueDef time;
};

// Seconds since 1601-01-01 00:00 of a moment, to take differences of, and the moment of such a count.
std::int64_t secondsOf(const Moment& m);
Moment momentOf(std::int64_t seconds);

class ZoneClock {
public:
    ZoneClock(); // the zone of the moment
    explicit ZoneClock(const TIME_ZONE_INFORMATION& zone) : zone_(zone) {}

    Moment toUtc(const Moment& local) const;
    Moment toLocal(const Moment& utc) const;

private:
    // Whether daylight time holds at that many seconds of local wall-clock time or of UTC; a local time
    // of the hour the clock turns back counts as daylight time.
    bool daylightAt(std::int64_t seconds, bool utc) const;
    TIME_ZONE_INFORMATION zone_{};
};

} // namespace convhost::cli
