/*
 * Resolves a TZID to a libical zone, trying the input's own zones, then remembered answers, then
 * tzdata names, then Windows names. As own_ is searched first, a VTIMEZONE added late still
 * overrides a remembered answer. A pointer to an own zone lasts until add replaces that TZID or
 * the Zones object goes.
 */
#include "formats/ICalendarZones.h"

#include <algorithm>
#include <iterator>

namespace convhost::cli {
namespace {

struct WindowsZone {
    const char* windows;
    const char* tzdata;
};

constexpr WindowsZone WINDOWS_ZONES[] = {
#include "formats/WindowsZoneNames.inc"
};

// A tzdata zone by its name, or by the name at the end of a TZID that puts a path before it
// ("/mozilla.org/20050126_1/Europe/Berlin", "/freeassociation.sourceforge.net/Tzfile/Europe/Berlin").
icaltimezone* tzdataZone(const std::string& tzid) {
    if (tzid.empty())
        return nullptr;
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(tzid.c_str()))
        return z;
    // The longest tail is tried first: "mozilla.org/20050126_1/Europe/Berlin",
    // "20050126_1/Europe/Berlin", then "Europe/Berlin". A tail without a slash, "Berlin", isn't
    // tried.
    for (std::size_t slash = tzid.find('/'); slash != std::string::npos; slash = tzid.find('/', slash + 1))
        if (slash + 1 < tzid.size() && tzid.find('/', slash + 1) != std::string::npos)
            if (icaltimezone* z = icaltimezone_get_builtin_timezone(tzid.c_str() + slash + 1))
                return z;
    return nullptr;
}

} // namespace

const char* tzdataOfWindowsZone(std::string_view windowsName) {
    const auto* end = std::end(WINDOWS_ZONES);
    const auto* at = std::find_if(std::begin(WINDOWS_ZONES), end,
                                  [&](const WindowsZone& z) { return windowsName == z.windows; });
    return at == end ? nullptr : at->tzdata;
}

bool Zones::add(Component vtimezone) {
    icalproperty* id = icalcomponent_get_first_property(vtimezone.get(), ICAL_TZID_PROPERTY);
    if (id == nullptr || icalproperty_get_tzid(id) == nullptr)
        return false;
    const std::string tzid = icalproperty_get_tzid(id);
    std::unique_ptr<icaltimezone, ZoneFree> zone(icaltimezone_new());
    // On failure the component still belongs to vtimezone, which frees it on return; release must
    // wait for success, or it would leak.
    if (icaltimezone_set_component(zone.get(), vtimezone.get()) == 0)
        return false;
    vtimezone.release(); // the zone has it now
    // A later VTIMEZONE with the same TZID replaces the earlier zone and frees it.
    own_[tzid] = std::move(zone);
    return true;
}

icaltimezone* Zones::find(const std::string& tzid) {
    if (const auto own = own_.find(tzid); own != own_.end())
        return own->second.get();
    if (const auto found = found_.find(tzid); found != found_.end())
        return found->second;
    icaltimezone* zone = tzdataZone(tzid);
    if (zone == nullptr)
        if (const char* name = tzdataOfWindowsZone(tzid))
            zone = icaltimezone_get_builtin_timezone(name);
    // Misses are remembered as well; once the map is full, further names are looked up anew each
    // time.
    if (found_.size() < FOUND_KEPT)
        found_.emplace(tzid, zone);
    return zone;
}

} // namespace convhost::cli
