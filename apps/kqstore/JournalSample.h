// Realistic journal items, the same for the same seed: phone calls, meetings and e-mails with contacts,
// categories and companies. kqstore seeds stores with them; tests and benchmarks write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kqmapi_admin.h>

namespace kqstore {

// A named property a journal item uses: a property set with a LID, or with a name when `name` is set.
struct JournalName {
    GUID set;
    LONG lid;
    const char* name; // null for a LID
    ULONG type;
};
// Every named property of a journal item, in the order JournalTags takes their tags.
const std::vector<JournalName>& journalNames();

// A store's tags for the named properties of journal items.
struct JournalTags {
    ULONG type, start, end, duration, typeDescription, flags, billing, mileage, companies, contacts, keywords;

    // From tags in the order of journalNames() (each with its type, or PT_UNSPECIFIED to take the name's).
    static JournalTags fromTags(const std::vector<ULONG>& tags);
    // Maps the names in the store, as GetIDsFromNames with MAPI_CREATE would.
    static JournalTags ofStore(kqmapi::admin::Store store);
};

struct JournalItem {
    kqmapi::admin::Props props;
    std::vector<kqmapi::admin::Recipient> recipients;
};

// The index-th item of the sample numbered `seed`; a body of `bodyBytes` bytes when not 0, else a sentence.
JournalItem journalItem(const JournalTags& tags, std::uint32_t seed, std::uint32_t index,
                        std::size_t bodyBytes = 0);

// Values of admin props as SPropValue for SetProps and ModifyRecipients; they point into `props` and into
// this object, so both must outlive the values.
class MapiValues {
public:
    explicit MapiValues(const kqmapi::admin::Props& props);
    MapiValues(const MapiValues&) = delete;
    MapiValues& operator=(const MapiValues&) = delete;
    ULONG count() const { return static_cast<ULONG>(values_.size()); }
    LPSPropValue data() { return values_.data(); }

private:
    std::vector<SPropValue> values_;
    std::vector<std::vector<LPSTR>> texts_;
    std::vector<std::vector<LONG>> longs_;
};

} // namespace kqstore
