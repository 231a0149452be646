// Host records made from the sample journal.
#include "JournalRecords.h"

namespace mapitest {
namespace {

namespace admin = kqmapi::admin;
using convhost::FieldValue;

// Tags of no store: the sample's values are read back by them.
const kqstore::JournalTags& sampleTags() {
    // Built on the first call and then shared, so that the items are made and read back with the
    // same tags.
    static const kqstore::JournalTags tags = [] {
        std::vector<ULONG> t;
        // One tag for each name in the order of journalNames, counted up from 0x8000, where MAPI's
        // range for named properties starts; the first name gets 0x8000, the second 0x8001.
        for (ULONG i = 0; i < kqstore::journalNames().size(); ++i)
            t.push_back(PROP_TAG(PT_UNSPECIFIED, 0x8000 + i));
        return kqstore::JournalTags::fromTags(t);
    }();
    return tags;
}

const admin::Value* valueOf(const kqstore::JournalItem& item, ULONG tag) {
    // The whole tag is compared, type included. The pointer leads into the item and is good only
    // as long as the item lives.
    for (const auto& p : item.props)
        if (p.tag == tag)
            return &p.value;
    return nullptr;
}

std::string textOf(const kqstore::JournalItem& item, ULONG tag) {
    // The item must hold the tag as a text; std::get throws for a value of another type.
    return std::get<std::string>(*valueOf(item, tag));
}

// The separator goes in front of a text once there is something before it, so "A" and "B" give
// "A;B", and an empty list gives an empty text.
std::string joined(const admin::Strings& texts, const char* separator) {
    std::string out;
    for (const auto& t : texts)
        out += (out.empty() ? "" : separator) + t;
    return out;
}

// A property the recipient lacks gives an empty text, unlike textOf, which needs the value to be
// there.
std::string recipientText(const admin::Recipient& recipient, ULONG tag) {
    for (const auto& p : recipient)
        if (p.tag == tag)
            return std::get<std::string>(p.value);
    return {};
}

} // namespace

convhost::Record journalRecord(std::uint32_t seed, std::uint32_t index) {
    const auto& tags = sampleTags();
    kqstore::JournalItem item = kqstore::journalItem(tags, seed, index);
    SYSTEMTIME start{};
    // Only splits the stored time into its parts; no zone is applied, so the record carries the
    // sample's own clock time.
    FileTimeToSystemTime(&std::get<FILETIME>(*valueOf(item, tags.start)), &start);
    std::vector<std::string> names, addresses, types;
    // Each recipient adds one entry to all three lists, even an empty one, so that equal positions
    // belong to the same recipient.
    for (const auto& r : item.recipients) {
        names.push_back(recipientText(r, PR_DISPLAY_NAME));
        addresses.push_back(recipientText(r, PR_EMAIL_ADDRESS));
        types.push_back(recipientText(r, PR_ADDRTYPE));
    }
    convhost::Record record;
    // The first argument is the field number, and each value takes the form its field has:
    // keywords go as a packed list, companies and the recipient lists as one text with semicolons.
    // The time has no part smaller than a second, so milliseconds are lost. The flag is set for a
    // sensitivity of exactly 2; other values clear it.
    record.fields = {
        FieldValue::date(8, DateValueDef{static_cast<std::int16_t>(start.wYear),
                                         static_cast<std::int16_t>(start.wMonth),
                                         static_cast<std::int16_t>(start.wDay)}),
        FieldValue::time(9, TimeValueDef{static_cast<std::int16_t>(start.wHour),
                                         static_cast<std::int16_t>(start.wMinute),
                                         static_cast<std::int16_t>(start.wSecond)}),
        FieldValue::number(5, std::get<LONG>(*valueOf(item, tags.duration))),
        FieldValue::text(10, textOf(item, PR_SUBJECT)),
        FieldValue::text(1, textOf(item, PR_BODY)),
        FieldValue::text(2, textOf(item, tags.billing)),
        FieldValue::packedList(3, std::get<admin::Strings>(*valueOf(item, tags.keywords))),
        FieldValue::text(4, joined(std::get<admin::Strings>(*valueOf(item, tags.companies)), ";")),
        FieldValue::text(6, textOf(item, tags.mileage)),
        FieldValue::flag(7, std::get<LONG>(*valueOf(item, PR_SENSITIVITY)) == 2),
        FieldValue::text(11, textOf(item, tags.type)),
        FieldValue::text(14, joined(names, ";")),
        FieldValue::text(12, joined(addresses, ";")),
        FieldValue::text(13, joined(types, ";")),
    };
    return record;
}

} // namespace mapitest
