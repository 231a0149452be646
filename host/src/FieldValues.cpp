/*
 * Packs typed values into the raw bytes of a field and reads them back. The writers go through
 * make, which copies the bytes and stamps them with a kind. The readers check kind and byte layout
 * first and answer nullopt on a mismatch, so bytes of one kind are never read as another.
 * Record::find looks up the value with which onGetField answers the module.
 */
#include "convhost/FieldValues.h"

#include <cstring>

namespace convhost {
namespace {

FieldValue make(std::int16_t fieldNo, std::int16_t kind, const void* data, std::size_t size) {
    FieldValue v;
    v.nFieldNo = fieldNo;
    v.nDataKind = kind;
    const auto* p = static_cast<const std::uint8_t*>(data);
    v.bytes.assign(p, p + size);
    return v;
}

template <class T> std::optional<T> readAs(const FieldValue& v, std::int16_t kind) {
    // The size must match exactly: a shorter value would make the copy read past its bytes.
    if (v.nDataKind != kind || v.bytes.size() != sizeof(T))
        return std::nullopt;
    T out;
    std::memcpy(&out, v.bytes.data(), sizeof(T));
    return out;
}

} // namespace

// The closing zero counts as part of the value, so "abc" takes four bytes; asText refuses a text
// without it.
FieldValue FieldValue::text(std::int16_t fieldNo, const std::string& value) {
    return make(fieldNo, KIND_TEXT, value.c_str(), value.size() + 1);
}

FieldValue FieldValue::date(std::int16_t fieldNo, DateValueDef value) {
    return make(fieldNo, KIND_DATE, &value, sizeof(value));
}

FieldValue FieldValue::time(std::int16_t fieldNo, TimeValueDef value) {
    return make(fieldNo, KIND_TIME, &value, sizeof(value));
}

FieldValue FieldValue::number(std::int16_t fieldNo, std::int32_t value) {
    return make(fieldNo, KIND_LONG, &value, sizeof(value));
}

FieldValue FieldValue::flag(std::int16_t fieldNo, bool value) {
    const std::uint8_t b = value ? 1 : 0;
    return make(fieldNo, KIND_FLAG, &b, 1);
}

// The items "a" and "bc" become a 0 b c 0 0, six bytes; no items at all give a single 0. An item
// must not be empty: its lone zero would read as the end of the list, and asPackedList would
// answer nullopt.
FieldValue FieldValue::packedList(std::int16_t fieldNo, const std::vector<std::string>& items) {
    FieldValue v = make(fieldNo, KIND_PACKED_LIST, nullptr, 0);
    for (const std::string& item : items) {
        v.bytes.insert(v.bytes.end(), item.begin(), item.end());
        v.bytes.push_back(0);
    }
    v.bytes.push_back(0);
    return v;
}

std::optional<std::string> FieldValue::asText() const {
    // The zero at the end keeps the string constructor below inside the buffer. An earlier zero
    // cuts the text short there.
    if (nDataKind != KIND_TEXT || bytes.empty() || bytes.back() != 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

std::optional<DateValueDef> FieldValue::asDate() const {
    return readAs<DateValueDef>(*this, KIND_DATE);
}

std::optional<TimeValueDef> FieldValue::asTime() const {
    return readAs<TimeValueDef>(*this, KIND_TIME);
}

std::optional<std::int32_t> FieldValue::asNumber() const {
    return readAs<std::int32_t>(*this, KIND_LONG);
}

std::optional<bool> FieldValue::asFlag() const {
    auto b = readAs<std::uint8_t>(*this, KIND_FLAG);
    if (!b)
        return std::nullopt;
    return *b != 0;
}

// A packed list ends in an empty text: every item's zero, then one more.
std::optional<std::vector<std::string>> FieldValue::asPackedList() const {
    if (nDataKind != KIND_PACKED_LIST || bytes.empty() || bytes.back() != 0)
        return std::nullopt;
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0) {
        std::string item(reinterpret_cast<const char*>(bytes.data() + at));
        at += item.size() + 1;
        items.push_back(std::move(item));
    }
    // The zero that stopped the loop must be the last byte: for a 0 b c 0 0 the loop stops at 5,
    // and 5 + 1 is the size.
    if (at + 1 != bytes.size())
        return std::nullopt;
    return items;
}

// The first match wins when a number occurs twice. The pointer leads into fields, so it holds only
// while that vector is unchanged.
const FieldValue* Record::find(std::int16_t fieldNo) const {
    for (const FieldValue& v : fields)
        if (v.nFieldNo == fieldNo)
            return &v;
    return nullptr;
}

std::string kindName(std::int16_t nDataKind) {
    switch (nDataKind) {
    case KIND_TEXT:
        return "text";
    case KIND_DATE:
        return "date";
    case KIND_TIME:
        return "time";
    case KIND_LONG:
        return "number";
    case KIND_FLAG:
        return "flag";
    case KIND_PACKED_LIST:
        return "list";
    default:
        return "kind " + std::to_string(nDataKind);
    }
}

} // namespace convhost
