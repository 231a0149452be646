// admin::Prop conversions, MessageData accessors and the time helpers.
#include <stdexcept>

#include "kqmapi_admin.h"

namespace kqmapi::admin {
namespace {

// Builds typed property values, reads them back from a message and converts times. Each Prop
// constructor here compares the type half of its tag with the value it was given and ends in this
// function's exception when they disagree, so a finished Prop holds the variant alternative its
// tag calls for. The message accessors rely on that pairing: they find a value by tag, then demand
// the exact alternative and throw when it is absent. The time helpers turn a calendar date into
// FILETIME ticks and a FILETIME into one 64-bit number.
[[noreturn]] void mismatch(ULONG tag) {
    char text[64];
    // The longest text is 41 characters, so 64 bytes are enough. The cast makes the argument match
    // %lX where ULONG is not an unsigned long.
    std::snprintf(text, sizeof text, "kqmapi: value does not fit tag 0x%08lX",
                  static_cast<unsigned long>(tag));
    throw std::invalid_argument(text);
}

// Pairs each property type with the one variant alternative that may hold it; PT_I2 and PT_LONG
// share LONG. Types not listed, PT_UNSPECIFIED among them, fit nothing, so a new type needs a case
// here before the Value constructor accepts it.
bool fits(ULONG type, const Value& value) {
    switch (type) {
    case PT_I2:
    case PT_LONG:
        return std::holds_alternative<LONG>(value);
    case PT_BOOLEAN:
        return std::holds_alternative<bool>(value);
    case PT_DOUBLE:
        return std::holds_alternative<double>(value);
    case PT_I8:
        return std::holds_alternative<LONGLONG>(value);
    case PT_SYSTIME:
        return std::holds_alternative<FILETIME>(value);
    case PT_STRING8:
        return std::holds_alternative<std::string>(value);
    case PT_UNICODE:
        return std::holds_alternative<std::u16string>(value);
    case PT_BINARY:
        return std::holds_alternative<Binary>(value);
    case PT_CLSID:
        return std::holds_alternative<GUID>(value);
    case PT_MV_STRING8:
        return std::holds_alternative<Strings>(value);
    case PT_MV_LONG:
        return std::holds_alternative<Longs>(value);
    case PT_MV_SYSTIME:
        return std::holds_alternative<Times>(value);
    case PT_MV_BINARY:
        return std::holds_alternative<Binaries>(value);
    default:
        return false;
    }
}

} // namespace

Prop::Prop(ULONG t, long long number) : tag(t) {
    switch (PROP_TYPE(t)) {
    case PT_I2:
    case PT_LONG:
        value = static_cast<LONG>(number);
        break;
    case PT_BOOLEAN:
        value = number != 0;
        break;
    case PT_I8:
        value = static_cast<LONGLONG>(number);
        break;
    case PT_DOUBLE:
        value = static_cast<double>(number);
        break;
    default:
        mismatch(t);
    }
}

Prop::Prop(ULONG t, bool flag) : tag(t), value(flag) {
    if (PROP_TYPE(t) != PT_BOOLEAN)
        mismatch(t);
}

Prop::Prop(ULONG t, double number) : tag(t), value(number) {
    if (PROP_TYPE(t) != PT_DOUBLE)
        mismatch(t);
}

// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a standard conversion and beats the one to std::string. Null text is reported as a mismatch
// before any string is made from it.
Prop::Prop(ULONG t, const char* text) : Prop(t, text ? std::string(text) : (mismatch(t), std::string())) {}

// For PT_UNICODE each char becomes one UTF-16 unit with no decoding, so the text must be ASCII;
// other text belongs in the u16string constructor.
Prop::Prop(ULONG t, std::string text) : tag(t) {
    if (PROP_TYPE(t) == PT_STRING8)
        value = std::move(text);
    else if (PROP_TYPE(t) == PT_UNICODE)
        value = std::u16string(text.begin(), text.end());
    else
        mismatch(t);
}

Prop::Prop(ULONG t, std::u16string text) : tag(t), value(std::move(text)) {
    if (PROP_TYPE(t) != PT_UNICODE)
        mismatch(t);
}

Prop::Prop(ULONG t, const FILETIME& time) : tag(t), value(time) {
    if (PROP_TYPE(t) != PT_SYSTIME)
        mismatch(t);
}

Prop::Prop(ULONG t, const GUID& guid) : tag(t), value(guid) {
    if (PROP_TYPE(t) != PT_CLSID)
        mismatch(t);
}

Prop::Prop(ULONG t, Binary bytes) : tag(t), value(std::move(bytes)) {
    if (PROP_TYPE(t) != PT_BINARY)
        mismatch(t);
}

Prop::Prop(ULONG t, Strings texts) : tag(t), value(std::move(texts)) {
    if (PROP_TYPE(t) != PT_MV_STRING8)
        mismatch(t);
}

Prop::Prop(ULONG t, Longs numbers) : tag(t), value(std::move(numbers)) {
    if (PROP_TYPE(t) != PT_MV_LONG)
        mismatch(t);
}

Prop::Prop(ULONG t, Times times) : tag(t), value(std::move(times)) {
    if (PROP_TYPE(t) != PT_MV_SYSTIME)
        mismatch(t);
}

Prop::Prop(ULONG t, Binaries values) : tag(t), value(std::move(values)) {
    if (PROP_TYPE(t) != PT_MV_BINARY)
        mismatch(t);
}

// The check reads the member, because v has already been moved from.
Prop::Prop(ULONG t, Value v) : tag(t), value(std::move(v)) {
    if (!fits(PROP_TYPE(t), value))
        mismatch(t);
}

// The type is always present, while an empty string adds no property, so a reader finds it missing
// rather than empty.
Recipient recipient(std::string displayName, std::string emailAddress, std::string addressType, LONG type) {
    Recipient r{{PR_RECIPIENT_TYPE, type}};
    if (!displayName.empty())
        r.emplace_back(PR_DISPLAY_NAME, std::move(displayName));
    if (!emailAddress.empty())
        r.emplace_back(PR_EMAIL_ADDRESS, std::move(emailAddress));
    if (!addressType.empty())
        r.emplace_back(PR_ADDRTYPE, std::move(addressType));
    return r;
}

// Counts years from March, which puts the leap day last. For 1970-01-01, y is 1969, era 4, yoe
// 369, doy 306 and doe 135080, so days is 584388 + 135080 - 719468 = 0 and the result is
// 116444736000000000 ticks. Fields are not range-checked, and the date must not lie before 1601,
// as negative seconds would wrap in the unsigned cast.
FILETIME fileTime(int year, int month, int day, int hour, int minute, int second) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    long long y = year - (month <= 2);
    // Rounds down for negative years too, where plain division would round toward zero: y = -1
    // gives era -1 and yoe 399.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // March counts as month 0 and February as 11: March 1 gives day 0, April 1 gives 155 / 5 = 31.
    long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    long long seconds = days * 86400 + hour * 3600 + minute * 60 + second + 11644473600LL;
    std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t fileTicks(const FILETIME& time) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The first property with the same id and type wins; a PT_UNSPECIFIED tag takes any type. The
// pointer leads into props and lasts only until that list changes.
const Value* MessageData::find(ULONG tag) const {
    for (const Prop& prop : props)
        if (PROP_ID(prop.tag) == PROP_ID(tag) &&
            (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PROP_TYPE(prop.tag)))
            return &prop.value;
    return nullptr;
}

std::string MessageData::text(ULONG tag) const {
    const Value* value = find(tag);
    // Only 8-bit text counts: a UTF-16 value found through a PT_UNSPECIFIED tag throws as a
    // missing one does.
    const auto* text = value ? std::get_if<std::string>(value) : nullptr;
    if (!text)
        throw std::out_of_range("kqmapi: message has no such text property");
    return *text;
}

LONG MessageData::number(ULONG tag) const {
    const Value* value = find(tag);
    const auto* number = value ? std::get_if<LONG>(value) : nullptr;
    if (!number)
        throw std::out_of_range("kqmapi: message has no such number property");
    return *number;
}

} // namespace kqmapi::admin
