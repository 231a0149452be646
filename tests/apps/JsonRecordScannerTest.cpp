// The JSON reader's scanner of records against the library it stands in for: what it takes the library
// takes, with the same values; what it declines falls to the library; and an input reads to the same
// records, errors and warnings with the scanner as with the library alone.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "formats/JsonReader.h"
#include "formats/JsonRecordScanner.h"

namespace {

using namespace convhost::cli;
using nlohmann::json;

// A value as text, with a list's items told apart (formatCell joins them).
std::string described(const FieldData& value) {
    // The items are set in angle brackets so that where one ends is part of the text: a list of
    // "a" and "b; c" gives "list <a> <b; c>", which no other split of the same letters gives. An
    // empty list gives "list" alone, which still differs from a field without a value, as
    // readingOf leaves that out.
    if (const auto* items = std::get_if<std::vector<std::string>>(&value)) {
        std::string text = "list";
        for (const std::string& item : *items)
            text += " <" + item + '>';
        return text;
    }
    return formatCell(value);
}

// All a reading of the input gives, one line for each record, error and warning.
std::string readingOf(const std::string& input, JsonParsing parsing) {
    std::istringstream in(input);
    Problems problems;
    // next() is given no stream, so the reader works on the one handed over here. The stream and
    // the problems are declared before it and so outlive it.
    const auto reader = makeJsonReader(in, ReadOptions{}, problems, parsing);
    std::ostringstream out;
    // The loop runs until next() gives an empty optional. The problems are written out only after
    // it, when the whole input has been read, so faults found near the end are in the text too.
    while (const std::optional<Entry> entry = reader->next()) {
        out << "record, line " << entry->line << ':';
        // One index serves both the table of names and the record's values. A field without a
        // value is skipped, while one holding an empty text still prints its name and "=", so a
        // reading that mixes up the two fails the comparison.
        for (std::size_t f = 0; f < FIELD_COUNT; ++f)
            if (entry->values[f])
                out << ' ' << FIELDS[f].name << '=' << described(*entry->values[f]);
        out << '\n';
    }
    // Errors and warnings come from separate lists, so the order within each is compared, but not
    // how an error and a warning follow each other.
    for (const Problem& p : problems.list())
        out << "error, line " << p.line << ", " << p.where << ": " << p.what << '\n';
    for (const Problem& p : problems.warnings())
        out << "warning, line " << p.line << ", " << p.where << ": " << p.what << '\n';
    // The totals are written beside the lists, so two readings that list the same lines but count
    // differently don't pass as alike.
    out << problems.size() << " errors, " << problems.warningCount() << " warnings\n";
    return out.str();
}

// The two readings are compared as whole texts, each with a reader and problems of its own. It
// expects rather than asserts, so a caller's next input is still tried after a difference.
void expectReadAlike(const std::string& input) {
    EXPECT_EQ(readingOf(input, JsonParsing::ScannerFirst), readingOf(input, JsonParsing::LibraryOnly))
        << input;
}

struct Line {
    const char* name;
    std::string text;
    // False doesn't mean that the text is bad JSON. The library reads {"Duration":1.5}, a key
    // given twice and a list of numbers, yet the scanner is to decline all three.
    bool scanned; // whether the scanner takes it rather than the library
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line.
// Without it a parameter would be shown as the raw bytes of the struct.
void PrintTo(const Line& c, std::ostream* os) {
    *os << c.name;
}

class JsonRecordLineTest : public ::testing::TestWithParam<Line> {};

TEST_P(JsonRecordLineTest, ScansOnlyWhatTheLibraryReadsAndReadsItAlike) {
    const Line& c = GetParam();
    JsonRecordScanner scanner;
    // This asserts in both directions: taking a text marked false fails just as declining one
    // marked true. The test stops here, as the members are worth comparing only after the expected
    // answer.
    ASSERT_EQ(scanner.scan(c.text), c.scanned) << c.text;
    // With exceptions turned off, a text that isn't JSON gives a discarded value instead of a
    // throw. is_object() is false for it, so a scanner that takes bad JSON fails at the next
    // assertion.
    const json parsed = json::parse(c.text, nullptr, false);
    if (c.scanned) {
        ASSERT_TRUE(parsed.is_object()) << c.text;
        // The loop below moves the library's iterator once for each member and never checks for
        // its end, so the sizes must be equal before it starts.
        ASSERT_EQ(scanner.members().size(), parsed.size());
        auto library = parsed.items().begin();
        for (const JsonRecordScanner::Member& member : scanner.members()) {
            // nlohmann's json keeps an object's keys sorted by their bytes, not as written. For
            // the UnknownKeys line the order is the empty key, Location, Subject, Zzz and last the
            // key that starts with the byte C3.
            EXPECT_EQ(scanner.key(member), library.key()); // in the library's order
            const json value = scanner.value(member);
            EXPECT_EQ(value, library.value()) << library.key();
            // The library's == takes numbers of different kinds as equal, so the type is compared
            // as well. Its parser makes 5 an unsigned number but -5 and -0 signed ones, and the
            // scanner's values must keep that difference.
            EXPECT_EQ(value.type(), library.value().type()) << library.key();
            ++library;
        }
    }
    expectReadAlike(c.text + "\n");
    expectReadAlike("[\n" + c.text + "\n]\n");
}

// The last two pieces use the delimiter j because the text (Name)" holds a closing parenthesis and
// a quote, which would end a plain raw string. The \r\n in the body stays a JSON escape here and
// isn't a line break in the input.
const std::string BENCH_RECORD =
    R"({"Subject":"Call 0 about order 0","Start Date":"2000-01-01","Start Time":"00:00:00","Duration":0,)"
    R"("Body":"Call 0 notes\r\nnext steps, open points and dates; next step","Journal Type":"Phone call",)"
    R"j("Categories":["Business"],"Priority":"Normal","Contact (Name)":["Ann Baker"],)j"
    R"j("Contact (Address)":["ann@alder.example"]})j";

// The names become part of the test names, so each must be unique and made of letters and digits.
// Eighteen digits are the scanner's limit: 999999999999999999 lies below the signed 64-bit maximum
// 9223372036854775807, so a number that long always fits. The nineteen digits of
// 1234567890123456789 would fit as well but are left to the library. 2147483648 is still scanned,
// since a field's range plays no part in whether the scanner takes a line. The DeleteCharacter
// text is split after \x7F because the b would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, JsonRecordLineTest,
    ::testing::Values(
        Line{"ExportedRecord", BENCH_RECORD, true},
        Line{"EveryShortEscape", R"({"Subject":"\"quoted\" \\ back\/slash","Body":"a\tb\bc\fd\ne\rf"})",
             true},
        Line{"UnicodeEscapes", R"({"Subject":"caf\u00e9 \u20AC \u00E9 \u0041","Companies":"M\u00fcller"})",
             true},
        Line{"SurrogatePairs", R"({"Subject":"smile \ud83d\ude00 and \uD834\uDD1E"})", true},
        Line{"EscapedZeroCharacter", R"({"Subject":"a\u0000b"})", true},
        Line{"RawUtf8",
             "{\"Subject\":\"M\xC3\xBCller \xE2\x80\x93 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBF\"}", true},
        Line{"DeleteCharacter",
             "{\"Subject\":\"a\x7F"
             "b\"}",
             true},
        Line{"LoneHighSurrogate", R"({"Subject":"\ud83d"})", false},
        Line{"HighSurrogateThenNoLow", R"({"Subject":"\ud83d\u0041"})", false},
        Line{"LoneLowSurrogate", R"({"Subject":"\ude00"})", false},
        Line{"UnknownEscape", R"({"Subject":"\x41"})", false},
        Line{"ShortUnicodeEscape", R"({"Subject":"\u12"})", false},
        Line{"RawTabInText", "{\"Subject\":\"a\tb\"}", false},
        Line{"OverlongUtf8", "{\"Subject\":\"\xC0\x80\"}", false},
        Line{"OverlongThreeBytes", "{\"Subject\":\"\xE0\x80\x80\"}", false},
        Line{"SurrogateInUtf8", "{\"Subject\":\"\xED\xA0\x80\"}", false},
        Line{"PastTheLastCharacter", "{\"Subject\":\"\xF4\x90\x80\x80\"}", false},
        Line{"CutUtf8", "{\"Subject\":\"\xC3\"}", false},
        Line{"BlanksEverywhere", " \t{ \"Subject\" :\t\"a\" , \"Duration\" : 5 }\t \r", true},
        Line{"CrLf", "{\"Subject\":\"a\"}\r", true}, Line{"EmptyObject", "{}", true},
        Line{"EmptyObjectWithBlank", "{ }", true},
        Line{"Nulls", R"({"Subject":null,"Body":null,"Categories":null,"Duration":null,"Private":null})",
             true},
        Line{"UnknownKeys",
             "{\"Subject\":\"a\",\"Location\":\"Room 4\",\"Zzz\":1,\"\xC3\x89lan\":true,\"\":[]}", true},
        Line{"KeyTwice", R"({"Subject":"a","Body":"b","Subject":"c"})", false},
        Line{"KeyTwiceThroughAnEscape", R"({"Subject":"a","Subj\u0065ct":"c"})", false},
        Line{"TwoKeysOfOneField", R"({"subject":"a","Subject":"b"," SUBJECT ":"c"})", true},
        Line{"StartBesideStartTime", R"({"Start":"2024-05-06 10:00","Start Time":"11:00"})", true},
        Line{"NumbersInStrings", R"({"Duration":"45","Private":"yes","Start Date":"2024-02-29"})", true},
        Line{"NegativeDuration", R"({"Duration":-5})", true},
        Line{"NegativeZero", R"({"Duration":-0})", true},
        Line{"LargestDuration", R"({"Duration":2147483647})", true},
        Line{"DurationPastItsRange", R"({"Duration":2147483648})", true},
        Line{"EighteenDigits", R"({"Duration":123456789012345678,"Body":-999999999999999999})", true},
        Line{"NineteenDigits", R"({"Duration":1234567890123456789})", false},
        Line{"PastSixtyFourBits", R"({"Duration":18446744073709551616})", false},
        Line{"Fraction", R"({"Duration":1.5})", false}, Line{"WholeFraction", R"({"Duration":30.0})", false},
        Line{"Exponent", R"({"Duration":1e2})", false}, Line{"LeadingZero", R"({"Duration":01})", false},
        Line{"SignAlone", R"({"Duration":-})", false}, Line{"PlusSign", R"({"Duration":+1})", false},
        Line{"Flags", R"({"Private":true,"Subject":false})", true},
        Line{"FlagOfANumber", R"({"Private":2})", true}, Line{"CutLiteral", R"({"Private":tru})", false},
        Line{"CapitalLiteral", R"({"Private":True})", false},
        Line{"Lists", R"j({"Categories":[],"Companies":[ "a" , "b; c" ],"Contact (Name)":["x"]})j", true},
        Line{"ListsWhereNoListGoes", R"({"Subject":["a"],"Duration":["b"],"Private":[],"Start":["c"]})",
             true},
        Line{"TextWhereNumbersGo", R"({"Subject":5,"Body":-3,"Start":7,"Start Date":true})", true},
        Line{"ListOfNumbers", R"({"Categories":[1]})", false},
        Line{"ListInAList", R"({"Categories":[["a"]]})", false},
        Line{"CommaClosingAList", R"({"Categories":["a",]})", false},
        Line{"OpenList", R"({"Categories":["a"})", false},
        Line{"ObjectInARecord", R"({"Subject":{"a":1}})", false},
        Line{"TextAfterTheRecord", R"({"Subject":"a"} x)", false},
        Line{"BraceTooMany", R"({"Subject":"a"}})", false},
        Line{"CommaClosingTheRecord", R"({"Subject":"a",})", false},
        Line{"NoColon", R"({"Subject" "a"})", false}, Line{"KeyOfANumber", R"({1:"a"})", false},
        Line{"OpenRecord", R"({"Subject":"a")", false}, Line{"OpenText", R"({"Subject":"a)", false},
        Line{"Text", R"("text")", false}, Line{"Number", "5", false}, Line{"Null", "null", false},
        Line{"ByteOrderMarkBeforeTheRecord", "\xEF\xBB\xBF{\"Subject\":\"a\"}", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole inputs as others write them: the reader's own framing (lines, an array's elements, the first
// text telling which), its line numbers and the unknown keys counted across records stay the same.
TEST(JsonReaderTest, InputsReadAlikeWithTheScannerAndWithTheLibraryAlone) {
    const std::string inputs[] = {
        // JSON Lines with a byte order mark, CR LF, blank lines and faults between sound records.
        "\xEF\xBB\xBF{\"Subject\":\"first\",\"Location\":\"a\"}\r\n\r\n"
        "{\"Subject\":\"second\",\"Location\":\"b\",\"Mood\":\"c\"}\r\n"
        "{\"Subject\":\"broken\",\r\n"
        "{\"Subject\":\"twice\",\"Subject\":\"again\"}\r\n"
        "   \r\n"
        "{\"Start\":\"2024-05-06 10:00\",\"Duration\":1.5,\"Mood\":null}\r\n"
        "[1]\r\n"
        "{\"Subject\":\"last\"}",
        // A script's pretty-printed array, lists and all over several lines.
        "[\n"
        "  {\n"
        "    \"Subject\": \"Weekly call\",\n"
        "    \"Start Date\": \"2024-05-06\",\n"
        "    \"Start Time\": \"09:30\",\n"
        "    \"Categories\": [\n"
        "      \"Business\",\n"
        "      \"Follow up\"\n"
        "    ],\n"
        "    \"Duration\": 30,\n"
        "    \"Private\": false,\n"
        "    \"Location\": null\n"
        "  },\n"
        "  {\n"
        "    \"Subject\": \"Lunch \\u00e0 la carte\",\n"
        "    \"Body\": \"Notes:\\n- \\\"menu\\\"\\n- bill\",\n"
        "    \"Contact (Name)\": [\"Ann Baker\", \"Bruno Costa\"],\n"
        "    \"Location\": \"Canteen\"\n"
        "  },\n"
        "  {\"Subject\": \"nested\", \"Extra\": {\"a\": [1, 2]}},\n"
        "  {\"Subject\": \"twice\", \"Body\": \"x\", \"Body\": \"y\"},\n"
        "  \"not a record\",\n"
        "  {}\n"
        "]\n",
        // An array on one line with CR LF after it, and text after its end.
        "[{\"Subject\":\"a\"},{\"Subject\":\"b\",\"Duration\":-1}]\r\ntrailing\r\n",
        // An array that never closes.
        "[\r\n{\"Subject\":\"a\"},\r\n{\"Subject\":\"b\"}\r\n",
    };
    for (const std::string& input : inputs)
        expectReadAlike(input);
}

// Past the first names the reader counts unknown keys together; the scanner's records reach that too.
TEST(JsonReaderTest, ManyUnknownKeysAreCountedAlike) {
    // The remainder makes some names come back: 60 records use key 0 to key 44, of which key 0 to
    // key 14 occur twice and the others once, while Other is in all 60. That gives 46 unknown
    // names with three different counts.
    std::string input;
    for (int i = 0; i < 60; ++i)
        input += "{\"Subject\":\"s\",\"key " + std::to_string(i % 45) + "\":1,\"Other\":\"o\"}\n";
    expectReadAlike(input);
}

} // namespace
