// JSON values to field values and back: a string goes through the cell table, and a field whose kind
// JSON has (a number, a boolean, an array of texts) takes that as well.
#include <cmath>

#include <nlohmann/json.hpp>

#include "values/Texts.h"

namespace convhost::cli {
namespace {

using nlohmann::json;

std::string kindError(std::int16_t kind, const json& value) {
    const std::string given = value.dump();
    switch (kind) {
    case KIND_PACKED_LIST:
        return "a list is an array of texts, not " + given;
    case KIND_FLAG:
        return "a flag is true or false, not " + given;
    case KIND_LONG:
        return values::DURATION_FORM + given;
    default:
        return "a text value is a JSON string, not " + given;
    }
}

std::optional<FieldData> native(std::int16_t kind, const json& value) {
    switch (kind) {
    case KIND_PACKED_LIST: {
        if (!value.is_array())
            return std::nullopt;
        std::vector<std::string> items;
        for (const json& item : value) {
            if (!item.is_string())
                return std::nullopt;
            items.push_back(item.get<std::string>());
        }
        return items;
    }
    case KIND_FLAG:
        if (value.is_boolean())
            return value.get<bool>();
        return std::nullopt;
    case KIND_LONG: {
        if (!value.is_number())
            return std::nullopt;
        const double n = value.get<double>();
        if (value.is_number_integer() ? value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > INT32_MAX
                                      : n != std::floor(n) || n < 0 || n > INT32_MAX)
            return std::nullopt;
        return value.is_number_integer() ? static_cast<std::int32_t>(value.get<std::int64_t>())
                                         : static_cast<std::int32_t>(n);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<FieldData> valueOfJson(int field, const json& value, const ValueOptions& options,
                                     std::string& why) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return valueOfCell(field, value.get_ref<const std::string&>(), options, why);
    const std::int16_t kind = FIELDS[static_cast<std::size_t>(field)].nDataKind;
    if (auto v = native(kind, value))
        return v;
    why = kindError(kind, value);
    return std::nullopt;
}

bool setJson(Entry& entry, int column, const json& value, const ValueOptions& options, std::string& why) {
    if (value.is_null())
        return true;
    if (value.is_string())
        return setCell(entry, column, value.get_ref<const std::string&>(), options, why);
    if (column == START_DATE_AND_TIME) {
        why = kindError(KIND_TEXT, value);
        return false;
    }
    if (auto v = valueOfJson(column, value, options, why))
        entry.values[static_cast<std::size_t>(column)] = std::move(*v);
    return why.empty();
}

json jsonOf(const FieldData& value) {
    if (const auto* items = std::get_if<std::vector<std::string>>(&value))
        return *items;
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag;
    if (const std::int32_t* n = std::get_if<std::int32_t>(&value))
        return *n;
    return formatCell(value);
}

} // namespace convhost::cli
