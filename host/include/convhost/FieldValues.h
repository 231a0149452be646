// Field values as the host keeps them: the kind and the bytes of one value, made from and turned back
// into plain C++ values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abi/DateTimeValues.h"
#include "abi/FieldRecords.h"

namespace convhost {

struct FieldValue {
    std::int16_t nFieldNo = 0;
    std::int16_t nDataKind = 0;
    std::vector<std::uint8_t> bytes; // the lLength bytes the value pointer named

    static FieldValue text(std::int16_t fieldNo, const std::string& value);
    static FieldValue date(std::int16_t fieldNo, DateValueDef value);
    static FieldValue time(std::int16_t fieldNo, TimeValueDef value);
    static FieldValue number(std::int16_t fieldNo, std::int32_t value);
    static FieldValue flag(std::int16_t fieldNo, bool value);
    static FieldValue packedList(std::int16_t fieldNo, const std::vector<std::string>& items);

    // The value read back; empty when the bytes don't hold that kind.
    std::optional<std::string> asText() const;
    std::optional<DateValueDef> asDate() const;
    std::optional<TimeValueDef> asTime() const;
    std::optional<std::int32_t> asNumber() const;
    std::optional<bool> asFlag() const;
    std::optional<std::vector<std::string>> asPackedList() const;
};

// The values of one record, in the order the module delivered them (or the host will answer them).
struct Record {
    std::vector<FieldValue> fields;

    const FieldValue* find(std::int16_t fieldNo) const;
};

// A field value record as the module filled it, copied during the callback.
struct DeliveredValue {
    FieldValueDef def{}; // lpValue as it was during the call
    FieldValue value;
};

// The kind's name as convhost shows it: "text", "date", "time", "number", "flag", "list".
std::string kindName(std::int16_t nDataKind);

} // namespace convhost
