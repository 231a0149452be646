// The sixteen fields as convhost sees them: their names and kinds in field-map order, and one record's
// values in UTF-8, the form every file format reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "abi/DateTimeValues.h"
#include "abi/FieldRecords.h"

namespace convhost::cli {

// Positions in the field map (the field number minus one).
enum Field : int {
    F_BODY,
    F_BILLING,
    F_CATEGORIES,
    F_COMPANIES,
    F_DURATION,
    F_MILEAGE,
    F_PRIVATE,
    F_START_DATE,
    F_START_TIME,
    F_SUBJECT,
    F_JOURNAL_TYPE,
    F_CONTACT_ADDRESS,
    F_CONTACT_TYPE,
    F_CONTACT_NAME,
    F_SENSITIVITY,
    F_PRIORITY,
};

struct FieldSpec {
    const char* name;
    std::int16_t nDataKind;
};

// The module's field map; convhost checks at start that the loaded module offers exactly this.
inline constexpr std::array<FieldSpec, FIELD_COUNT> FIELDS = {{
    {"Body", KIND_TEXT},
    {"Billing Information", KIND_TEXT},
    {"Categories", KIND_PACKED_LIST},
    {"Companies", KIND_TEXT},
    {"Duration", KIND_LONG},
    {"Mileage", KIND_TEXT},
    {"Private", KIND_FLAG},
    {"Start Date", KIND_DATE},
    {"Start Time", KIND_TIME},
    {"Subject", KIND_TEXT},
    {"Journal Type", KIND_TEXT},
    {"Contact (Address)", KIND_PACKED_LIST},
    {"Contact (Address Type)", KIND_PACKED_LIST},
    {"Contact (Name)", KIND_PACKED_LIST},
    {"Sensitivity", KIND_TEXT},
    {"Priority", KIND_TEXT},
}};

// One value: text, date, time, number, flag or list, by the field's kind.
using FieldData =
    std::variant<std::string, DateValueDef, TimeValueDef, std::int32_t, bool, std::vector<std::string>>;

// One record; a field without a value is empty. Texts are UTF-8.
struct Entry {
    std::array<std::optional<FieldData>, FIELD_COUNT> values;
    std::size_t line = 0; // where the record starts in its file, counted from 1

    template <class T> const T* get(Field f) const {
        return values[f] ? std::get_if<T>(&*values[f]) : nullptr;
    }
};

bool isValidDate(const DateValueDef& d);
bool isValidTime(const TimeValueDef& t);

} // namespace convhost::cli
