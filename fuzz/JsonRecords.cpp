// The JSON reader's scanner of records against the library it stands in for, on any bytes: a text the
// scanner takes the library takes too, as an object of the same keys in the same order with values of
// the same type and value; and JSON Lines or a JSON array of those bytes (read as UTF-8, or as
// Windows-1252 where they are not) reads to the same records, errors and warnings with the scanner as
// with the library alone.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "formats/JsonReader.h"
#include "formats/JsonRecordScanner.h"

namespace {

using namespace convhost::cli;
using nlohmann::json;

void checkScannedAsTheLibraryParses(std::string_view text) {
    JsonRecordScanner scanner;
    if (!scanner.scan(text))
        return;
    const json parsed = json::parse(text, nullptr, false);
    FUZZ_CHECK(parsed.is_object() && parsed.size() == scanner.members().size());
    auto library = parsed.items().begin();
    for (const JsonRecordScanner::Member& member : scanner.members()) {
        const json value = scanner.value(member);
        FUZZ_CHECK(scanner.key(member) == library.key());
        FUZZ_CHECK(value == library.value() && value.type() == library.value().type());
        ++library;
    }
}

struct Reading {
    std::vector<Entry> entries;
    Problems problems;
};

Reading readingOf(const std::string& input, const ReadOptions& options, JsonParsing parsing) {
    std::istringstream in(input);
    Reading reading;
    const auto reader = makeJsonReader(in, options, reading.problems, parsing);
    while (std::optional<Entry> entry = reader->next())
        reading.entries.push_back(std::move(*entry));
    return reading;
}

bool sameProblems(const std::vector<Problem>& a, const std::vector<Problem>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].line != b[i].line || a[i].where != b[i].where || a[i].what != b[i].what)
            return false;
    return true;
}

bool sameValue(const std::optional<FieldData>& a, const std::optional<FieldData>& b) {
    if (!a || !b)
        return !a && !b;
    if (const auto* items = std::get_if<std::vector<std::string>>(&*a)) {
        const auto* others = std::get_if<std::vector<std::string>>(&*b);
        return others && *items == *others;
    }
    return a->index() == b->index() && formatCell(*a) == formatCell(*b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    ReadOptions options;
    if (in.byte() % 2 == 1)
        options.decoding.notUtf8 = NotUtf8::ReadAsWindows;
    const std::string text(in.rest());
    checkScannedAsTheLibraryParses(text);
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        checkScannedAsTheLibraryParses(std::string_view(text).substr(at, end - at));
    }

    const Reading scanned = readingOf(text, options, JsonParsing::ScannerFirst);
    const Reading library = readingOf(text, options, JsonParsing::LibraryOnly);
    FUZZ_CHECK(scanned.problems.size() == library.problems.size());
    FUZZ_CHECK(scanned.problems.warningCount() == library.problems.warningCount());
    FUZZ_CHECK(sameProblems(scanned.problems.list(), library.problems.list()));
    FUZZ_CHECK(sameProblems(scanned.problems.warnings(), library.problems.warnings()));
    FUZZ_CHECK(scanned.entries.size() == library.entries.size());
    for (std::size_t i = 0; i < scanned.entries.size(); ++i) {
        FUZZ_CHECK(scanned.entries[i].line == library.entries[i].line);
        for (std::size_t f = 0; f < FIELD_COUNT; ++f)
            FUZZ_CHECK(sameValue(scanned.entries[i].values[f], library.entries[i].values[f]));
    }
    return 0;
}
