// What the iCalendar writer and reader share: libical's owners and the names of the X- properties.
#pragma once

#include <libical/ical.h>

#include <memory>

#include "formats/Format.h"

namespace convhost::cli {

struct IcalFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
    void operator()(icalproperty* p) const { icalproperty_free(p); }
    void operator()(icalvalue* v) const { icalvalue_free(v); }
    void operator()(char* s) const { icalmemory_free_buffer(s); }
};
using Component = std::unique_ptr<icalcomponent, IcalFree>;
using Property = std::unique_ptr<icalproperty, IcalFree>;
using Value = std::unique_ptr<icalvalue, IcalFree>;
using Text = std::unique_ptr<char, IcalFree>;

// The fields an X- property carries, as their text.
struct XField {
    Field field;
    const char* name;
};
inline constexpr XField X_FIELDS[] = {
    {F_DURATION, "X-KQ-DURATION"},       {F_JOURNAL_TYPE, "X-KQ-JOURNAL-TYPE"}, {F_MILEAGE, "X-KQ-MILEAGE"},
    {F_BILLING, "X-KQ-BILLING"},         {F_COMPANIES, "X-KQ-COMPANIES"},       {F_PRIORITY, "X-KQ-PRIORITY"},
    {F_SENSITIVITY, "X-KQ-SENSITIVITY"},
};
inline constexpr char ADDRESS_TYPE_PARAMETER[] = "X-KQ-ADDRTYPE";
#ifdef NO_ADDRESS
#undef NO_ADDRESS // <windows.h> names a winsock error so
#endif
inline constexpr char NO_ADDRESS[] = "invalid:nomail"; // an attendee without an address still needs a value
inline constexpr char MAILTO[] = "mailto:";

} // namespace convhost::cli
