// JSON values to field values and back: a string goes through the cell table, and a field whose kind
// JSON has (a number, a boolean, an array of texts) takes that as well.
#include <cmath>

#include <nlohmann/json.hpp>

#include "CodePage.h"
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
    // Kinds without a JSON type of their own end here, and so does setJson's error for a combined
    // start.
    default:
        return "a text value is a JSON string, not " + given;
    }
}

// Nothing means that the value does not fit the kind; no reason is given here, and valueOfJson
// adds it through kindError.
std::optional<FieldData> native(std::int16_t kind, const json& value) {
    switch (kind) {
    case KIND_PACKED_LIST: {
        if (!value.is_array())
            return std::nullopt;
        std::vector<std::string> items;
        for (const json& item : value) {
            // One item that is no string refuses the whole list, so no item is dropped unnoticed.
            // An empty array passes as an empty list.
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
        // Integers are compared as 64-bit numbers, and an unsigned one too large for that turns
        // negative and is refused too. A floating number must be whole: 30.0 is taken as 30, 30.5
        // is not. The range is tested before the cast below, since casting a double that does not
        // fit an int32 is undefined.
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
    // A null and a refused value both return nothing; only why, filled for the latter, tells them
    // apart.
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return valueOfCell(field, value.get_ref<const std::string&>(), options, why);
    // The field is used as an index without a check, so START_DATE_AND_TIME, one past the last
    // field, must not get here; setJson turns it away first.
    const std::int16_t kind = FIELDS[static_cast<std::size_t>(field)].nDataKind;
    if (auto v = native(kind, value))
        return v;
    why = kindError(kind, value);
    return std::nullopt;
}

bool setJson(Entry& entry, int column, const json& value, const ValueOptions& options, std::string& why) {
    // Null counts as success and leaves whatever the entry already holds in that column.
    if (value.is_null())
        return true;
    // Comes before the test for the start column, because a string is the one form in which a
    // combined start is accepted.
    if (value.is_string())
        return setCell(entry, column, value.get_ref<const std::string&>(), options, why);
    // This column has no slot of its own in FIELDS, so it must not go on to valueOfJson.
    if (column == START_DATE_AND_TIME) {
        why = kindError(KIND_TEXT, value);
        return false;
    }
    if (auto v = valueOfJson(column, value, options, why))
        entry.values[static_cast<std::size_t>(column)] = std::move(*v);
    // Success is read from why alone, so why has to be empty on entry; otherwise a value that was
    // stored would still be reported as a failure.
    return why.empty();
}

json jsonOf(const FieldData& value) {
    if (const auto* items = std::get_if<std::vector<std::string>>(&value))
        return *items;
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag;
    if (const std::int32_t* n = std::get_if<std::int32_t>(&value))
        return *n;
    // What is left has no JSON type of its own and becomes a string in the same form a cell gets.
    return formatCell(value);
}

namespace {

// A JSON string as the library writes it (no ASCII-only escaping); false, having appended nothing, for a
// text that is not UTF-8, which the library refuses.
bool appendJsonString(std::string& out, std::string_view text) {
    // The whole text is tested before the first quote is written, which is what keeps the promise
    // of having appended nothing.
    if (invalidUtf8At(text) != std::string_view::npos)
        return false;
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t plain = i; // a run of what is written as it is, appended at once
        // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
        // negative there, fall below 0x20 and be escaped as control characters.
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 && text[plain] != '"' &&
               text[plain] != '\\')
            ++plain;
        out.append(text, i, plain - i);
        // Moves i to the character that ended the run; the loop's own step then skips it once it
        // is escaped. For a"b the run "a" is copied, the quote is escaped at i = 1, and the next
        // run starts at 2.
        if ((i = plain) == text.size())
            break;
        switch (const char c = text[i]) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
        }
        }
    }
    out.push_back('"');
    return true;
}

} // namespace

void appendJson(std::string& out, const FieldData& value) {
    // Remembers where this value begins, so that a list broken off halfway can be cut away again.
    const std::size_t start = out.size();
    bool written = true;
    if (const auto* items = std::get_if<std::vector<std::string>>(&value)) {
        out.push_back('[');
        // Stops at the first item that can't be written; the bracket added after the loop then
        // goes with the rest in the resize below.
        for (std::size_t i = 0; written && i < items->size(); ++i) {
            if (i > 0)
                out.push_back(',');
            written = appendJsonString(out, (*items)[i]);
        }
        out.push_back(']');
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else if (const std::int32_t* n = std::get_if<std::int32_t>(&value)) {
        out += std::to_string(*n);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        written = appendJsonString(out, *text);
    } else {
        written = appendJsonString(out, formatCell(value));
    }
    if (!written) { // the library says what is wrong with the text
        // The cut comes before dump, which throws on invalid UTF-8 by default, so the caller finds
        // out at its earlier length when the exception arrives.
        out.resize(start);
        out += jsonOf(value).dump();
    }
}

} // namespace convhost::cli
