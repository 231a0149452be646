// The zones a TZID names: the input's own VTIMEZONEs as they come, else a tzdata zone (libical's), else a
// Windows zone name by CLDR's mapping to tzdata ("W. Europe Standard Time" is Europe/Berlin).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "formats/ICalendarNames.h"

namespace convhost::cli {

// The tzdata zone CLDR gives a Windows zone name, or nothing.
const char* tzdataOfWindowsZone(std::string_view windowsName);

class Zones {
public:
    // Keeps a VTIMEZONE of the input (it takes the component); false when libical can't make a zone of it.
    bool add(Component vtimezone);
    // The zone a TZID names, or null when none is known by it. libical owns a tzdata zone, this the rest.
    icaltimezone* find(const std::string& tzid);

private:
    struct ZoneFree {
        void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
    };
    std::map<std::string, std::unique_ptr<icaltimezone, ZoneFree>, std::less<>> own_;
    // tzdata zones found, null for none; only so many, as a file may name a zone of its own at every entry.
    static constexpr std::size_t FOUND_KEPT = 256;
    std::map<std::string, icaltimezone*, std::less<>> found_;
};

} // namespace convhost::cli
