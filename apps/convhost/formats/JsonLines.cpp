// JSON Lines, one object a line, or a JSON array of objects, read element by element; the keys are the
// field names (values/Values.h), lists are arrays of texts, "Private" a boolean, "Duration" a number, dates
// and times texts as in CSV. A missing key or null is no value; a key that is no field is ignored, with
// one warning for each such key. A record of the usual shape is read by JsonRecordScanner, the rest by the
// JSON library.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "encoding/TextInput.h"
#include "formats/Format.h"
#include "formats/JsonReader.h"
#include "formats/JsonRecordScanner.h"

namespace convhost::cli {
namespace {

using nlohmann::json;

class JsonLinesWriter : public RecordWriter {
public:
    JsonLinesWriter(std::ostream& out, bool array) : out_(out), array_(array) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            keys_[i] = json(FIELDS[i].name).dump() + ':';
        if (array_)
            out_ << '[';
    }
    void write(const Entry& entry) override {
        line_.clear();
        if (array_)
            line_ += written_ ? ",\n" : "\n";
        // Key order follows the field map, not the library's sorting, so files read like the CSV.
        line_ += '{';
        bool first = true;
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            if (!entry.values[i])
                continue;
            if (!first)
                line_ += ',';
            line_ += keys_[i];
            appendJson(line_, *entry.values[i]);
            first = false;
        }
        line_ += array_ ? "}" : "}\n";
        out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        written_ = true;
    }
    void finish() override {
        if (array_)
            out_ << (written_ ? "\n]\n" : "]\n");
    }

private:
    std::ostream& out_;
    bool array_;
    bool written_ = false;
    std::array<std::string, FIELD_COUNT> keys_; // each field's name as a JSON key and its colon
    std::string line_;                          // the record's text, written at once
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of JSON Lines or of one JSON array, a line at a time.
class JsonReader : public RecordReader {
public:
    JsonReader(std::istream& in, const ReadOptions& options, Problems& problems, JsonParsing parsing)
        : input_(in, options.decoding, problems), options_(options), problems_(problems), parsing_(parsing) {}

    std::optional<Entry> next() override {
        if (mode_ == Mode::Unknown)
            start();
        std::optional<Entry> entry;
        if (mode_ == Mode::Lines)
            entry = nextLine();
        else if (mode_ == Mode::Array)
            entry = nextElement();
        if (!entry)
            warnOfUnknownKeys();
        return entry;
    }

private:
    enum class Mode { Unknown, Lines, Array, Done };

    // An array when the first text is "[", else one object a line.
    void start() {
        char c = 0;
        mode_ = !peek(c) ? Mode::Done : c == '[' ? Mode::Array : Mode::Lines;
        if (mode_ == Mode::Array)
            ++at_;
        else
            at_ = 0; // a line's columns count from its start
    }

    std::optional<Entry> nextLine() {
        for (;;) {
            if (at_ >= line_.size() && !fetch())
                return std::nullopt;
            const std::string_view content = std::string_view(line_).substr(at_);
            at_ = line_.size();
            if (content.find_first_not_of(" \t\r\n") == std::string_view::npos)
                continue;
            if (scanned(content))
                return entryOf(scanner_, input_.line());
            json object;
            std::size_t keys = 0;
            try {
                object = json::parse(content, keyCounter(keys));
            } catch (const json::parse_error& e) {
                problems_.add(input_.line(), "column " + std::to_string(e.byte), "not JSON");
                continue;
            } catch (const json::exception&) {
                // A number too large for any C++ number (out_of_range 406) is read no further either.
                problems_.add(input_.line(), "", "a number out of range");
                continue;
            }
            if (!object.is_object()) {
                problems_.add(input_.line(), "",
                              "a line is one JSON object, not " + std::string(object.type_name()));
                continue;
            }
            return entryOf(object, keys, content, input_.line());
        }
    }

    std::optional<Entry> nextElement() {
        for (;;) {
            char c = 0;
            if (!peek(c)) {
                problems_.add(input_.line(), "", "the JSON array has no closing ]");
                mode_ = Mode::Done;
                return std::nullopt;
            }
            if (c == ']' && (afterElement_ || !anyElement_)) {
                ++at_;
                endOfArray();
                return std::nullopt;
            }
            if (afterElement_) {
                if (c != ',') {
                    problems_.add(input_.line(), "",
                                  std::string("a comma or ] after an element of the JSON array, not ") + c);
                    mode_ = Mode::Done;
                    return std::nullopt;
                }
                ++at_;
                afterElement_ = false;
                continue;
            }
            const std::size_t line = input_.line();
            std::string text;
            if (!element(text)) {
                problems_.add(line, "", "an element of the JSON array has no end");
                mode_ = Mode::Done;
                return std::nullopt;
            }
            afterElement_ = anyElement_ = true;
            if (scanned(text))
                return entryOf(scanner_, line);
            std::size_t keys = 0;
            json object = json::parse(text, keyCounter(keys), false);
            if (object.is_discarded()) {
                problems_.add(line, "", "not JSON");
                continue;
            }
            if (!object.is_object()) {
                problems_.add(line, "",
                              "an element of the array is one JSON object, not " +
                                  std::string(object.type_name()));
                continue;
            }
            return entryOf(object, keys, text, line);
        }
    }

    // The text of one element: up to the end of the object or array it opens, else up to a comma or the
    // closing bracket of the array; false at the end of the input.
    bool element(std::string& text) {
        int depth = 0;
        bool inString = false, escaped = false;
        for (;;) {
            if (at_ >= line_.size() && !fetch())
                return false;
            // What belongs to the element is taken a line's piece at a time.
            const std::size_t from = at_;
            bool ended = false;
            for (; at_ < line_.size() && !ended; ++at_) {
                const char c = line_[at_];
                if (inString) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0)
                        break; // the array's own bracket ends a bare value
                    ended = --depth == 0;
                } else if (c == ',' && depth == 0) {
                    break;
                }
            }
            text.append(line_, from, at_ - from);
            if (ended || at_ < line_.size())
                return true;
        }
    }

    // Only blanks may follow the array.
    void endOfArray() {
        mode_ = Mode::Done;
        char c = 0;
        if (peek(c))
            problems_.add(input_.line(), "", "text after the end of the JSON array");
    }

    // Counts the keys of the outermost object as they are parsed: a JSON object keeps only the last value
    // of a key given twice.
    static json::parser_callback_t keyCounter(std::size_t& keys) {
        return [&keys](int depth, json::parse_event_t event, json&) {
            keys += depth == 1 && event == json::parse_event_t::key;
            return true;
        };
    }

    // The first key of the outermost object that comes a second time.
    static std::string keyGivenTwice(std::string_view text) {
        std::vector<std::string> keys;
        std::string twice;
        [[maybe_unused]] const json parsed = json::parse(
            text,
            [&](int depth, json::parse_event_t event, json& value) {
                if (depth == 1 && event == json::parse_event_t::key && twice.empty()) {
                    const std::string& key = value.get_ref<const std::string&>();
                    if (std::find(keys.begin(), keys.end(), key) != keys.end())
                        twice = key;
                    keys.push_back(key);
                }
                return true;
            },
            false);
        return twice;
    }

    bool scanned(std::string_view text) {
        return parsing_ == JsonParsing::ScannerFirst && scanner_.scan(text);
    }

    Entry entryOf(const json& object, std::size_t keys, std::string_view text, std::size_t line) {
        Entry entry;
        entry.line = line;
        if (keys != object.size())
            problems_.add(line, "key \"" + keyGivenTwice(text) + '"',
                          "given twice in the record: only the last value would be read");
        std::uint32_t seen = 0; // fieldBitsOf the keys so far
        for (const auto& member : object.items())
            put(entry, seen, member.key(), [&](int column, std::string& why) {
                return setJson(entry, column, member.value(), options_.values, why);
            });
        return entry;
    }

    // The same from the scanner, whose records have no key twice and whose members come in the order of
    // the library's object.
    Entry entryOf(const JsonRecordScanner& scanner, std::size_t line) {
        Entry entry;
        entry.line = line;
        std::uint32_t seen = 0;
        for (const JsonRecordScanner::Member& member : scanner.members())
            put(entry, seen, scanner.key(member), [&](int column, std::string& why) {
                // Strings, the usual value, go to the cells' table as setJson sends them, without a copy.
                if (member.kind == JsonRecordScanner::Kind::String)
                    return setCell(entry, column, scanner.view(member.text), options_.values, why);
                return setJson(entry, column, scanner.value(member), options_.values, why);
            });
        return entry;
    }

    // One key of a record with its value, which set puts into the field it names as setJson does.
    template <class Set> void put(Entry& entry, std::uint32_t& seen, std::string_view key, Set set) {
        const std::optional<int> column = columnOfKey(key);
        if (!column) {
            countUnknown(key, entry.line);
            return;
        }
        // "subject" beside "Subject", or "Start" beside "Start Time": one of them would be lost.
        const std::uint32_t fields = fieldBitsOf(*column);
        if ((seen & fields) != 0) {
            problems_.add(entry.line, "key \"" + std::string(key) + '"',
                          "another key of the record names its field too");
            return;
        }
        seen |= fields;
        std::string why;
        if (!set(*column, why))
            problems_.add(entry.line, fieldLabel(*column), why);
    }

    // Past the first KEYS names the rest are only counted, so a file of made-up keys costs no more time
    // or memory than a few.
    static constexpr std::size_t KEYS = 40;

    // columnOf, remembered for the first KEYS keys: the records of a file give the same few keys again.
    std::optional<int> columnOfKey(std::string_view key) {
        for (const KnownKey& k : columns_)
            if (k.key == key)
                return k.column;
        const std::optional<int> column = columnOf(key);
        if (columns_.size() < KEYS)
            columns_.push_back({std::string(key), column});
        return column;
    }

    void countUnknown(std::string_view key, std::size_t line) {
        for (UnknownKey& k : unknown_)
            if (k.key == key) {
                ++k.count;
                return;
            }
        if (unknown_.size() < KEYS) {
            unknown_.push_back({std::string(key), line, 1});
            return;
        }
        if (others_.count++ == 0)
            others_.firstLine = line;
    }

    void warnOfUnknownKeys() {
        for (const UnknownKey& k : unknown_)
            problems_.warnNotKept(k.firstLine, "key \"" + k.key + '"',
                                  "no field has that name; ignored in " + counted(k.count, "record"));
        if (others_.count > 0)
            problems_.warnNotKept(others_.firstLine, "",
                                  std::to_string(others_.count) +
                                      " more keys no field has, of names past the first " +
                                      std::to_string(KEYS) + "; ignored");
        unknown_.clear();
        others_ = {};
    }

    // The next character that is no blank, left unread; false at the end of the input.
    bool peek(char& c) {
        for (;;) {
            while (at_ < line_.size() && isBlank(line_[at_]))
                ++at_;
            if (at_ < line_.size()) {
                c = line_[at_];
                return true;
            }
            if (!fetch())
                return false;
        }
    }

    bool fetch() {
        at_ = 0;
        if (input_.next(line_))
            return true;
        line_.clear();
        return false;
    }

    struct KnownKey {
        std::string key;
        std::optional<int> column;
    };

    struct UnknownKey {
        std::string key;
        std::size_t firstLine = 0;
        std::size_t count = 0;
    };

    TextInput input_;
    ReadOptions options_;
    Problems& problems_;
    JsonParsing parsing_;
    JsonRecordScanner scanner_;
    Mode mode_ = Mode::Unknown;
    std::string line_;
    std::size_t at_ = 0;
    bool afterElement_ = false, anyElement_ = false;
    std::vector<KnownKey> columns_;   // the first KEYS keys met, with what they name
    std::vector<UnknownKey> unknown_; // in the order first met
    UnknownKey others_;               // the keys past the first KEYS names, counted together
};

} // namespace

std::unique_ptr<RecordWriter> makeJsonLinesWriter(std::ostream& out) {
    return std::make_unique<JsonLinesWriter>(out, false);
}

std::unique_ptr<RecordWriter> makeJsonArrayWriter(std::ostream& out) {
    return std::make_unique<JsonLinesWriter>(out, true);
}

std::unique_ptr<RecordReader> makeJsonReader(std::istream& in, const ReadOptions& options,
                                             Problems& problems) {
    return makeJsonReader(in, options, problems, JsonParsing::ScannerFirst);
}

std::unique_ptr<RecordReader> makeJsonReader(std::istream& in, const ReadOptions& options, Problems& problems,
                                             JsonParsing parsing) {
    return std::make_unique<JsonReader>(in, options, problems, parsing);
}

} // namespace convhost::cli
