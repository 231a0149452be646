/*
 * Converts records both ways between the module's numbered field values and an entry's slots,
 * where slot i belongs to field number i + 1. entryOf() decodes each delivered value by its kind
 * and leaves out what doesn't fit. recordOf() is strict instead: a RecordBuilder encodes every
 * filled slot, reports what can't be encoded to problems, and withholds the whole record if
 * anything failed.
 */
#include "Records.h"

namespace convhost::cli {
namespace {

// Decodes by the kind stored in the value. An accessor that yields nothing, or a kind not listed
// here, ends in an empty result rather than an error. Texts and list items are turned into UTF-8
// in place before they are moved out.
std::optional<FieldData> dataOf(const FieldValue& v, const AnsiCodePage& codePage) {
    switch (v.nDataKind) {
    case KIND_TEXT:
        if (auto text = v.asText()) {
            codePage.convertToUtf8(*text);
            return std::move(*text);
        }
        break;
    case KIND_DATE:
        if (auto d = v.asDate())
            return *d;
        break;
    case KIND_TIME:
        if (auto t = v.asTime())
            return *t;
        break;
    case KIND_LONG:
        if (auto n = v.asNumber())
            return *n;
        break;
    case KIND_FLAG:
        if (auto b = v.asFlag())
            return *b;
        break;
    case KIND_PACKED_LIST:
        if (auto items = v.asPackedList()) {
            for (std::string& item : *items)
                codePage.convertToUtf8(item);
            return std::move(*items);
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

class RecordBuilder {
public:
    RecordBuilder(const Entry& entry, const AnsiCodePage& codePage, Problems& problems)
        : entry_(entry), codePage_(codePage), problems_(problems) {}

    std::optional<Record> build() {
        Record record;
        // Goes on after a failure, so one call reports the problems of all fields; sound_ is
        // looked at only once the loop is through.
        for (std::size_t i = 0; i < entry_.values.size(); ++i)
            if (entry_.values[i])
                add(record, static_cast<int>(i), *entry_.values[i]);
        if (!sound_)
            return std::nullopt;
        return record;
    }

private:
    // An empty result means that fail() has already recorded the reason, so callers just skip the
    // text and leave the rest to sound_.
    std::optional<std::string> ansi(int field, const std::string& text) {
        if (text.find('\0') != std::string::npos) {
            fail(field, "a text holds a zero character");
            return std::nullopt;
        }
        std::string unmapped;
        auto out = codePage_.fromUtf8(text, &unmapped);
        if (!out)
            fail(field,
                 "\"" + unmapped + "\" has no place in the code page " + std::to_string(codePage_.id()));
        return out;
    }

    void add(Record& record, int field, const FieldData& value) {
        const auto fieldNo = static_cast<std::int16_t>(field + 1);
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (auto a = ansi(field, *text))
                record.fields.push_back(FieldValue::text(fieldNo, *a));
        } else if (const auto* items = std::get_if<std::vector<std::string>>(&value)) {
            // Contact fields are lists in an entry but a single text in the record, so they must
            // branch off before the packed list is made.
            if (field == F_CONTACT_ADDRESS || field == F_CONTACT_TYPE || field == F_CONTACT_NAME) {
                addContacts(record, field, *items);
                return;
            }
            std::vector<std::string> out;
            for (const std::string& item : *items) {
                // Ends the work on this list at once, whereas an item the code page can't hold
                // lets the following items be checked too.
                if (item.empty()) {
                    fail(field, "a list item is empty");
                    return;
                }
                if (auto a = ansi(field, item))
                    out.push_back(*a);
            }
            // An empty list adds no field at all.
            if (!out.empty())
                record.fields.push_back(FieldValue::packedList(fieldNo, out));
        } else if (const auto* d = std::get_if<DateValueDef>(&value)) {
            record.fields.push_back(FieldValue::date(fieldNo, *d));
        } else if (const auto* t = std::get_if<TimeValueDef>(&value)) {
            record.fields.push_back(FieldValue::time(fieldNo, *t));
        } else if (const auto* n = std::get_if<std::int32_t>(&value)) {
            record.fields.push_back(FieldValue::number(fieldNo, *n));
        } else if (const bool* b = std::get_if<bool>(&value)) {
            record.fields.push_back(FieldValue::flag(fieldNo, *b));
        }
    }

    // The module reads a contact field as one text of pieces separated by semicolons, entry k of each
    // field making contact k, so a semicolon inside a contact can't get through.
    void addContacts(Record& record, int field, const std::vector<std::string>& items) {
        std::string joined;
        for (const std::string& item : items) {
            if (item.find(';') != std::string::npos) {
                fail(field,
                     "\"" + item + "\" holds a semicolon, which the module takes for the end of a contact");
                return;
            }
            // The separator depends on the item's position, not on whether joined is still empty:
            // "", "b" gives ";b" and "a", "", "c" gives "a;;c". Dropping empty items would shift
            // later contacts against the other contact fields.
            if (auto a = ansi(field, item)) // an empty first contact keeps its place too
                joined += (&item == &items.front() ? "" : ";") + *a;
        }
        // Also reached when an item failed to convert; the shortened text does no harm, as build()
        // then discards the record.
        record.fields.push_back(FieldValue::text(static_cast<std::int16_t>(field + 1), joined));
    }

    void fail(int field, std::string why) {
        problems_.add(entry_.line,
                      std::string("field \"") + FIELDS[static_cast<std::size_t>(field)].name + '"',
                      std::move(why));
        // Never set back to true, so a builder serves one entry only.
        sound_ = false;
    }

    const Entry& entry_;
    const AnsiCodePage& codePage_;
    Problems& problems_;
    bool sound_ = true;
};

} // namespace

Entry entryOf(const std::vector<DeliveredValue>& delivered, const AnsiCodePage& codePage) {
    Entry entry;
    for (const DeliveredValue& d : delivered) {
        const int i = d.value.nFieldNo - 1;
        // The range is tested first because i indexes FIELDS in the last condition; field number 0
        // gives -1 and is skipped here.
        if (i < 0 || i >= FIELD_COUNT || d.value.nDataKind != FIELDS[static_cast<std::size_t>(i)].nDataKind)
            continue;
        // If a field number comes twice, the later value replaces the earlier one, even when it
        // decodes to nothing.
        entry.values[static_cast<std::size_t>(i)] = dataOf(d.value, codePage);
    }
    return entry;
}

std::optional<Record> recordOf(const Entry& entry, const AnsiCodePage& codePage, Problems& problems) {
    return RecordBuilder(entry, codePage, problems).build();
}

} // namespace convhost::cli
