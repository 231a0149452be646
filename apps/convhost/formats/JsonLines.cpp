// JSON Lines: one object a line, its keys the field names; lists are arrays of texts, "Private" a
// boolean, "Duration" a number, dates and times texts as in CSV. A missing key or null is no value.
#include <nlohmann/json.hpp>

#include "formats/Format.h"
#include "formats/Lines.h"

namespace convhost::cli {
namespace {

using nlohmann::json;

json toJson(const FieldData& value) {
    if (const auto* items = std::get_if<std::vector<std::string>>(&value))
        return *items;
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag;
    if (const std::int32_t* n = std::get_if<std::int32_t>(&value))
        return *n;
    return formatCell(value);
}

class JsonLinesWriter : public RecordWriter {
public:
    explicit JsonLinesWriter(std::ostream& out) : out_(out) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            keys_[i] = json(FIELDS[i].name).dump() + ':';
    }
    void write(const Entry& entry) override {
        // Key order follows the field map, not the library's sorting, so files read like the CSV.
        out_ << '{';
        bool first = true;
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            if (!entry.values[i])
                continue;
            out_ << (first ? "" : ",") << keys_[i] << toJson(*entry.values[i]).dump();
            first = false;
        }
        out_ << "}\n";
    }

private:
    std::ostream& out_;
    std::array<std::string, FIELD_COUNT> keys_; // each field's name as a JSON key and its colon
};

// The value of one key, or the reason it holds none.
std::optional<FieldData> fromJson(int field, const json& value, std::string& why) {
    const std::int16_t kind = FIELDS[static_cast<std::size_t>(field)].nDataKind;
    switch (kind) {
    case KIND_PACKED_LIST: {
        if (!value.is_array()) {
            why = "a list is an array of texts";
            return std::nullopt;
        }
        std::vector<std::string> items;
        for (const json& item : value) {
            if (!item.is_string()) {
                why = "a list is an array of texts";
                return std::nullopt;
            }
            items.push_back(item.get<std::string>());
        }
        return items;
    }
    case KIND_FLAG:
        if (!value.is_boolean()) {
            why = "a flag is true or false";
            return std::nullopt;
        }
        return value.get<bool>();
    case KIND_LONG:
        if (!value.is_number_integer() || value.get<std::int64_t>() < INT32_MIN ||
            value.get<std::int64_t>() > INT32_MAX) {
            why = "a duration is a whole number of minutes";
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value.get<std::int64_t>());
    default:
        if (!value.is_string()) {
            why = "a text value is a JSON string";
            return std::nullopt;
        }
        return parseCell(kind, value.get<std::string>(), why);
    }
}

} // namespace

std::unique_ptr<RecordWriter> makeJsonLinesWriter(std::ostream& out) {
    return std::make_unique<JsonLinesWriter>(out);
}

std::vector<Entry> readJsonLines(std::string_view text, Problems& problems) {
    std::vector<Entry> entries;
    forEachLine(text, [&](std::string_view content, std::size_t line) {
        if (content.find_first_not_of(" \t") == std::string_view::npos)
            return;
        json object;
        try {
            object = json::parse(content);
        } catch (const json::parse_error& e) {
            problems.add(line, "column " + std::to_string(e.byte), "not JSON");
            return;
        } catch (const json::exception&) {
            // A number too large for any C++ number (out_of_range 406) is read no further either.
            problems.add(line, "", "a number out of range");
            return;
        }
        if (!object.is_object()) {
            problems.add(line, "", "a line is one JSON object, not " + std::string(object.type_name()));
            return;
        }
        Entry entry;
        entry.line = line;
        for (const auto& [key, value] : object.items()) {
            const int f = fieldIndex(key);
            if (f < 0) {
                problems.add(line, "key \"" + key + '"', "no field has that name");
                return;
            }
            if (value.is_null())
                return;
            std::string why;
            entry.values[static_cast<std::size_t>(f)] = fromJson(f, value, why);
            if (!why.empty())
                problems.add(line, fieldLabel(f), why);
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

} // namespace convhost::cli
