// The iCalendar reader on its own: entries it leaves out and why, values it reads past the own fields,
// zones by name, and reading one entry at a time.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/Format.h"

#if KQ_WITH_ICALENDAR
#include "formats/ICalendarFraming.h"
#include "formats/ICalendarZones.h"

namespace {

using namespace convhost::cli;

// Feeds small iCalendar texts to the reader and checks the values, warnings and errors that come
// back. calendar() wraps the lines of one journal in a whole calendar; onlyEntry() reads that and
// returns its single entry, leaving the Problems for the test to inspect. Value tests share one
// parameterised body, while zones, encodings and streaming have tests of their own. Errors and
// warnings are separate: problems.empty() holds even when a warning was recorded. The shared clock
// is a zeroed zone, without bias or daylight time, so local times equal UTC.
const ZoneClock UTC{TIME_ZONE_INFORMATION{}};

// The journal is opened here but not closed: the caller's text must end with END:VJOURNAL, and
// each line of it with CR LF.
std::string calendar(const std::string& journal) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VJOURNAL\r\nUID:u1\r\n" + journal +
           "END:VCALENDAR\r\n";
}

Entry onlyEntry(const std::string& journal, Problems& problems) {
    const auto entries = readICalendar(calendar(journal), UTC, problems);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.list().front().what;
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? Entry{} : entries.front();
}

TEST(ICalendarReaderTest, AnEndBeforeTheStartLeavesTheDurationToTheDefault) {
    Problems problems;
    const Entry e =
        onlyEntry("DTSTART:20240101T100000Z\r\nDTEND:20240101T090000Z\r\nEND:VJOURNAL\r\n", problems);
    // 09:00 is 60 minutes before 10:00; the field stays unset rather than holding a negative
    // duration, and the entry is kept.
    EXPECT_FALSE(e.values[F_DURATION]);
    ASSERT_EQ(problems.warnings().size(), 1u);
    EXPECT_NE(problems.warnings()[0].what.find("ends before it starts"), std::string::npos);
}

TEST(ICalendarReaderTest, AnUnknownZoneIsSaidOnceAndReadAsLocalTime) {
    const std::string entry =
        "BEGIN:VJOURNAL\r\nDTSTART;TZID=Mars/Olympus:20240101T100000\r\nEND:VJOURNAL\r\n";
    Problems problems;
    // Both entries name the zone, so a second warning would show that the reader forgot the first.
    const auto entries =
        readICalendar("BEGIN:VCALENDAR\r\n" + entry + entry + "END:VCALENDAR\r\n", UTC, problems);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(formatCell(*entries[1].values[F_START_TIME]), "10:00:00");
    ASSERT_EQ(problems.warnings().size(), 1u);
    EXPECT_EQ(problems.warnings()[0].line, 2u);
    EXPECT_NE(problems.warnings()[0].what.find("\"Mars/Olympus\""), std::string::npos);
}

TEST(ICalendarReaderTest, NamesWhatIsNotKeptUpToAFewNamesThenCountsTheRest) {
    std::string journal = "DTSTART:20240101T100000Z\r\nLOCATION:here\r\nLOCATION:there\r\n";
    // LOCATION counts as one name, whatever its repeats, so Tally::NAMES + 6 names arrive.
    // LOCATION and the first Tally::NAMES - 1 made-up ones are listed, which leaves 6 made-up ones
    // to be counted.
    for (std::size_t i = 0; i < Tally::NAMES + 5; ++i)
        journal += "X-MADE-UP-" + std::to_string(i) + ":x\r\n";
    Problems problems;
    onlyEntry(journal + "END:VJOURNAL\r\n", problems);
    ASSERT_EQ(problems.warnings().size(), 1u);
    const std::string& said = problems.warnings()[0].what;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(said.rfind("not kept, as no field holds them: 2 LOCATION, 1 X-MADE-UP-0, ", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.size() - 18), ", 6 of other names") << said;
}

struct ReadCase {
    const char* name;
    const char* properties;
    Field field;
    const char* cell; // as CSV writes the value
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadValueTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValueTest, MeansWhatTheOtherProgramMeant) {
    const ReadCase& c = GetParam();
    Problems problems;
    const Entry e =
        onlyEntry(std::string("DTSTART:20240101T100000Z\r\n") + c.properties + "END:VJOURNAL\r\n", problems);
    ASSERT_TRUE(e.values[c.field]) << FIELDS[c.field].name;
    EXPECT_EQ(formatCell(*e.values[c.field]), c.cell);
}

// Where two properties compete, the loser would give another cell: DTEND alone would make 120
// minutes, X-KQ-DURATION gives 5. P2D is 2 * 24 * 60 = 2880 minutes. In the zone case 12:00 in
// Berlin in January is 11:00 UTC, 60 minutes after the start.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadValueTest,
    ::testing::Values(
        ReadCase{"UnreadableStampBesideAStart", "DTSTAMP:never\r\n", F_START_TIME, "10:00:00"},
        ReadCase{"ClassOfItsOwnIsPrivate", "CLASS:X-SECRET\r\n", F_PRIVATE, "TRUE"},
        ReadCase{"PublicIsNormal", "CLASS:PUBLIC\r\n", F_SENSITIVITY, "Normal"},
        ReadCase{"OwnSensitivityOutranksTheClass", "CLASS:PRIVATE\r\nX-KQ-SENSITIVITY:Personal\r\n",
                 F_SENSITIVITY, "Personal"},
        ReadCase{"LowPriority", "PRIORITY:7\r\n", F_PRIORITY, "Low"},
        ReadCase{"OwnPriorityOutranksPriority", "X-KQ-PRIORITY:high\r\nPRIORITY:9\r\n", F_PRIORITY, "High"},
        ReadCase{"OwnDurationOutranksDtend", "DTEND:20240101T120000Z\r\nX-KQ-DURATION:5\r\n", F_DURATION,
                 "5"},
        ReadCase{"FirstOfTwoOwnValues", "X-KQ-MILEAGE:12 km\r\nX-KQ-MILEAGE:40 km\r\n", F_MILEAGE, "12 km"},
        ReadCase{"DurationOfDays", "DURATION:P2D\r\n", F_DURATION, "2880"},
        ReadCase{"EscapedCommaInACategory", "CATEGORIES:a\\,b,c\r\n", F_CATEGORIES, "a,b; c"},
        ReadCase{"OrganizerFirst",
                 "ATTENDEE;CN=Ann:mailto:ann@x.example\r\nORGANIZER;CN=Bo:MAILTO:bo@x.example\r\n",
                 F_CONTACT_NAME, "Bo; Ann"},
        ReadCase{"ZonePathBeforeATzdataName",
                 "DTEND;TZID=/mozilla.org/20050126_1/Europe/Berlin:20240101T120000\r\n", F_DURATION, "60"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ICalendarZonesTest, FindsTzdataAndWindowsNamesButNoOthers) {
    EXPECT_STREQ(tzdataOfWindowsZone("W. Europe Standard Time"), "Europe/Berlin");
    EXPECT_EQ(tzdataOfWindowsZone("Mars Standard Time"), nullptr);
    Zones zones;
    EXPECT_NE(zones.find("Europe/Berlin"), nullptr);
    EXPECT_EQ(zones.find("Tokyo Standard Time"), zones.find("Asia/Tokyo"));
    EXPECT_EQ(zones.find("Mars/Olympus"), nullptr);
    EXPECT_EQ(zones.find(""), nullptr);
}

// Without a name, text that is not UTF-8 is Windows-1252; a name the user gives, or UTF-16's byte order
// mark, says otherwise.
TEST(ICalendarReaderTest, ReadsTheEncodingNamedOrToldElseUtf8OrWindows1252) {
    // Octet 0xA4 is the currency sign (C2 A4 in UTF-8) in Windows-1252 but the euro sign (E2 82
    // AC) in ISO-8859-15, so the subject shows which decoding was used.
    const std::string latin9 = calendar("DTSTART:20240101T100000Z\r\nSUMMARY:5 \xA4\r\nEND:VJOURNAL\r\n");
    // UTF-16LE with its mark: each ASCII character and a zero byte, and the euro sign's 0x20AC for '~'.
    std::string utf16 = "\xFF\xFE";
    // The tilde occurs only in the summary. Little-endian puts the low octet first, so U+20AC
    // becomes AC 20.
    for (const char c : calendar("DTSTART:20240101T100000Z\r\nSUMMARY:~\r\nEND:VJOURNAL\r\n"))
        utf16 += c == '~' ? std::string("\xAC\x20") : std::string{c, '\0'};
    struct {
        const std::string& text;
        std::optional<std::string> encoding;
        const char* subject;
        // Only the guessed Windows-1252 draws a warning; a named encoding or a byte order mark
        // leaves nothing to guess.
        std::size_t warnings;
    } const cases[] = {
        {latin9, std::nullopt, "5 \xC2\xA4", 1},
        {latin9, "iso-8859-15", "5 \xE2\x82\xAC", 0},
        {utf16, std::nullopt, "\xE2\x82\xAC", 0},
    };
    for (const auto& c : cases) {
        ReadOptions options;
        options.decoding.encoding = c.encoding;
        Problems problems;
        const auto entries = readRecords(Format::ICalendar, c.text, UTC, problems, options);
        ASSERT_TRUE(problems.empty()) << problems.list().front().what;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(*entries[0].get<std::string>(F_SUBJECT), c.subject);
        EXPECT_EQ(problems.warnings().size(), c.warnings);
    }
}

// A journal of many entries hands out its first one having read little more than it.
TEST(ICalendarReaderTest, ReadsOneEntryAtATime) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
    for (int i = 0; i < 2000; ++i)
        text +=
            "BEGIN:VJOURNAL\r\nUID:" + std::to_string(i) + "\r\nDTSTART:20240101T100000Z\r\nEND:VJOURNAL\r\n";
    text += "END:VCALENDAR\r\n";
    std::istringstream in(text);
    Problems problems;
    const auto reader = makeReader(Format::ICalendar, in, ReadOptions{}, UTC, problems);
    ASSERT_TRUE(reader->next());
    // The text is about 131,000 octets, so the first entry must come after fewer than about 1,300,
    // some twenty entries. A stream that has hit its end gives -1, which the cast turns into a
    // huge number, so that fails too.
    EXPECT_LT(static_cast<std::size_t>(in.tellg()), text.size() / 100);
    std::size_t count = 1;
    while (reader->next())
        ++count;
    EXPECT_EQ(count, 2000u);
    EXPECT_TRUE(problems.empty());
}

} // namespace
#endif
