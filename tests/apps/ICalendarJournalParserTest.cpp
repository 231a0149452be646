// The direct parser of VJOURNALs against libical's parser on the same lines: where it takes a block, its
// properties are those read from libical's component, and so is the entry; where a line goes another way,
// it leaves the block to libical, whose component the reader then reads as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "formats/Format.h"

#if KQ_WITH_ICALENDAR
#include "formats/ICalendarEntry.h"
#include "formats/ICalendarFraming.h"
#include "formats/ICalendarJournalParser.h"

namespace {

using namespace convhost::cli;

// The VJOURNAL blocks of a calendar, framed as the reader frames them.
std::vector<Block> journals(const std::string& text) {
    // Problems found while framing stay in this local object and are dropped, so a block that
    // failed to frame shows up only by its absence from the result.
    std::istringstream in(text);
    Problems problems;
    Framer framer(in, Decoding{}, problems);
    std::vector<Block> blocks;
    // next() hands over one block at a time and gives an empty optional at the end of the input.
    // Blocks of other kinds and broken ones are skipped, so both parsers are only ever compared on
    // blocks that framed well.
    while (std::optional<Block> b = framer.next())
        if (b->kind == Block::Kind::Journal && !b->broken)
            blocks.push_back(std::move(*b));
    return blocks;
}

// Wraps the lines of one journal in a whole calendar. The journal text has to end in a newline,
// because END:VJOURNAL is appended straight after it and would otherwise become part of the last
// value.
std::string calendar(const std::string& journal, const char* lineEnd = "\r\n") {
    std::string text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VJOURNAL\n" + journal + "END:VJOURNAL\nEND:VCALENDAR\n";
    std::string out;
    // Only real newlines become the line end: with "\r\n", "SUMMARY:x\n" grows from 10 to 11
    // characters. The two characters backslash and n, iCalendar's escape in a value, pass through
    // as they are. A fold keeps its leading blank after the new line end.
    for (char c : text)
        out += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    return out;
}

// Whether the direct parser took the block; where it did, its properties are those of libical's
// component, and so is the entry read from them with every error and warning.
bool takenAlike(const Block& block, DirectJournals& parser) {
    JournalProperties direct, libical;
    // A refusal ends the comparison here: whatever the parser had put into direct by then is
    // ignored, and libical isn't asked.
    if (!parser.read(block.lines, direct))
        return false;
    const Component component = libicalComponent(block.lines);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so can't stand
    // in a function that returns bool. The check for null below is what keeps the component from
    // being read.
    EXPECT_NE(component, nullptr);
    if (component != nullptr) {
        propertiesOf(component.get(), libical);
        // Both sides are compared as text, so that a failure shows the properties that differ. The
        // entry is compared on its own as well, since it is built from the block together with its
        // properties.
        EXPECT_EQ(propertiesText(direct), propertiesText(libical));
        EXPECT_EQ(entryText(block, direct), entryText(block, libical));
    }
    // True means only that the block was taken. A difference from libical has already been
    // recorded as a failure by the EXPECTs above and doesn't change the result.
    return true;
}

// One row of the table below. The name becomes part of the test's name, so gtest needs it to be
// unique and made of ASCII letters, digits and underscores only.
struct Case {
    const char* name;
    const char* lines; // of one VJOURNAL, between its BEGIN and END
    // This holds for the block as a whole: one line the direct parser won't take makes it false,
    // however plain the other lines are.
    bool direct;       // whether the direct parser takes it
};

// Some rows come in pairs that narrow down the cause of a refusal: OddCaseOfKnownNames is
// OddCaseAndBlanks without its x-kq-duration line, and TzidWithoutColons differs from
// TzidBeforeAnotherParameter in its zone name. When adding a row, end each line in \n and start a
// folded one with a blank or tab. A hex escape takes in every hex digit after it, so follow it
// with some other character or split the literal.
const Case CASES[] = {
    {"OwnExport",
     "UID:abf70dd874ace540@kqjrnl\nDTSTART;VALUE=DATE:20000101\nDTSTAMP:20000101T000000Z\n"
     "SUMMARY:Call 0 about order 0\nDESCRIPTION:Call 0 notes\\nnext steps\\, open points\\; next\n"
     " steps\\, and dates\nCLASS:PUBLIC\nATTENDEE;CN=Ann Baker;X-KQ-ADDRTYPE=SMTP:mailto:ann@alder.example\n"
     "X-KQ-DURATION;VALUE=INTEGER:30\nX-KQ-JOURNAL-TYPE;VALUE=TEXT:Phone call\\, long\n"
     "X-KQ-COMPANIES;VALUE=TEXT:Alder\\, Inc.,Birch\nCATEGORIES:Business,Ideas\n",
     true},
    {"FoldedInsideAWordAndAQuotedParameter",
     "SUMMARY:a long sum\n\tmary\nATTENDEE;CN=\"Baker\n , "
     "Ann\":mailto:ann@x.example\nDTSTART:20230102T030405\n",
     true},
    {"ParametersWithQuotedCommasAndColons",
     "ORGANIZER;CN=\"Baker, Ann: Sales\";SENT-BY=\"mailto:b@x.example\":mailto:ann@x.example\n"
     "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CN=\"a;b\":MAILTO:c@x.example\n"
     "DESCRIPTION;ALTREP=\"cid:part1.0001@x.example\":text\n",
     true},
    {"Rfc6868EscapesInAParameter", "ATTENDEE;CN=^'Ann^' ^^ Co^nX:mailto:a@x.example\n", true},
    {"OddCaseAndBlanks",
     "summary: hello there  \nDtStart;tzid=Europe/Berlin:20230102T030405\nx-kq-duration:5\nClass :private\n",
     false}, // x- in lower case is no X- property to libical: an error it notes
    {"OddCaseOfKnownNames",
     "summary: hello there  \nDtStart;tzid=Europe/Berlin:20230102T030405\nClass :private\n", true},
    {"XAndIanaProperties",
     "X-WR-CALNAME:Work\nX-MOZ-GENERATION:3\nLOCATION:Room 1\nCOLOR:red\nSTATUS:FINAL\nSEQUENCE:2\n"
     "X-EMPTY-LOOKING: "
     "\nX-WITH-COMMAS:a,b\\,c\nX-AS-TEXT;VALUE=TEXT:a,b\\,c\nX-AS-NUMBERS;VALUE=INTEGER:1,2\n"
     "CREATED:20230101T000000Z\nLAST-MODIFIED:20230101T000000Z\nURL:http://x.example/a,b\n",
     true},
    {"UnknownIanaProperty", "FROBNICATE:1\n", false},
    {"ManyCategoriesAndEscapedCommas",
     "CATEGORIES:a\\,b,c, d ,,e\nCATEGORIES:\"quoted, whole\"\nCATEGORIES:x\\\\,y\nCATEGORIES:ab\\nc,d\n",
     true},
    {"DatesAndDurations",
     "DTSTART;VALUE=DATE:20230102\nDTEND;TZID=America/New_York:20230102T100000\nDURATION:PT1H30M\n"
     "RDATE:20230101T000000Z,20230102T000000Z\nEXDATE;VALUE=DATE:20230103,20230104\n"
     "RRULE:FREQ=WEEKLY;BYDAY=MO,TU;COUNT=3\nPRIORITY:3\n",
     true},
    {"TimesOfOddShapes",
     "DTSTART:30010101T000000\nDTEND:20230230T256199\nCREATED:2023-01-01T00:00:00\nLAST-MODIFIED:20230101\n"
     "DTSTAMP:+0230101T000000Z\nRECURRENCE-ID:20230101T000000Z\n",
     true},
    {"TimeLibicalRefuses", "DTSTAMP:20230101T000000z\n", false},
    {"TzidReadToTheLastColon", "DTSTART;TZID=GMT+05:30:20120904T020000\n", false},
    {"TzidBeforeAnotherParameter", "DTSTART;TZID=GMT+05:30;VALUE=DATE-TIME:20120904T020000\n", false},
    {"TzidWithoutColons", "DTSTART;TZID=Europe/Berlin;VALUE=DATE-TIME:20120904T020000\n", true},
    {"ValuesLibicalReadsLoosely", "DTSTART:2023-13-45\nPRIORITY:high\n", true},
    {"ValueLibicalCantParse", "DURATION:soon\n", false},
    {"NoValue", "SUMMARY:\n", false},
    {"NoColon", "SUMMARY;LANGUAGE=en\n", false},
    {"InvalidValueKind", "DESCRIPTION;VALUE=INTEGER:5\n", false},
    {"UnknownParameter", "SUMMARY;FOO=bar:x\n", false},
    {"ParameterWithoutValue", "SUMMARY;LANGUAGE:x\n", false},
    {"LongParameterValue",
     "ATTENDEE;CN=A name that is longer than seventy-eight characters of text, which libical reads apart:"
     "mailto:a@x.example\n",
     false},
    {"StructuredProperty", "GEO:1.5;2.5\nATTACH:http://x.example/a\n", false},
    {"OwnClassWord", "CLASS:X-SECRET\nCLASS:confidential\n", true},
    {"LineLibicalNotesAsAnError", ";no name\n", false},
    {"EscapesOfEveryKind",
     "SUMMARY:a\\Nb\\nc\\\\d\\,e\\;f\\tg\\Rh\\\"i\\qj\nDESCRIPTION:ends in a backslash\\\n"
     "X-KQ-BILLING:x\\,y\\nz\nX-KQ-MILEAGE;VALUE=TEXT:1\\,5 km\n",
     true},
    {"BackslashBeforeAMultiByteCharacter", "SUMMARY:caf\\\xC3\xA9\nDESCRIPTION:\\\xE2\x82\xAC 5\n", true},
    {"EmptyLookingValues", "SUMMARY: \nX-KQ-BILLING:\t\n", true},
    {"TimesInEveryZoneShape",
     "DTSTART;TZID=Europe/Berlin:20230615T120000\nDTEND;TZID=\"W. Europe Standard Time\":20230615T133000\n"
     "DTSTAMP:20230615T100000Z\nCREATED:20230615T100000\nLAST-MODIFIED:20230615\n",
     true},
    {"UnknownZone", "DTSTART;TZID=Mars/Olympus:20230615T120000\nDTEND;TZID=Mars/Olympus:20230615T130000\n",
     true},
    {"DurationsOfManyShapes", "DTSTART:20230615T120000Z\nDURATION:-P1DT2H\nDURATION:P2W\nDURATION:PT90S\n",
     true},
    {"StartFromAStampOnly", "CREATED:20230615T100000Z\nLAST-MODIFIED:20230616T100000Z\n", true},
    {"XPropertiesOfEveryValueKind",
     "X-KQ-DURATION;VALUE=INTEGER: 45 "
     "\nX-KQ-MILEAGE;VALUE=FLOAT:1.5\nX-KQ-BILLING;VALUE=DATE-TIME:20230101T000000Z\n"
     "X-KQ-COMPANIES;VALUE=URI:http://x.example/a,b\nX-KQ-JOURNAL-TYPE;VALUE=BOOLEAN:TRUE\n"
     "X-KQ-PRIORITY;VALUE=DURATION:PT1H\nX-KQ-SENSITIVITY;VALUE=CAL-ADDRESS:mailto:a@x.example\n"
     "X-OTHER;VALUE=DATE:20230101,20230102\nX-NUMBERS;VALUE=INTEGER:+7,-3,12abc\n",
     true},
    {"XValueLibicalCantParse", "X-KQ-BILLING;VALUE=BOOLEAN:maybe\n", false},
    {"ClassWordsOfOddCase", "CLASS:Private\nCLASS:X-OWN\nCLASS:confidential\n", true},
    {"PrioritiesAtoiReads", "PRIORITY: +3\nPRIORITY:12abc\nPRIORITY:-1\n", true},
    {"ContactsWithEveryParameter",
     "ORGANIZER;CN=\"Baker, Ann\";X-KQ-ADDRTYPE=EX;SENT-BY=\"mailto:s@x.example\":MAILTO:ann@x.example\n"
     "ATTENDEE;X-Kq-AddrType=SMTP;X-KQ-ADDRTYPE=X400;CN=Ann;CN=Other;ROLE=CHAIR;PARTSTAT=X-OWN;RSVP=TRUE:"
     "mailto:ann@x.example\nATTENDEE;CN=^^n^'q^':invalid:nomail\nATTENDEE:mailto:\n",
     true},
    {"ParametersOfOddCaseAndBlanks",
     "Summary;Language=en;altrep=\"cid:x\": text \nDtStart;Value=Date:20230101\n", true},
    {"ValueKindsThePropertyCantHave", "DTSTART;VALUE=PERIOD:20230101T000000Z/PT1H\n", false},
    {"ErrorLineInTheInput", "X-LIC-ERROR;X-LIC-ERRORTYPE=VALUE-PARSE-ERROR:No value for SUMMARY\n", false},
    {"RecurrenceAndOtherProgramsProperties",
     "RRULE:FREQ=WEEKLY;BYDAY=MO,TU\nRRULE:FREQ=NEVER\nSTATUS:DRAFT\nSTATUS:X-OWN\nCOMMENT:a,b\nCONTACT:c\n"
     "RELATED-TO;RELTYPE=PARENT:x\nREQUEST-STATUS:2.0;Success\n",
     false},
    {"RecurrenceAndStatus", "RRULE:FREQ=WEEKLY;BYDAY=MO,TU\nSTATUS:DRAFT\nSTATUS:X-OWN\nCOMMENT:a,b\n", true},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class JournalParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(JournalParserTest, TakesTheBlockOrLeavesItToLibicalAndReadsTheSameEntry) {
    DirectJournals parser; // twice, the second time with what it learnt the first
    // Each case runs with both line ends on the same parser, and the same answer is expected both
    // times: neither the line end nor what the parser has kept may change whether it takes the
    // block.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        const std::vector<Block> blocks = journals(calendar(GetParam().lines, lineEnd));
        // ASSERT, because front() below needs a block: a case whose lines break the framing stops
        // here instead of reading from an empty vector.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(takenAlike(blocks.front(), parser), GetParam().direct) << lineEnd;
    }
}

// The lambda names each test after its row instead of its index, so that one case can be picked
// with a filter. The prefix Lines also keeps this suite's name apart from that of the plain TESTs
// below.
INSTANTIATE_TEST_SUITE_P(Lines, JournalParserTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Every journal of the fuzz target's seeds, calendars as other programs and our own exporter write them:
// where the direct parser takes an entry, its reading is libical's.
TEST(JournalParserTest, EveryJournalOfTheSeedsReadsAsLibicalReadsIt) {
    int taken = 0, journalCount = 0;
    // One parser serves all the files, so what it keeps from one program's calendar is still there
    // when it reads the next.
    DirectJournals parser;
    for (const auto& file : std::filesystem::directory_iterator(KQ_ICALENDAR_SEEDS)) {
        // Binary, so that the line ends reach the framer as they are in the file on every
        // platform.
        std::ifstream in(file.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being read as the
        // declaration of a function.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const Block& block : journals(text)) {
            SCOPED_TRACE(file.path().filename().string() + ':' + std::to_string(block.line()));
            ++journalCount;
            // The bool counts as 0 or 1. A journal left to libical adds nothing and is no failure
            // by itself.
            taken += takenAlike(block, parser);
        }
    }
    // Without these lower bounds the test would pass with no seeds at all, or with a parser that
    // refuses everything. The half is rounded down: of 21 journals, more than 10 have to be taken.
    EXPECT_GT(journalCount, 20);
    EXPECT_GT(taken, journalCount / 2);
}

// Every name in libical's property table, with values of many shapes and every VALUE kind: what the direct
// parser knows of libical's kinds (which split at commas, which parse as another kind) is libical's.
TEST(JournalParserTest, EveryKindOfLibicalsTableParsesAsLibicalParsesIt) {
    // The comma stands plain, escaped and inside quotes, and between values of several types, so
    // that a wrong idea of which properties split at commas shows as a different list of values.
    static const char* const VALUES[] = {"a,b",      "0,1",
                                         "1.5,2",    "20230101,20230102T030405Z",
                                         "PT1H,P1D", "a\\,b",
                                         "\"a,b\"",  "mailto:a@x.example",
                                         "x;y",      "FREQ=DAILY,FREQ=WEEKLY"};
    // Each piece brings its own semicolon and goes straight after the property's name; the empty
    // one leaves the property its default kind. With ten values, the sixteen pieces make 160 lines
    // for each property.
    static const char* const KINDS[] = {"",
                                        ";VALUE=TEXT",
                                        ";VALUE=INTEGER",
                                        ";VALUE=DATE",
                                        ";VALUE=DATE-TIME",
                                        ";VALUE=DURATION",
                                        ";VALUE=FLOAT",
                                        ";VALUE=PERIOD",
                                        ";VALUE=URI",
                                        ";VALUE=CAL-ADDRESS",
                                        ";VALUE=RECUR",
                                        ";VALUE=BOOLEAN",
                                        ";VALUE=UTC-OFFSET",
                                        ";VALUE=BINARY",
                                        ";VALUE=TIME",
                                        ";VALUE=X-OWN"};
    DirectJournals parser;
    int taken = 0;
    for (int k = ICAL_ANY_PROPERTY; k < 128; ++k) { // the enumeration's range
        const auto property = static_cast<icalproperty_kind>(k);
        const char* name = icalproperty_kind_to_string(property);
        // This is the kind the property has by default. The inner loop below declares another
        // value, the text after the colon, which hides this one.
        const icalvalue_kind value = icalproperty_kind_to_value_kind(property);
        if (name == nullptr || *name == '\0' || value == ICAL_TASKMODE_VALUE || value == ICAL_XLICCLASS_VALUE)
            continue; // libical parses these value kinds from no text, and says so on the standard error
        for (const char* kind : KINDS)
            for (const char* value : VALUES) {
                const std::string line = std::string(name) + kind + ':' + value;
                // The lines are built by hand with their numbers, so neither the framer nor
                // folding plays a part: a difference can only come from the parsers.
                const std::vector<ContentLine> lines = {
                    {"BEGIN:VJOURNAL", 1}, {line, 2}, {"END:VJOURNAL", 3}};
                SCOPED_TRACE(line);
                taken += takenAlike(Block{Block::Kind::Journal, lines, false}, parser);
            }
    }
    // No single line is required to be taken, only that enough are for the comparison to mean
    // something. At 160 lines a property, more than 1000 takes at least seven properties.
    EXPECT_GT(taken, 1000);
}

// The reader gives the same entries, warnings and errors as before whichever parser read an entry: a
// calendar with entries of both kinds reads each in full.
TEST(JournalParserTest, EntriesTheDirectParserLeavesAreReadAsBefore) {
    Problems problems;
    // All zero means a bias of 0 and no daylight saving time, so the local zone is UTC and the
    // result doesn't depend on the machine the test runs on.
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    // Entry b goes to libical, for the colon in its TZID and for FROBNICATE, while a and c have
    // only lines the direct parser takes. The messages expected below give the line of each
    // entry's BEGIN:VJOURNAL: 7 for b and 13 for c.
    const auto entries = readICalendar(
        "BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nUID:a\r\nDTSTART:20230102T030405Z\r\nSUMMARY:quick\r\nEND:"
        "VJOURNAL\r\n"
        "BEGIN:VJOURNAL\r\nUID:b\r\nDTSTART;TZID=GMT+05:30:20230102T030405\r\nSUMMARY:libical\r\n"
        "FROBNICATE:1\r\nEND:VJOURNAL\r\n"
        "BEGIN:VJOURNAL\r\nUID:c\r\nDTSTART:2023-13-45\r\nSUMMARY:broken\r\nEND:VJOURNAL\r\nEND:"
        "VCALENDAR\r\n",
        utc, problems);
    // Entry c is missing because its DTSTART is no date, yet the two before it are still returned,
    // in the order of the input. ASSERT guards the indexing below.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(formatCell(*entries[0].values[F_SUBJECT]), "quick");
    EXPECT_EQ(formatCell(*entries[1].values[F_SUBJECT]), "libical");
    std::ostringstream said;
    problems.print(said, "f.ics");
    problems.printWarnings(said, "f.ics");
    // As the reader said it before the direct parser.
    EXPECT_EQ(said.str(),
              "convhost: f.ics:13: UID c, DTSTART: no such date and time\n"
              "convhost: f.ics has 1 error; nothing was imported\n"
              "convhost: f.ics:7: warning: UID b: TZID \"GMT+05:30\" names no zone this file, tzdata or "
              "Windows knows: read in the local zone\n"
              "convhost: f.ics: warning: not kept, as no field holds them: 1 FROBNICATE\n");
}

} // namespace

#endif
