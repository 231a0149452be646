// JSON Lines: one object a line, its keys the field names; lists are arrays of texts, "Private" a
// boolean, "Duration" a number, dates and times texts as in CSV (values/Values.h). A missing key or null
// is no value.
#include <nlohmann/json.hpp>

#include "formats/Format.h"
#include "formats/Lines.h"

namespace convhost::cli {
namespace {

using nlohmann::json;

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
            out_ << (first ? "" : ",") << keys_[i] << jsonOf(*entry.values[i]).dump();
            first = false;
        }
        out_ << "}\n";
    }

private:
    std::ostream& out_;
    std::array<std::string, FIELD_COUNT> keys_; // each field's name as a JSON key and its colon
};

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
            const std::optional<int> column = columnOf(key);
            if (!column) {
                problems.add(line, "key \"" + key + '"', "no field has that name");
                return;
            }
            std::string why;
            if (!setJson(entry, *column, value, ValueOptions{}, why))
                problems.add(line, std::string("field \"") + columnName(*column) + '"', why);
        }
        entries.push_back(std::move(entry));
    });
    return entries;
}

} // namespace convhost::cli
