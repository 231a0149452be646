// Files as other programs write them (a spreadsheet's, a mail client's journal export, a script's, in
// other encodings), and each fault an input can have, read through the format readers: the records
// they give, written back as JSON Lines, the warnings and the errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/Format.h"

namespace {

using namespace convhost::cli;

// Runs fixture files and short made-up inputs through the format readers and compares what comes
// back. fixture() loads a file unchanged; readAll() takes a text through readRecords(), writes the
// entries as JSON Lines and turns each Problem into a line of text, so that tests compare plain
// strings. Two tables drive the parameterised tests: FileCase for whole files that must give no
// error, FaultCase for inputs whose errors, warnings and record count are listed. The last test
// writes a JSON array and reads it back through the same path. Cases share no state: each
// readAll() call has its own Problems and writer.
std::string fixture(const std::string& name) {
    // Binary mode keeps the octets as they are; text mode on Windows would turn CR LF into LF and
    // so spoil the line ends and the UTF-16 input. KQ_IMPORT_FIXTURES must be defined by the build
    // as a string, the directory of the files.
    std::ifstream in(std::string(KQ_IMPORT_FIXTURES) + "/" + name, std::ios::binary);
    // A file that cannot be opened is reported here, and the function then returns an empty text.
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needed for dates such as 03/05/2024, which mean 3 May or 5 March; without an order the reader
// gives an error for them, as DateOrderUnsaid shows.
ReadOptions withOrder(DateOrder order) {
    ReadOptions o;
    o.values.dateOrder = order;
    return o;
}

// Without a name a CSV text that is not UTF-8 is an error, as Windows1252Unnamed shows, so files
// in other encodings need this unless a byte order mark tells.
ReadOptions withEncoding(const char* name) {
    ReadOptions o;
    o.decoding.encoding = name;
    return o;
}

struct Read {
    std::string records; // as JSON Lines
    std::vector<std::string> warnings, errors;
    // Can be larger than warnings.size(), because Problems keeps only the first SHOWN of them.
    std::size_t warningCount = 0; // kept or not
};

// Gives line, place and reason, such as "2: column 2 (Start): ...". An empty `where` is left out
// with its colon, as in "1: not JSON", where the fault has no column or key to name.
std::string placed(const Problem& p) {
    return std::to_string(p.line) + ": " + (p.where.empty() ? "" : p.where + ": ") + p.what;
}

// Entries are written even when there were errors, as the fault tests count how many records
// survive beside a fault. A zeroed zone on both sides keeps a shift of the clock out of the
// comparison.
Read readAll(Format format, const std::string& text, const ReadOptions& options) {
    Problems problems;
    const std::vector<Entry> entries =
        readRecords(format, text, ZoneClock(TIME_ZONE_INFORMATION{}), problems, options);
    Read r;
    std::ostringstream out;
    const auto writer = makeWriter(Format::JsonLines, out, ZoneClock(TIME_ZONE_INFORMATION{}));
    for (const Entry& e : entries)
        writer->write(e);
    r.records = out.str();
    for (const Problem& p : problems.warnings())
        r.warnings.push_back(placed(p));
    r.warningCount = problems.warningCount();
    for (const Problem& p : problems.list())
        r.errors.push_back(placed(p));
    return r;
}

struct FileCase {
    const char* name;
    const char* file;
    Format format;
    ReadOptions options;
    // The whole output, so a field that should have been left unset shows up as well.
    const char* records;
    std::vector<std::string> warnings;
};

// Found by GoogleTest through the argument's type; without it a failing case would be shown as raw
// bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ImportFileTest, ReadsEveryRecordWithTheWarningsItDeserves) {
    const FileCase& c = GetParam();
    const Read r = readAll(c.format, fixture(c.file), c.options);
    // Compared with an empty list, not just tested for emptiness, so that a failure prints the
    // errors themselves.
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.warnings, c.warnings);
}

// windows-1252.csv is read under two names to prove that the name decides: octet 0x80 is the euro
// sign in Windows-1252 and the control character U+0080 in ISO-8859-1, and 0x93 and 0x94 are curly
// quotes in one and controls in the other. In the first case "12,5 km" keeps its comma because
// semicolons split the cells. A warning about a key is given once, placed at the first record that
// has it, with the number of such records, so "id" has one warning for 2 records.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportFileTest,
    ::testing::Values(
        // Semicolons, lower-case names, a byte order mark, an empty last header cell, day-first dates.
        FileCase{
            "SpreadsheetWithSemicolons",
            "spreadsheet-semicolons.csv",
            Format::Csv,
            withOrder(DateOrder::DayFirst),
            "{\"Categories\":[\"Business\"],\"Duration\":45,\"Mileage\":\"12,5 km\",\"Private\":false,"
            "\"Start Date\":\"2024-03-05\",\"Start Time\":\"09:30:00\",\"Subject\":\"Kundentermin\"}\n"
            "{\"Duration\":15,\"Private\":true,\"Start Date\":\"2024-03-06\",\"Start Time\":\"14:15:00\","
            "\"Subject\":\"Telefonat\"}\n",
            {}},
        FileCase{
            "Windows1252Named",
            "windows-1252.csv",
            Format::Csv,
            withEncoding("windows-1252"),
            "{\"Body\":\"Paid € 12 “cash”\",\"Start Date\":\"2024-03-05\",\"Subject\":\"Café with Zoë\"}\n",
            {}},
        FileCase{
            "Latin1Named",
            "windows-1252.csv",
            Format::Csv,
            withEncoding("ISO-8859-1"),
            "{\"Body\":\"Paid \u0080 12 \u0093cash\u0094\",\"Start Date\":\"2024-03-05\",\"Subject\":\"Café "
            "with Zoë\"}\n",
            {}},
        // A spreadsheet's "Unicode text": UTF-16 with its mark, cells between tabs.
        FileCase{"Utf16WithMark",
                 "unicode-text-utf16.txt",
                 Format::Csv,
                 {},
                 "{\"Companies\":\"Müller GmbH\",\"Start Date\":\"2024-03-05\",\"Start Time\":\"09:30:00\","
                 "\"Subject\":\"Besprechung über 日本\"}\n",
                 {}},
        // A mail client's journal export: its own column names, the start in one cell, month first.
        FileCase{
            "MailClientJournal",
            "mail-client-journal.csv",
            Format::Csv,
            withOrder(DateOrder::MonthFirst),
            "{\"Body\":\"Talked about the offer.\\r\\nFollow up next week.\",\"Categories\":[\"Business\"],"
            "\"Companies\":\"Baker Ltd\",\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-03-04\","
            "\"Start Time\":\"14:00:00\",\"Subject\":\"Call with Ann\",\"Journal Type\":\"Phone call\","
            "\"Contact (Name)\":[\"Ann Baker\"]}\n"
            "{\"Categories\":[\"Business\",\"Finance\"],\"Duration\":60,\"Private\":true,\"Start "
            "Date\":\"2024-03-12\",\"Start Time\":\"09:30:00\",\"Subject\":\"Budget review\",\"Journal "
            "Type\":\"Meeting\",\"Contact (Name)\":[\"Bruno Costa\",\"Carla Diaz\"]}\n",
            {}},
        // A script's array over many lines, with nulls and keys of its own.
        FileCase{
            "ScriptJsonArray",
            "script-records.json",
            Format::Json,
            {},
            "{\"Categories\":[\"Script\",\"Import\"],\"Duration\":25,\"Start Date\":\"2024-03-04\",\"Start "
            "Time\":\"14:00:00\",\"Subject\":\"Exported by a script\"}\n"
            "{\"Private\":true,\"Start Date\":\"2024-03-05\",\"Start "
            "Time\":\"09:30:00\",\"Subject\":\"Second "
            "record\"}\n",
            {"2: key \"id\": no field has that name; ignored in 2 records",
             "10: key \"tags\": no field has that name; ignored in 1 record"}},
        FileCase{
            "ScriptJsonLines",
            "script-records.jsonl",
            Format::JsonLines,
            {},
            "{\"Start Date\":\"2024-03-04\",\"Subject\":\"One\"}\n"
            "{\"Start Date\":\"2024-03-05\",\"Subject\":\"Two\",\"Sensitivity\":\"Personal\",\"Priority\":"
            "\"High\"}\n"
            "{\"Duration\":15,\"Start Date\":\"2024-03-06\",\"Start "
            "Time\":\"08:00:00\",\"Subject\":\"Three\"}\n",
            {"2: key \"uid\": no field has that name; ignored in 2 records"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Right for ASCII only, where the low octet is the character and the high one is 0. No byte order
// mark is added, so a case that wants one puts FF FE in front itself.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

struct FaultCase {
    const char* name;
    Format format;
    // A std::string and not a C string, since the UTF-16 cases hold zero octets.
    std::string text;
    ReadOptions options;
    std::vector<std::string> errors; // each in full: line, place and reason
    std::vector<std::string> warnings;
    // A record with a bad value still counts, without that value; an array element that is not
    // JSON does not.
    std::size_t records; // read all the same
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class InputFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InputFaultTest, NamesEachFaultWhereItIs) {
    const FaultCase& c = GetParam();
    const Read r = readAll(c.format, c.text, c.options);
    EXPECT_EQ(r.errors, c.errors);
    // The reader's warnings past the first shown are counted, not kept.
    const std::size_t shown = std::min(c.warnings.size(), Problems::SHOWN);
    EXPECT_EQ(r.warnings, std::vector<std::string>(c.warnings.begin(), c.warnings.begin() + shown));
    // The full count shows that warnings past SHOWN were seen, though their texts are gone.
    EXPECT_EQ(r.warningCount, c.warnings.size());
    // JSON Lines escapes a line break inside a string, so each newline ends one record.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.records.begin(), r.records.end(), '\n')), c.records)
        << r.records;
}

// Shared by the CSV and the JSON case: the place in front differs, a column or a field, but the
// reason must be the same.
const char* const BAD_SENSITIVITY =
    "\"Secret\" is no Sensitivity: give Normal, Personal, Private or Confidential";

INSTANTIATE_TEST_SUITE_P(
    Faults, InputFaultTest,
    ::testing::Values(
        FaultCase{"Windows1252Unnamed",
                  Format::Csv,
                  "Subject\nplain\nCaf\xE9\n",
                  {},
                  {"3: column 4: not UTF-8; if the file is in another encoding, name it, e.g. --encoding "
                   "windows-1252"},
                  {},
                  1},
        // The low half of a pair without its high half on line 3.
        FaultCase{"Utf16LoneSurrogate",
                  Format::Csv,
                  "\xFF\xFE" + utf16le("Subject\na\n") + std::string("\x00\xDC", 2) + utf16le("\n"),
                  {},
                  {"3: not utf-16le: bytes that make no character in it"},
                  {},
                  1},
        // Without its mark UTF-16 is refused with the hint, not read as a header of no field.
        FaultCase{"Utf16WithoutMark",
                  Format::Csv,
                  utf16le("Subject\na\n"),
                  {},
                  {"1: zero bytes: if the file is UTF-16 without a byte order mark, name it: --encoding "
                   "utf-16le"},
                  {},
                  0},
        FaultCase{"Utf16BigEndianWithoutMark",
                  Format::JsonLines,
                  '\0' + utf16le("{}\n").substr(0, 5),
                  {},
                  {"1: zero bytes: if the file is UTF-16 without a byte order mark, name it: --encoding "
                   "utf-16be"},
                  {},
                  0},
        FaultCase{"UnknownWord",
                  Format::Csv,
                  "Subject;Sensitivity\nA;Secret\nB;normal\n",
                  {},
                  {std::string("2: column 2 (Sensitivity): ") + BAD_SENSITIVITY},
                  {},
                  2},
        FaultCase{"UnknownWordInJson",
                  Format::JsonLines,
                  "{\"Sensitivity\":\"Secret\"}\n",
                  {},
                  {std::string("1: field \"Sensitivity\": ") + BAD_SENSITIVITY},
                  {},
                  1},
        FaultCase{"DateOrderUnsaid",
                  Format::Csv,
                  "Subject,Start\nA,03/05/2024 9:30\n",
                  {},
                  {"2: column 2 (Start): \"03/05/2024\" has its day and month in an order the file does not "
                   "say: give --date-order dmy or mdy"},
                  {},
                  1},
        FaultCase{"UnknownColumnsAreIgnored",
                  Format::Csv,
                  "Subject,Colour,,Start Date\nA,red,x,2024-03-05\n",
                  {},
                  {},
                  {"1: column 2: unknown column \"Colour\"; its cells are ignored",
                   "1: column 3: unknown column \"\"; its cells are ignored"},
                  1},
        FaultCase{"NoColumnIsAField",
                  Format::Csv,
                  "Name;When\nA;today\n",
                  {},
                  {"1: no column of the header is a field: the first row names the columns, such as Subject "
                   "and Start Date"},
                  {},
                  0},
        FaultCase{"StartBesideStartDate",
                  Format::Csv,
                  "Start,Start Date\n2024-03-05 10:00,2024-03-05\n",
                  {},
                  {"1: column 2: column \"Start Date\" again"},
                  {},
                  1},
        // Told from the header, the comma would win; forced, the semicolon splits the cells.
        FaultCase{"SeparatorForced",
                  Format::Csv,
                  "Subject;Start Date,Body\na;2024-03-05,b\n",
                  [] {
                      ReadOptions o;
                      // Splits the header into "Subject" and "Start Date,Body"; the second is no
                      // field's name, so only Subject is read and one warning is due.
                      o.separator = ';';
                      return o;
                  }(),
                  {},
                  {"1: column 2: unknown column \"Start Date,Body\"; its cells are ignored"},
                  1},
        // Old spreadsheets end lines with a carriage return alone; each is a line, a quoted one is text.
        FaultCase{"CarriageReturnLines",
                  Format::Csv,
                  "Subject,Body,Start Date\rA,\"x\ry\",2024-03-05\r\rB,,2024-02-30\r",
                  {},
                  {"4: column 3 (Start Date): no such date: 2024-02-30"},
                  {},
                  2},
        // A null is no value, and a key that is no field does not stop the rest of its line being checked.
        FaultCase{
            "NullKeepsTheRecord", Format::JsonLines, "{\"Subject\":\"a\",\"Body\":null}\n", {}, {}, {}, 1},
        FaultCase{"UnknownKeyThenABadValue",
                  Format::JsonLines,
                  "{\"colour\":\"red\",\"Duration\":\"soon\"}\n{\"colour\":\"blue\"}\n",
                  {},
                  {"1: field \"Duration\": a duration is a whole number of minutes, 0 or more, not \"soon\""},
                  {"1: key \"colour\": no field has that name; ignored in 2 records"},
                  2},
        // Two keys for one field would leave one value unread, whichever came last.
        FaultCase{"KeysOfOneField",
                  Format::JsonLines,
                  "{\"Subject\":\"a\",\"subject\":\"b\"}\n{\"Company\":\"X\",\"Companies\":\"Y\"}\n"
                  "{\"Start\":\"2024-03-05 10:00\",\"Start "
                  "Time\":\"11:00\"}\n{\"Subject\":\"e\",\"Subject\":\"f\"}\n",
                  {},
                  {"1: key \"subject\": another key of the record names its field too",
                   "2: key \"Company\": another key of the record names its field too",
                   "3: key \"Start Time\": another key of the record names its field too",
                   "4: key \"Subject\": given twice in the record: only the last value would be read"},
                  {},
                  4},
        FaultCase{"KeyGivenTwice",
                  Format::Json,
                  "[{\"Body\":{\"x\":1,\"x\":2},\"Subject\":\"a\"},\n"
                  "{\"Subject\":\"c\",\"Body\":\"b\",\"Subject\":\"d\"}]\n",
                  {},
                  {"1: field \"Body\": a text value is a JSON string, not {\"x\":2}",
                   "2: key \"Subject\": given twice in the record: only the last value would be read"},
                  {},
                  2},
        // Made-up keys past the first forty names are counted, not each kept and searched.
        FaultCase{"ManyUnknownKeys",
                  Format::JsonLines,
                  [] {
                      std::string text;
                      // 30 keys on each of 3 lines, numbered k0 to k89 with none repeated: 90
                      // names against the 40 that are kept.
                      for (int line = 0; line < 3; ++line) {
                          text += "{\"Subject\":\"a\"";
                          for (int key = 0; key < 30; ++key)
                              text += ",\"k" + std::to_string(line * 30 + key) + "\":1";
                          text += "}\n";
                      }
                      return text;
                  }(),
                  {},
                  {},
                  [] {
                      std::vector<std::string> warnings;
                      // A JSON object's keys come sorted: k0, k1, k10, k11 ...
                      std::vector<std::string> names;
                      for (int key = 0; key < 30; ++key)
                          names.push_back("k" + std::to_string(key));
                      // Sorted as text, not by number: k2 comes after k10 to k19, and the expected
                      // warnings must follow that order.
                      std::sort(names.begin(), names.end());
                      for (const std::string& name : names)
                          warnings.push_back("1: key \"" + name +
                                             "\": no field has that name; ignored in 1 record");
                      std::vector<std::string> second;
                      for (int key = 30; key < 60; ++key)
                          second.push_back("k" + std::to_string(key));
                      std::sort(second.begin(), second.end());
                      for (std::size_t i = 0; i < 10; ++i)
                          warnings.push_back("2: key \"" + second[i] +
                                             "\": no field has that name; ignored in 1 record");
                      warnings.push_back("2: 50 more keys no field has, of names past the first 40; ignored");
                      return warnings;
                  }(),
                  3},
        FaultCase{"ArrayWithoutItsEnd",
                  Format::Json,
                  "[\n{\"Subject\":\"a\"},\n{\"Subject\":\"b\"}\n",
                  {},
                  {"3: the JSON array has no closing ]"},
                  {},
                  2},
        FaultCase{"ArrayElementBroken",
                  Format::Json,
                  "[{\"Subject\":},\n{\"Subject\":\"b\"}]\n",
                  {},
                  {"1: not JSON"},
                  {},
                  1},
        FaultCase{"TextAfterTheArray",
                  Format::Json,
                  "[{\"Subject\":\"a\"}]\n{}\n",
                  {},
                  {"2: text after the end of the JSON array"},
                  {},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// A JSON array written reads back the same, and an empty one is an empty array.
TEST(JsonArrayTest, WritesAnArrayThatReadsBack) {
    Entry e;
    // Brackets, braces and a comma inside strings would mislead a reader that looked for the end
    // of an element without regard to quotes.
    e.values[F_SUBJECT] = std::string("a, [b] {c}");
    e.values[F_CATEGORIES] = std::vector<std::string>{"x]", "y"};
    std::ostringstream out;
    auto writer = makeWriter(Format::Json, out, ZoneClock(TIME_ZONE_INFORMATION{}));
    writer->write(e);
    writer->write(e);
    // Ends the array; one without its closing bracket is read with an error, as ArrayWithoutItsEnd
    // shows.
    writer->finish();
    const Read r = readAll(Format::Json, out.str(), {});
    EXPECT_EQ(r.errors, std::vector<std::string>{});
    // Categories comes first although Subject was set first: the output goes by the order of the
    // fields.
    EXPECT_EQ(r.records, "{\"Categories\":[\"x]\",\"y\"],\"Subject\":\"a, [b] {c}\"}\n"
                         "{\"Categories\":[\"x]\",\"y\"],\"Subject\":\"a, [b] {c}\"}\n");
    std::ostringstream none;
    // With no record written, finish() alone must give both brackets.
    makeWriter(Format::Json, none, ZoneClock(TIME_ZONE_INFORMATION{}))->finish();
    EXPECT_EQ(none.str(), "[]\n");
    EXPECT_EQ(readAll(Format::Json, none.str(), {}).errors, std::vector<std::string>{});
}

} // namespace
