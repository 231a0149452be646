// The file formats, cell texts, code page conversion and zone clock on their own, without the module.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "CodePage.h"
#include "Problems.h"
#include "Records.h"
#include "ZoneClock.h"
#include "formats/Format.h"
#include "win32_hooks.h"

namespace {

using namespace convhost::cli;

// A zone one hour east of UTC with daylight time from the last Sunday of March, 02:00, to the last
// Sunday of October, 03:00.
TIME_ZONE_INFORMATION centralEurope() {
    // The biases are minutes added to local time to get UTC. Standard time has -60, so 12:00 is
    // 11:00 UTC; daylight time adds another -60, so 12:00 is 10:00 UTC. The empty braces leave the
    // remaining members zero.
    TIME_ZONE_INFORMATION z{};
    z.Bias = -60;
    z.DaylightBias = -60;
    // The members run year, month, day of the week, day, hour. Year 0 makes the date a yearly
    // rule, and day 5 then stands for the last such weekday of the month. In 2024 that is Sunday
    // 27 October, and Sunday 31 March for the line below, the days ZoneClockTest works with.
    z.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    z.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    return z;
}

// Gives each of the sixteen fields a value, so that the round trip in FormatTest covers them. A
// field added to FIELDS needs a line here too: without one, both sides of the comparison would be
// empty and prove nothing about it.
Entry fullEntry() {
    Entry e;
    // One text holds a comma, double quotes, a Windows line break, a semicolon and characters of
    // two and three octets, so that CSV quoting, JSON escapes and iCalendar escapes each have
    // something to do.
    e.values[F_BODY] = std::string("Line one, \"quoted\"\r\nline two; café €");
    e.values[F_BILLING] = std::string("Client 42");
    e.values[F_CATEGORIES] =
        std::vector<std::string>{"Business", "Follow up", "Smith, John", "C:\\Work;Home"};
    e.values[F_COMPANIES] = std::string("Müller GmbH");
    e.values[F_DURATION] = std::int32_t{45};
    e.values[F_MILEAGE] = std::string("12 km");
    e.values[F_PRIVATE] = true;
    // The zone goes over to daylight time on this day at 02:00, so the 09:05 below is two hours
    // ahead of UTC and stands in an iCalendar file as 07:05. A reader that applied the standard
    // offset would come back with 08:05.
    e.values[F_START_DATE] = DateValueDef{2024, 3, 31};
    e.values[F_START_TIME] = TimeValueDef{9, 5, 0};
    e.values[F_SUBJECT] = std::string("Call, with Ann");
    e.values[F_JOURNAL_TYPE] = std::string("Phone call");
    e.values[F_CONTACT_ADDRESS] = std::vector<std::string>{"ann@example.com"};
    // The contact lists differ in length: one address, two types, two names. A format that puts
    // the k-th pieces together has to give each list back at its own length, without making up the
    // missing address.
    e.values[F_CONTACT_TYPE] = std::vector<std::string>{"SMTP", "EX"};
    e.values[F_CONTACT_NAME] = std::vector<std::string>{"Ann \"Annie\" Baker", "Bruno Costa"};
    // Agrees with F_PRIVATE above, since reading CLASS:PRIVATE sets both values.
    e.values[F_SENSITIVITY] = std::string("Private");
    e.values[F_PRIORITY] = std::string("High");
    return e;
}

std::string written(Format format, const std::vector<Entry>& entries, const ZoneClock& clock) {
    // Declared before the writer that writes to it, so it is destroyed after the writer.
    std::ostringstream out;
    auto writer = makeWriter(format, out, clock);
    for (const Entry& e : entries)
        writer->write(e);
    // Must follow the last write and come before the text is taken: what a format puts after its
    // last record, such as END:VCALENDAR, would otherwise be absent.
    writer->finish();
    return out.str();
}

class FormatTest : public ::testing::TestWithParam<Format> {
protected:
    // The same clock serves writing and reading, so the shift to UTC and the shift back cancel
    // out. With two different zones, the start would come back moved by their difference.
    ZoneClock clock_{centralEurope()};
};

// Every field kind, with the texts that need quoting or escaping, comes back as it went out, and a
// record with no value at all stays one record with none.
TEST_P(FormatTest, WrittenRecordsReadBackTheSame) {
    // The list of formats is the same in each build. The skip leaves the test body at once, so a
    // build without libical reports the case as skipped and never asks for a writer it can't make.
    if (GetParam() == Format::ICalendar && !hasICalendar())
        GTEST_SKIP() << "this build has no iCalendar (no libical)";
    // A second record with few values follows the full one. It shows that the end of the first
    // record is found, and that values of the first don't run over into the second.
    Entry sparse;
    sparse.values[F_START_DATE] = DateValueDef{1601, 4, 1};
    sparse.values[F_SUBJECT] = std::string("");
    // Reading fills in these two values where the file has no CLASS. With them set beforehand, the
    // record read back holds what the first writing had, and the texts can be compared at the end.
    if (GetParam() == Format::ICalendar) { // no CLASS says public
        sparse.values[F_PRIVATE] = false;
        sparse.values[F_SENSITIVITY] = std::string("Normal");
    }
    const std::vector<Entry> entries = {fullEntry(), sparse};
    const std::string text = written(GetParam(), entries, clock_);
    Problems problems;
    const std::vector<Entry> back = readRecords(GetParam(), text, clock_, problems);
    // The message is evaluated only when the assertion fails, which is when there is a first
    // problem to take the text from.
    ASSERT_TRUE(problems.empty()) << problems.list().front().what;
    ASSERT_EQ(back.size(), 2u) << text;
    // Goes through FIELDS by index rather than through the values that were set, so a value that
    // turns up in a field where none was written is found as well.
    for (std::size_t f = 0; f < FIELD_COUNT; ++f) {
        const auto& expected = entries[0].values[f];
        // Stops the test when a value is missing, because the comparison below dereferences both
        // sides.
        ASSERT_EQ(back[0].values[f].has_value(), expected.has_value()) << FIELDS[f].name << '\n' << text;
        if (expected) {
            // Compared as cell text, so that one line serves texts, numbers, flags, dates, times
            // and lists alike, and a failure prints both readably.
            EXPECT_EQ(formatCell(*back[0].values[f]), formatCell(*expected)) << FIELDS[f].name;
        }
    }
    EXPECT_TRUE(back[1].values[F_START_DATE].has_value());
    // Writing the records again has to give the same text. This covers the rest of the second
    // record, for which only the presence of the date is checked directly.
    EXPECT_EQ(written(GetParam(), back, clock_), text);
}

// The last argument turns the parameter into the end of the test's name. GoogleTest wants such
// names unique and made of letters and digits, so formatName has to keep to that for each format
// listed.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(Format::Csv, Format::JsonLines, Format::Json, Format::ICalendar),
                         [](const auto& info) { return std::string(formatName(info.param)); });

TEST(CsvTest, WritesTheHeaderAndQuotesOnlyCellsThatNeedIt) {
    Entry e;
    e.values[F_SUBJECT] = std::string("a, \"b\"");
    e.values[F_DURATION] = std::int32_t{30};
    e.values[F_PRIVATE] = false;
    e.values[F_CATEGORIES] = std::vector<std::string>{"x", "y"};
    // A zone with every member zero has no bias and no daylight rule, so this clock is plain UTC.
    // The tests that don't depend on a zone use it.
    const std::string text = written(Format::Csv, {e}, ZoneClock(TIME_ZONE_INFORMATION{}));
    // The row has sixteen cells, hence fifteen separators, whatever the number of values set. The
    // subject holds a comma and quotes, so it is quoted and its inner quotes doubled; the list is
    // joined with a semicolon and a space, which needs no quoting. Fields without a value leave
    // their cell empty.
    EXPECT_EQ(text,
              "Body,Billing Information,Categories,Companies,Duration,Mileage,Private,Start Date,Start Time,"
              "Subject,Journal Type,Contact (Address),Contact (Address Type),Contact (Name),Sensitivity,"
              "Priority\r\n"
              ",,x; y,,30,,FALSE,,,\"a, \"\"b\"\"\",,,,,,\r\n");
}

TEST(CsvTest, ReadsColumnsInAnyOrderAndAnEmptyCellAsNoValue) {
    Problems problems;
    const auto entries =
        readRecords(Format::Csv, "Subject,Start Date,Body\r\n\"multi\nline\",2024-02-29,\n\nplain,,text\n",
                    ZoneClock(TIME_ZONE_INFORMATION{}), problems);
    ASSERT_TRUE(problems.empty());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(*entries[0].get<std::string>(F_SUBJECT), "multi\nline");
    EXPECT_EQ(entries[0].get<DateValueDef>(F_START_DATE)->nDay, 29);
    // The row ends with a comma, so its third cell is there but empty. It reads as no value, not
    // as an empty text.
    EXPECT_FALSE(entries[0].values[F_BODY]);
    EXPECT_EQ(entries[1].line, 5u); // the quoted line break counts
    EXPECT_FALSE(entries[1].values[F_START_DATE]);
}

struct BadInput {
    const char* name;
    Format format;
    const char* text;
    std::size_t line;
    const char* where; // part of the place the problem names
    const char* what;  // part of its reason
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// BadInput. Without it, a failure would print the struct as raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, NamesTheLineAndTheColumnOrField) {
    const BadInput& c = GetParam();
    if (c.format == Format::ICalendar && !hasICalendar())
        GTEST_SKIP() << "this build has no iCalendar (no libical)";
    Problems problems;
    // The records returned are left aside; these cases are about what lands in problems.
    readRecords(c.format, c.text, ZoneClock(TIME_ZONE_INFORMATION{}), problems);
    ASSERT_FALSE(problems.empty());
    // Only the first problem is compared, so a case has to put the mistake it is about before any
    // other its text may contain.
    const Problem& p = problems.list().front();
    EXPECT_EQ(p.line, c.line);
    EXPECT_NE(p.where.find(c.where), std::string::npos) << p.where;
    EXPECT_NE(p.what.find(c.what), std::string::npos) << p.what;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(
        BadInput{"CsvBrokenQuote", Format::Csv, "Subject,Body\nok,\"never closed\n", 2, "column 2",
                 "no closing quote"},
        BadInput{"CsvQuoteInsideCell", Format::Csv, "Subject\nab\"c\n", 2, "column 1", "quote inside"},
        BadInput{"CsvTextAfterQuote", Format::Csv, "Subject\n\"ab\"c\n", 2, "column 1",
                 "after the closing quote"},
        BadInput{"CsvCellCount", Format::Csv, "Subject,Body\na,b\na,b,c\n", 3, "",
                 "3 cells where the header has 2; a value that holds ',' goes in double quotes"},
        BadInput{"CsvCellsMissing", Format::Csv, "Subject,Body,Mileage\na,b,c\na\n", 3, "",
                 "1 cell where the header has 3; give every column its cell, an empty one where there is no "
                 "value"},
        BadInput{"CsvTabCellCount", Format::Csv, "Subject\tBody\na\tb\tc\n", 2, "",
                 "3 cells where the header has 2; a value that holds a tab goes in double quotes"},
        BadInput{"CsvNoFieldColumn", Format::Csv, "Colour,Size\na,b\n", 1, "",
                 "no column of the header is a field"},
        BadInput{"CsvColumnTwice", Format::Csv, "Subject,Subject\na,b\n", 1, "column 2", "again"},
        BadInput{"CsvBadDate", Format::Csv, "Start Date\n2024-13-45\n", 2, "Start Date", "no such date"},
        BadInput{"CsvDateShape", Format::Csv, "Start Date\n1.2.24\n", 2, "Start Date", "YYYY-MM-DD"},
        BadInput{"CsvDateOrderUnsaid", Format::Csv, "Start Date\n1.2.2024\n", 2, "Start Date",
                 "--date-order"},
        BadInput{"CsvNoLeapDay", Format::Csv, "Start Date\n2023-02-29\n", 2, "Start Date", "no such date"},
        BadInput{"CsvBadTime", Format::Csv, "Start Time\n25:00\n", 2, "Start Time", "no such time"},
        BadInput{"CsvBadDuration", Format::Csv, "Duration\n1.5\n", 2, "Duration", "whole number"},
        BadInput{"CsvBadFlag", Format::Csv, "Private\nmaybe\n", 2, "Private", "TRUE or FALSE"},
        BadInput{"CsvUnknownWord", Format::Csv, "Subject,Sensitivity\na,Secret\n", 2,
                 "column 2 (Sensitivity)", "give Normal, Personal, Private or Confidential"},
        BadInput{"JsonNotJson", Format::JsonLines, "{\"Subject\":\"a\"}\n{\"Subject\":\n", 2, "column",
                 "not JSON"},
        BadInput{"JsonNotObject", Format::JsonLines, "\"text\"\n", 1, "", "one JSON object, not string"},
        BadInput{"JsonArrayOfNumbers", Format::Json, "[\n{},\n2]\n", 3, "", "one JSON object, not number"},
        BadInput{"JsonDurationText", Format::JsonLines, "{\"Duration\":\"half an hour\"}\n", 1, "Duration",
                 "whole number"},
        BadInput{"JsonDurationFraction", Format::JsonLines, "{\"Duration\":1.5}\n", 1, "Duration",
                 "whole number"},
        BadInput{"JsonPrivateNumber", Format::JsonLines, "{\"Private\":2}\n", 1, "Private", "true or false"},
        BadInput{"JsonListOfNumbers", Format::JsonLines, "{\"Categories\":[1]}\n", 1, "Categories",
                 "array of texts"},
        BadInput{"JsonBadDate", Format::JsonLines, "\n{\"Start Date\":\"2024-13-45\"}\n", 2, "Start Date",
                 "no such"},
        BadInput{
            "IcsRefusedLine", Format::ICalendar,
            "BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nSUMMARY:a\r\nnonsense\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n",
            4, "", "libical refuses"},
        BadInput{"IcsBadStart", Format::ICalendar,
                 "BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nDTSTART:20241345T250000Z\r\nEND:VJOURNAL\r\nEND:"
                 "VCALENDAR\r\n",
                 2, "DTSTART", "no such date"},
        BadInput{
            "IcsBadDuration", Format::ICalendar,
            "BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nX-KQ-DURATION:soon\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n", 2,
            "Duration", "whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

// An iCalendar entry that can't be read whole is left out, named by its line, and UID where it has one.
#define KQ_JOURNAL(LINES)                                                                                    \
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VJOURNAL\r\nUID:u1\r\n" LINES             \
    "END:VCALENDAR\r\n"
INSTANTIATE_TEST_SUITE_P(
    ICalendarEntries, BadInputTest,
    ::testing::Values(
        BadInput{"CutOff", Format::ICalendar,
                 "BEGIN:VCALENDAR\r\nBEGIN:VJOURNAL\r\nSUMMARY:Cut off\r\nDTSTART:20240101T000000Z\r\n", 2,
                 "SUMMARY \"Cut off\"", "BEGIN:VJOURNAL has no END:VJOURNAL"},
        BadInput{"ClosedByAnotherEnd", Format::ICalendar,
                 KQ_JOURNAL("DTSTART:20240101T000000Z\r\nEND:VEVENT\r\nEND:VJOURNAL\r\n"), 7, "UID u1",
                 "END:VEVENT where END:VJOURNAL was due"},
        BadInput{"UnreadableStart", Format::ICalendar, KQ_JOURNAL("DTSTART:soon\r\nEND:VJOURNAL\r\n"), 4,
                 "UID u1, DTSTART", "libical can't read its value"},
        BadInput{"UnreadableEnd", Format::ICalendar,
                 KQ_JOURNAL("DTSTART:20240101T000000Z\r\nDTEND:later\r\nEND:VJOURNAL\r\n"), 4, "DTEND",
                 "libical can't read its value"},
        BadInput{"NoSuchDate", Format::ICalendar, KQ_JOURNAL("DTSTART:20240230T100000Z\r\nEND:VJOURNAL\r\n"),
                 4, "DTSTART", "no such date"},
        BadInput{"UnknownPriorityWord", Format::ICalendar,
                 KQ_JOURNAL("DTSTART:20240101T000000Z\r\nX-KQ-PRIORITY:Urgent\r\nEND:VJOURNAL\r\n"), 4,
                 "X-KQ-PRIORITY (Priority)", "Low, Normal or High"},
        BadInput{"JournalInsideAJournal", Format::ICalendar,
                 KQ_JOURNAL("DTSTART:20240101T000000Z\r\nBEGIN:VJOURNAL\r\nDTSTART:20240102T000000Z\r\nEND:"
                            "VJOURNAL\r\nEND:VJOURNAL\r\n"),
                 7, "UID u1", "a VJOURNAL inside another"},
        BadInput{"NotAContentLine", Format::ICalendar,
                 KQ_JOURNAL("DTSTART:20240101T000000Z\r\nlost half of a fold\r\nEND:VJOURNAL\r\n"), 7, "",
                 "libical refuses the line \"lost half of a fold\""}),
    [](const auto& info) { return std::string(info.param.name); });
#undef KQ_JOURNAL

// The iCalendar format itself, where the build has it (a Windows build may lack libical).
#if KQ_WITH_ICALENDAR
TEST(ICalendarTest, ReadsAJournalAnotherProgramWroteWithItsOwnZone) {
    // The TZID is known only from the VTIMEZONE in the text, a fixed three hours ahead of UTC, so
    // the reader has to use that definition. The VEVENT has a start and a summary too, which must
    // not end up in the journal's record.
    const char* text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Calendar//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Fixed+3\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:not a journal\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VJOURNAL\r\nUID:1\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Fixed+3:20240710T120000\r\n"
        "SUMMARY:Notes\\, first\r\nCLASS:PRIVATE\r\nCATEGORIES:Work,Travel\r\n"
        "ATTENDEE;CN=\"Ann ^'A^' Baker\":mailto:ann@example.com\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";
    Problems problems;
    const auto entries = readICalendar(text, ZoneClock(centralEurope()), problems);
    ASSERT_TRUE(problems.empty()) << problems.list().front().what;
    ASSERT_EQ(entries.size(), 1u);
    const Entry& e = entries[0];
    // The line of BEGIN:VJOURNAL, counted over the whole text, with the eleven lines before the
    // VEVENT and the VEVENT's four included.
    EXPECT_EQ(e.line, 16u);
    EXPECT_EQ(*e.get<std::string>(F_SUBJECT), "Notes, first");
    EXPECT_EQ(formatCell(*e.values[F_START_DATE]) + ' ' + formatCell(*e.values[F_START_TIME]),
              "2024-07-10 11:00:00"); // 09:00 UTC, daylight time in the local zone
    // The one CLASS:PRIVATE line gives both this flag and the sensitivity below.
    EXPECT_TRUE(*e.get<bool>(F_PRIVATE));
    EXPECT_EQ(*e.get<std::string>(F_SENSITIVITY), "Private");
    // An unescaped comma separates categories here, whereas the escaped comma in SUMMARY is part
    // of the text.
    EXPECT_EQ(formatCell(*e.values[F_CATEGORIES]), "Work; Travel");
    // In a parameter, a caret and an apostrophe stand for a double quote, as RFC 6868 has it,
    // since a quoted parameter value can't hold one directly.
    EXPECT_EQ(formatCell(*e.values[F_CONTACT_NAME]), "Ann \"A\" Baker");
    EXPECT_EQ(formatCell(*e.values[F_CONTACT_ADDRESS]), "ann@example.com");
    // The attendee has no X-KQ-ADDRTYPE parameter. The type is left without a value and not
    // guessed from the mailto: address.
    EXPECT_FALSE(e.values[F_CONTACT_TYPE]);
}

TEST(ICalendarTest, WritesTheStartInUtcAndADateAloneAsADate) {
    Entry timed;
    timed.values[F_START_DATE] = DateValueDef{2024, 1, 15};
    timed.values[F_START_TIME] = TimeValueDef{12, 0, 0};
    Entry dayOnly;
    dayOnly.values[F_START_DATE] = DateValueDef{2024, 7, 1};
    const std::string text = written(Format::ICalendar, {timed, dayOnly}, ZoneClock(centralEurope()));
    // 12:00 in January is standard time, one hour ahead of UTC, hence 11:00.
    EXPECT_NE(text.find("DTSTART:20240115T110000Z\r\n"), std::string::npos) << text;
    // A date without a time is not shifted. Taken as local midnight in July, it would become 22:00
    // UTC on 30 June and land on the wrong day.
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20240701\r\n"), std::string::npos) << text;
    // END:VCALENDAR and its CR LF are 15 characters, so this says that nothing follows them.
    EXPECT_EQ(text.rfind("END:VCALENDAR\r\n"), text.size() - 15);
}

struct StartCase {
    DateValueDef date;
    std::optional<TimeValueDef> time;
    // Starts with DTSTART, seven characters, which the test below relies on when it skips them.
    const char* line;
};

// Around the last year libical's own time constructors take, and far beyond it.
TEST(ICalendarTest, WritesTheStartOfEveryYear) {
    // The dates stand on both sides of the change from 3000 to 3001 and at 1601 and 9999. 12:00 on
    // 1 July 2999 still gets the daylight offset and becomes 10:00 UTC. 23:59 on 31 August 4500 is
    // where the clock leaves the time as it is, so it is written unshifted.
    const StartCase cases[] = {
        {{3000, 12, 31}, std::nullopt, "DTSTART;VALUE=DATE:30001231\r\n"},
        {{3001, 1, 1}, std::nullopt, "DTSTART;VALUE=DATE:30010101\r\n"},
        {{9999, 12, 31}, std::nullopt, "DTSTART;VALUE=DATE:99991231\r\n"},
        {{1601, 1, 1}, std::nullopt, "DTSTART;VALUE=DATE:16010101\r\n"},
        {{2999, 7, 1}, TimeValueDef{12, 0, 0}, "DTSTART:29990701T100000Z\r\n"},
        {{4500, 8, 31}, TimeValueDef{23, 59, 0}, "DTSTART:45000831T235900Z\r\n"},
    };
    for (const StartCase& c : cases) {
        Entry e;
        e.values[F_START_DATE] = c.date;
        if (c.time)
            e.values[F_START_TIME] = *c.time;
        const std::string text = written(Format::ICalendar, {e}, ZoneClock(centralEurope()));
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // Adding 7 steps over the name DTSTART and leaves the colon, the time and the line end, so
        // DTSTAMP is expected to hold the same moment. Without a time the rest would be a DATE
        // value, which DTSTAMP can't take.
        if (c.time) {
            EXPECT_NE(text.find(std::string("DTSTAMP") + (c.line + 7)), std::string::npos) << text;
        }
    }
}

struct CategoryCase {
    const char* name;
    const char* category;
    // Given without the line end, which the test adds on both sides.
    const char* line; // as the file holds it, folded
};

void PrintTo(const CategoryCase& c, std::ostream* os) {
    *os << c.name;
}

class ICalendarCategoryTest : public ::testing::TestWithParam<CategoryCase> {};

// Each category is one, whatever it holds: written escaped on a line of its own, read back unchanged,
// beside a plain one on either side.
TEST_P(ICalendarCategoryTest, StaysOneCategory) {
    const CategoryCase& c = GetParam();
    Entry e;
    // With a plain category before and after, a category that is split, or joined to its
    // neighbour, shifts the list and shows up in the comparison.
    e.values[F_CATEGORIES] = std::vector<std::string>{"Before", c.category, "After"};
    e.values[F_START_DATE] = DateValueDef{2024, 5, 6};
    e.values[F_PRIVATE] = false;
    e.values[F_SENSITIVITY] = std::string("Normal");
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    const std::string text = written(Format::ICalendar, {e}, utc);
    // The line ends on both sides make the match cover whole lines. Without them, an unescaped
    // remainder after the expected text would go unnoticed.
    EXPECT_NE(text.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << text;
    Problems problems;
    const auto back = readICalendar(text, utc, problems);
    ASSERT_TRUE(problems.empty()) << problems.list().front().what;
    ASSERT_EQ(back.size(), 1u);
    const auto* categories = back[0].get<std::vector<std::string>>(F_CATEGORIES);
    // get() gives a null pointer for a missing value, so this has to stop the test before the list
    // is dereferenced.
    ASSERT_NE(categories, nullptr) << text;
    EXPECT_EQ(*categories, (std::vector<std::string>{"Before", c.category, "After"})) << text;
    EXPECT_EQ(written(Format::ICalendar, back, utc), text);
}

// Backslashes are doubled, and commas and semicolons get one backslash. For a\,b that makes three
// in a row: two for the backslash and one for the comma. Reading has to go from left to right,
// taking the pair first. A CR LF becomes a single \n.
INSTANTIATE_TEST_SUITE_P(
    Categories, ICalendarCategoryTest,
    ::testing::Values(
        CategoryCase{"Comma", "Smith, John", "CATEGORIES:Smith\\, John"},
        CategoryCase{"Commas", "a,b,c", "CATEGORIES:a\\,b\\,c"},
        CategoryCase{"CommaAtTheEnd", "Later,", "CATEGORIES:Later\\,"},
        CategoryCase{"Backslashes", "C:\\Work\\", "CATEGORIES:C:\\\\Work\\\\"},
        CategoryCase{"BackslashBeforeComma", "a\\,b", "CATEGORIES:a\\\\\\,b"},
        CategoryCase{"Semicolon", "Work;Home", "CATEGORIES:Work\\;Home"},
        CategoryCase{"LineBreak", "two\r\nlines", "CATEGORIES:two\\nlines"},
        // 11 + 63 octets, then a character of three that would cross the 75th: it starts the next line.
        CategoryCase{"FoldedBeforeACharacter",
                     "Sixty-three octets stand before the euro sign of this category:€ 5",
                     "CATEGORIES:Sixty-three octets stand before the euro sign of this category:\r\n"
                     " € 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// RFC 5545 has no way to write a carriage return on its own: the writer refuses the record, naming it
// and the field, instead of dropping the character; one that ends a line break is written.
TEST(ICalendarTest, RefusesACarriageReturnWithoutALineFeed) {
    // The carriage return stands in the middle, at the very end, before another carriage return,
    // in a later piece of a list, and in a name, which is written as a parameter. In the third
    // case the second one belongs to a line break, but the first doesn't.
    const struct {
        Field field;
        FieldData value;
    } cases[] = {
        {F_BODY, std::string("old\rMac text")},
        {F_SUBJECT, std::string("ends in\r")},
        {F_COMPANIES, std::string("\r\r\n")},
        {F_CATEGORIES, std::vector<std::string>{"fine", "not\rfine"}},
        {F_CONTACT_NAME, std::vector<std::string>{"Ann\rBaker"}},
    };
    const ZoneClock utc{TIME_ZONE_INFORMATION{}};
    for (const auto& c : cases) {
        Entry good;
        // The value has to be of the kind the field holds, a list for the two list fields and a
        // text for the others. Its CR LF shows that the same field takes a proper line break.
        good.values[c.field] = c.field == F_CATEGORIES || c.field == F_CONTACT_NAME
                                   ? FieldData(std::vector<std::string>{"a\r\nb"})
                                   : FieldData(std::string("a\r\nb"));
        Entry bad;
        bad.values[c.field] = c.value;
        std::ostringstream out;
        auto writer = makeWriter(Format::ICalendar, out, utc);
        writer->write(good);
        // Measured after the good record, so that the comparison at the end sees just what the
        // refused one added.
        const std::size_t before = out.str().size();
        try {
            writer->write(bad);
            ADD_FAILURE() << FIELDS[c.field].name << " written:\n" << out.str();
        } catch (const std::runtime_error& e) {
            // The good record was the first of this writer, so the refused one counts as record 2.
            EXPECT_NE(std::string(e.what()).find("record 2, " + fieldLabel(c.field)), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("carriage return"), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.str().size(), before) << "part of the refused record was written";
    }
}
#endif

TEST(ProblemsTest, ListsTwentyThenCountsTheRest) {
    Problems problems;
    // 25 problems are five more than are listed: the 20th is still printed, the 21st isn't, and
    // the closing line gives the full number.
    for (std::size_t line = 1; line <= 25; ++line)
        problems.add(line, "column 1", "bad");
    std::ostringstream err;
    problems.print(err, "in.csv");
    const std::string text = err.str();
    EXPECT_NE(text.find("convhost: in.csv:20: column 1: bad\n"), std::string::npos);
    EXPECT_EQ(text.find("in.csv:21:"), std::string::npos);
    EXPECT_NE(text.find("... and 5 more errors\n"), std::string::npos);
    EXPECT_NE(text.find("in.csv has 25 errors; nothing was imported"), std::string::npos);
}

class CodePageTest : public ::testing::Test {
protected:
    // Tests of one binary share a process, so what a test sets through the hooks is undone before
    // the next one starts.
    void TearDown() override { win32test::resetAll(); }
};

TEST_F(CodePageTest, Windows1252RoundTripsItsCharactersAndRefusesOthers) {
    // Stands before the AnsiCodePage is made, so that the object can't have started out with
    // another code page.
    KQ_USE_ANSI_CODE_PAGE(1252);
    const AnsiCodePage cp;
    // Windows-1252 has the euro sign at 80 and the two quotation marks at 84 and 93, in the range
    // where Latin-1 has control characters. A conversion by Latin-1 would fail here.
    EXPECT_EQ(cp.fromUtf8("Café € „quoted“ ÿ"), std::string("Caf\xE9 \x80 \x84quoted\x93 \xFF"));
    EXPECT_EQ(cp.toUtf8("Caf\xE9 \x80 \x84quoted\x93 \xFF"), "Café € „quoted“ ÿ");
    std::string unmapped;
    EXPECT_FALSE(cp.fromUtf8("Tokyo 東京", &unmapped));
    // Holds the first character without a code, whole and not just its first octet, and none of
    // those after it.
    EXPECT_EQ(unmapped, "東");
}

TEST_F(CodePageTest, ADoubleByteCodePageHoldsItsCharacters) {
    KQ_USE_ANSI_CODE_PAGE(932);
    const AnsiCodePage cp;
    const auto ansi = cp.fromUtf8("あい abc");
    ASSERT_TRUE(ansi);
    // Two kana of two bytes each, then a space and three letters of one byte each.
    EXPECT_EQ(ansi->size(), 8u);
    EXPECT_EQ(cp.toUtf8(*ansi), "あい abc");
    EXPECT_FALSE(cp.fromUtf8("é€"));
}

// The module pairs the k-th piece of each contact field: an empty piece keeps its place, first or last.
TEST_F(CodePageTest, AContactWithoutANameKeepsItsPlace) {
    KQ_USE_ANSI_CODE_PAGE(1252);
    const AnsiCodePage cp;
    // The pieces are joined by a bare semicolon. There is one separator fewer than pieces, also
    // when pieces are empty: two empty names give one semicolon, which can still be split into two
    // places.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"", "Bob"}, ";Bob"},
        {{"Ann", ""}, "Ann;"},
        {{"Ann", "", "Carl"}, "Ann;;Carl"},
        {{"", ""}, ";"},
    };
    for (const auto& [names, joined] : cases) {
        Entry entry;
        entry.values[F_CONTACT_NAME] = names;
        Problems problems;
        const auto record = recordOf(entry, cp, problems);
        ASSERT_TRUE(record) << joined;
        // The record numbers its fields from 1, the Field values count from 0.
        const convhost::FieldValue* value = record->find(F_CONTACT_NAME + 1);
        ASSERT_NE(value, nullptr) << joined;
        EXPECT_EQ(value->asText(), std::optional<std::string>(joined));
    }
}

TEST(Utf8Test, FindsTheFirstBrokenByte) {
    // The position is that of the byte that starts the broken sequence, not the byte where it is
    // noticed: in "end" with two of three octets it is 3. C0 80 is an overlong form, and ED A0 80
    // a surrogate, neither allowed in UTF-8. Some literals are split because a hex escape would
    // take the letters after it as further digits.
    const std::pair<std::string, std::size_t> cases[] = {
        {"plain", std::string::npos},
        {"caf\xC3\xA9", std::string::npos},
        {"caf\xE9!", 3},
        {"ok\xC0\x80", 2},
        {"\xED\xA0\x80", 0},
        {"end\xE2\x82", 3},
        {"\xF0\x9F\x98\x80", std::string::npos},
        // Past runs of ASCII, which are skipped a word at a time, on and off the word boundaries.
        {"abcdefgh\xE9", 8},
        {"abcdefg\xE9", 7},
        {"abc\xE2\x82\xAC"
         "defg\xC3",
         10},
        {"abcd\xC3\xA9"
         "efghijkl\x80mn",
         14},
        {"abcdefg\xF0\x9F\x98\x80"
         "ijklmnop",
         std::string::npos},
    };
    for (const auto& [text, at] : cases)
        EXPECT_EQ(invalidUtf8At(text), at) << text;
}

TEST(ZoneClockTest, ShiftsByTheBiasOfTheSeasonAndLeavesTheBoundariesAlone) {
    const ZoneClock clock(centralEurope());
    // Each pair is tested in both directions, so both times have to be unambiguous. Local times
    // from 02:00 to 02:59 don't exist on 31 March, and on 27 October they occur twice; neither
    // could pass here. 00:30 on 1 July shows that the two hours carry back into June.
    struct Case {
        Moment local;
        Moment utc;
    } cases[] = {
        {{{2024, 1, 15}, {12, 0, 0}}, {{2024, 1, 15}, {11, 0, 0}}},
        {{{2024, 7, 1}, {0, 30, 0}}, {{2024, 6, 30}, {22, 30, 0}}},
        {{{2024, 3, 31}, {1, 59, 0}}, {{2024, 3, 31}, {0, 59, 0}}}, // just before daylight time
        {{{2024, 3, 31}, {3, 0, 0}}, {{2024, 3, 31}, {1, 0, 0}}},   // just after
        {{{2024, 10, 27}, {3, 0, 0}}, {{2024, 10, 27}, {2, 0, 0}}}, // standard time again
        {{{1601, 4, 1}, {0, 0, 0}}, {{1601, 4, 1}, {0, 0, 0}}},
        {{{4500, 8, 31}, {23, 59, 0}}, {{4500, 8, 31}, {23, 59, 0}}},
    };
    for (const Case& c : cases) {
        const Moment utc = clock.toUtc(c.local);
        EXPECT_EQ(formatCell(utc.date) + ' ' + formatCell(utc.time),
                  formatCell(c.utc.date) + ' ' + formatCell(c.utc.time))
            << formatCell(c.local.date) << ' ' << formatCell(c.local.time);
        // Starts from the expected UTC time, not from the one just computed, so that two opposite
        // mistakes can't hide each other.
        const Moment back = clock.toLocal(c.utc);
        EXPECT_EQ(formatCell(back.date) + ' ' + formatCell(back.time),
                  formatCell(c.local.date) + ' ' + formatCell(c.local.time));
    }
}

} // namespace
