// iCalendar files as other programs write them, imported through convhost into the default store (in
// memory), and what convhost writes read by libical as a strict reader would.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include <win32_testing.h>

#include "Cli.h"
#include "CodePage.h"
#include "CommandOutcome.h"
#include "StandInSettings.h"

namespace {

using apptest::lines;
using apptest::Outcome;

// Runs the command in this process with input as its standard input. The result holds the exit
// code and what went to the two output streams.
Outcome convhost(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    // Inside this function of the same name, convhost:: still means the namespace, because the
    // lookup of a name before :: passes over functions.
    return apptest::outcomeOf(
        [&](auto& out, auto& err) { return convhost::cli::run(args, in, out, err, false); });
}

// Most of these programs end lines with CR LF.
std::string crlf(std::string_view text) {
    // The text handed in must have bare line feeds: a CR LF already in it would come out with two
    // carriage returns.
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// One hour ahead of UTC in winter and two in summer, on which the start times expected in this
// file rest: 13:00 UTC on 6 May is 15:00, 08:00 UTC on 1 February is 09:00.
constexpr const char* ZONE = "Europe/Berlin";

Outcome importIcs(const std::string& text) {
    // The final dash makes convhost read standard input, which its messages then call "stdin".
    return convhost({"import", "--format", "ics", "--tz", ZONE, "-"}, text);
}

std::vector<std::string> exported(const char* format) {
    const Outcome r = convhost({"export", "--format", format, "--tz", ZONE, "-q"});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't stand in a
    // function that returns one.
    EXPECT_EQ(r.code, 0) << r.err;
    return lines(r.out);
}

class ICalendarImportTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::freshStandIns(); }
    void TearDown() override { apptest::putSettingsBack(); } // --tz sets TZ for the process
};

struct IcsCase {
    const char* name;
    std::string text;
    // 0 when the records went in with nothing lost. 1 covers two outcomes: records that went in
    // without some values, and files from which nothing was imported. The records below tell the
    // two apart.
    int code;
    // These hold more than the file says. Without an end or a duration an entry gets 30 minutes,
    // without CLASS it is not private and of Normal sensitivity, and without PRIORITY it has
    // Normal priority.
    std::vector<std::string> records; // the journal's JSON Lines export afterwards
    // Further output does not fail the case, so an empty list leaves stderr unchecked.
    std::vector<std::string> said;    // each somewhere in what convhost printed on stderr
};

// Gives failures a readable name in place of the struct's contents, which include the whole
// calendar text.
void PrintTo(const IcsCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes WithParamInterface and not TestWithParam, since the fixture is already a Test and a second
// Test base would make its members ambiguous.
class IcsFileTest : public ICalendarImportTest, public ::testing::WithParamInterface<IcsCase> {};

TEST_P(IcsFileTest, ImportsEveryJournalEntryOrNamesIt) {
    const IcsCase& c = GetParam();
    const Outcome r = importIcs(c.text);
    // Not fatal, so after a wrong exit code the messages and the records are still compared, which
    // mostly explains it.
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.said)
        EXPECT_NE(r.err.find(s), std::string::npos) << "wanted: " << s << "\nsaid:\n" << r.err;
    // The export runs after a refused file as well. The list expected is then empty, which proves
    // that a file with one bad entry left none of its good ones behind. Otherwise the lines must
    // match in number, order and text.
    const std::vector<std::string> records = exported("jsonl");
    EXPECT_EQ(records, c.records);
}

// Durations are rounded up to whole minutes: PT1H29M10S gives 90, and 19:30:00 to 20:14:30 gives
// 45. A start goes from its own zone through UTC to ZONE: 12:00 two hours ahead of UTC in January
// is 10:00 UTC, so 11:00; 10:00 Eastern Standard Time is 15:00 UTC, so 16:00. With a TZID that
// names no zone, the time is kept as written. Folds are undone on the octets before they are
// decoded, as one stands between the two octets of an é.
const IcsCase CASES[] = {
    {"DesktopMemoList",
     crlf("\xEF\xBB\xBF"
          "BEGIN:VCALENDAR\n"
          "CALSCALE:GREGORIAN\n"
          "PRODID:-//Desktop Suite//Memos 3.46//EN\n"
          "VERSION:2.0\n"
          "X-EVOLUTION-DATA-REVISION:2024-03-01T10:00:00.123456Z(3)\n"
          "BEGIN:VJOURNAL\n"
          "UID:20240301T100000Z-1234-1000-1-0@laptop\n"
          "DTSTAMP:20240301T100000Z\n"
          "DTSTART;VALUE=DATE:20240301\n"
          "SUMMARY:Shopping list\n"
          "DESCRIPTION:Milk\\nBread\\, the dark one\n"
          "CLASS:PUBLIC\n"
          "CREATED:20240301T100005Z\n"
          "LAST-MODIFIED:20240301T100005Z\n"
          "X-EVOLUTION-CALDAV-ETAG;X-EVOLUTION-PARAM=\"a;b\":\"abc\"\n"
          "END:VJOURNAL\n"
          "BEGIN:VJOURNAL\n"
          "UID:20240302T080000Z-1234-1000-1-1@laptop\n"
          "DTSTAMP:20240302T080000Z\n"
          "DTSTART;VALUE=DATE:20240302\n"
          "SUMMARY:Private thoughts\n"
          "CLASS:PRIVATE\n"
          "CATEGORIES:Personal,Ideas\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     1, // in, without the values no field holds
     {"{\"Body\":\"Milk\\r\\nBread, the dark one\",\"Duration\":30,\"Private\":false,\"Start "
      "Date\":\"2024-03-01\",\"Start Time\":\"00:00:00\",\"Subject\":\"Shopping "
      "list\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}",
      "{\"Categories\":[\"Personal\",\"Ideas\"],\"Duration\":30,\"Private\":true,\"Start "
      "Date\":\"2024-03-02\",\"Start Time\":\"00:00:00\",\"Subject\":\"Private "
      "thoughts\",\"Sensitivity\":\"Private\",\"Priority\":\"Normal\"}"},
     {"warning: ignored: 1 X-EVOLUTION-DATA-REVISION",
      "warning: not kept, as no field holds them: 1 X-EVOLUTION-CALDAV-ETAG"}},
    {"OrganizerUtilityJournal",
     "BEGIN:VCALENDAR\n"
     "PRODID:-//K Desktop Environment//NONSGML Organizer 5.24//EN\n"
     "VERSION:2.0\n"
     "X-KDE-ICAL-IMPLEMENTATION-VERSION:1.0\n"
     "BEGIN:VJOURNAL\n"
     "DTSTAMP:20240405T091500Z\n"
     "CREATED:20240405T091200Z\n"
     "UID:7b1c9f0e-2d4a-4e55-9a0c-0f6a2b1d3e77\n"
     "LAST-MODIFIED:20240405T091500Z\n"
     "SUMMARY:Stand-up notes\n"
     "DESCRIPTION:Ana: release branch cut\\nBen: fixing the importer\n"
     "X-KDE-journal-richtext;VALUE=BOOLEAN:FALSE\n"
     "CATEGORIES:Work\n"
     "DTSTART;TZID=Europe/Berlin:20240405T091500\n"
     "END:VJOURNAL\n"
     "END:VCALENDAR\n",
     1, // in, without the values no field holds
     {"{\"Body\":\"Ana: release branch cut\\r\\nBen: fixing the "
      "importer\",\"Categories\":[\"Work\"],\"Duration\":30,\"Private\":false,\"Start "
      "Date\":\"2024-04-05\",\"Start Time\":\"09:15:00\",\"Subject\":\"Stand-up "
      "notes\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"ignored: 1 X-KDE-ICAL-IMPLEMENTATION-VERSION",
      "not kept, as no field holds them: 1 X-KDE-JOURNAL-RICHTEXT"}},
    {"InvitationWithDelegates",
     crlf("BEGIN:VCALENDAR\n"
          "PRODID:-//Groupware Server//iTIP 2.1//EN\n"
          "VERSION:2.0\n"
          "METHOD:REQUEST\n"
          "BEGIN:VJOURNAL\n"
          "UID:minutes-2024-05-06@groupware.example\n"
          "DTSTAMP:20240506T120000Z\n"
          "SEQUENCE:0\n"
          "ORGANIZER;CN=\"Doe, Jane\":MAILTO:Jane.Doe@example.org\n"
          "ATTENDEE;CN=\"Doe, Jane\";ROLE=CHAIR;PARTSTAT=ACCEPTED;X-KQ-ADDRTYPE=SMTP:mailto:jane.doe@examp\n"
          " le.org\n"
          "ATTENDEE;CN=\"Smith, John\";ROLE=REQ-PARTICIPANT;DELEGATED-TO=\"mailto:kim@exa\n"
          " mple.org\";PARTSTAT=DELEGATED:mailto:john.smith@example.org\n"
          "ATTENDEE;ROLE=REQ-PARTICIPANT;DELEGATED-FROM=\"mailto:john.smith@example.org\n"
          " \";RSVP=TRUE:MAILTO:kim@example.org\n"
          "ATTENDEE;CN=Lee Park:invalid:nomail\n"
          "DTSTART:20240506T130000Z\n"
          "SUMMARY:Minutes of the planning meeting\n"
          "DESCRIPTION:Decisions are in the shared folder.\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     0,
     {"{\"Body\":\"Decisions are in the shared folder.\",\"Duration\":30,\"Private\":false,\"Start "
      "Date\":\"2024-05-06\",\"Start Time\":\"15:00:00\",\"Subject\":\"Minutes of the planning "
      "meeting\",\"Contact "
      "(Address)\":[\"Jane.Doe@example.org\",\"john.smith@example.org\",\"kim@example.org\"],\"Contact "
      "(Address Type)\":[\"SMTP\"],\"Contact (Name)\":[\"Doe, Jane\",\"Smith, John\",\"Lee "
      "Park\"],\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"warning: ignored: 1 METHOD"}},
    {"ZoneWithOnlyADaylightPart",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Small Server//EN\n"
          "BEGIN:VTIMEZONE\n"
          "TZID:Custom Summer\n"
          "BEGIN:DAYLIGHT\n"
          "TZOFFSETFROM:+0100\n"
          "TZOFFSETTO:+0200\n"
          "DTSTART:19700329T020000\n"
          "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n"
          "TZNAME:CEST\n"
          "END:DAYLIGHT\n"
          "END:VTIMEZONE\n"
          "BEGIN:VJOURNAL\n"
          "UID:summer-1\n"
          "DTSTAMP:20240110T100000Z\n"
          "DTSTART;TZID=Custom Summer:20240110T120000\n"
          "SUMMARY:Two hours ahead all year\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     0,
     {"{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-01-10\",\"Start "
      "Time\":\"11:00:00\",\"Subject\":\"Two hours ahead all "
      "year\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {}},
    {"JournalAppWithMostProperties",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Pocket Journal//2.3//EN\n"
          "BEGIN:VJOURNAL\n"
          "UID:entry-42@journal.example\n"
          "DTSTAMP:20240610T074500Z\n"
          "CREATED:20240609T201000Z\n"
          "LAST-MODIFIED:20240610T074500Z\n"
          "SEQUENCE:3\n"
          "DTSTART:20240609T193000Z\n"
          "DTEND:20240609T201430Z\n"
          "SUMMARY:Evening walk\n"
          "DESCRIPTION:Went along the river.\n"
          "DESCRIPTION:Saw two herons\\; one flew off.\n"
          "CATEGORIES:Outdoors,Birds\\, waders\n"
          "CLASS:CONFIDENTIAL\n"
          "PRIORITY:2\n"
          "LOCATION:Riverside path\n"
          "GEO:52.52;13.40\n"
          "URL:https://journal.example/entries/42\n"
          "COMMENT:Synced from phone\n"
          "STATUS:FINAL\n"
          "RELATED-TO:entry-41@journal.example\n"
          "ATTACH;FMTTYPE=image/jpeg:https://journal.example/photos/42.jpg\n"
          "RRULE:FREQ=WEEKLY;COUNT=2\n"
          "X-JOURNAL-MOOD;X-SCALE=5:4\n"
          "BEGIN:VALARM\n"
          "ACTION:DISPLAY\n"
          "TRIGGER:-PT15M\n"
          "DESCRIPTION:Reminder\n"
          "END:VALARM\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     1, // in, without the values no field holds
     {"{\"Body\":\"Went along the river.\\r\\n\\r\\nSaw two herons; one flew "
      "off.\",\"Categories\":[\"Outdoors\",\"Birds, waders\"],\"Duration\":45,\"Private\":false,\"Start "
      "Date\":\"2024-06-09\",\"Start Time\":\"21:30:00\",\"Subject\":\"Evening "
      "walk\",\"Sensitivity\":\"Confidential\",\"Priority\":\"High\"}"},
     {"warning: ignored: 1 VALARM",
      "warning: not kept, as no field holds them: 1 LOCATION, 1 GEO, 1 URL, 1 COMMENT, 1 STATUS, 1 "
      "RELATED-TO, 1 ATTACH, 1 RRULE, 1 X-JOURNAL-MOOD"}},
    {"FoldedWithLineFeedsAlone",
     "BEGIN:VCALENDAR\n"
     "VERSION:2.0\n"
     "PRODID:-//Phone Notes//EN\n"
     "BEGIN:VJOURNAL\n"
     "UID:lf-1\n"
     "DTSTAMP:20240701T060000Z\n"
     "DTSTART:20240701T060000Z\n"
     "SUMMARY:A summary folded in th\n"
     " e middle of a word\n"
     "DESCRIPTION:Caf\xC3\n"
     " \xA9 au lait, folded inside a character\n"
     "\t and after a tab\n"
     "END:VJOURNAL\n"
     "END:VCALENDAR\n",
     0,
     {"{\"Body\":\"Café au lait, folded inside a character and after a "
      "tab\",\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-07-01\",\"Start "
      "Time\":\"08:00:00\",\"Subject\":\"A summary folded in the middle of a "
      "word\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {}},
    {"Latin1Text",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Old Organizer//DE\n"
          "BEGIN:VJOURNAL\n"
          "UID:latin-1\n"
          "DTSTAMP:20240201T080000Z\n"
          "DTSTART:20240201T080000Z\n"
          "SUMMARY:Gr\xFC\xDF"
          "e aus M\xFCnchen\n"
          "DESCRIPTION:Preis: 5 \x80\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     0,
     {"{\"Body\":\"Preis: 5 €\",\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-02-01\",\"Start "
      "Time\":\"09:00:00\",\"Subject\":\"Grüße aus "
      "München\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"stdin:8: warning: not UTF-8: read as Windows-1252"}},
    {"WindowsZoneNames",
     crlf("BEGIN:VCALENDAR\n"
          "PRODID:-//Mail Suite//Calendar 16.0//EN\n"
          "VERSION:2.0\n"
          "X-WR-CALNAME:Journal\n"
          "BEGIN:VJOURNAL\n"
          "UID:040000008200E00074C5B7101A82E00800000000\n"
          "DTSTAMP:20240115T090000Z\n"
          "DTSTART;TZID=\"W. Europe Standard Time\":20240115T100000\n"
          "DURATION:PT1H29M10S\n"
          "SUMMARY;LANGUAGE=en-us:Phone call with the tax office\n"
          "X-MAILSUITE-BUSYSTATUS:BUSY\n"
          "END:VJOURNAL\n"
          "BEGIN:VJOURNAL\n"
          "UID:040000008200E00074C5B7101A82E00800000001\n"
          "DTSTAMP:20240115T090000Z\n"
          "DTSTART;TZID=Eastern Standard Time:20240115T100000\n"
          "SUMMARY:Call to New York\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     1, // in, without the values no field holds
     {"{\"Duration\":90,\"Private\":false,\"Start Date\":\"2024-01-15\",\"Start "
      "Time\":\"10:00:00\",\"Subject\":\"Phone call with the tax "
      "office\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}",
      "{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-01-15\",\"Start "
      "Time\":\"16:00:00\",\"Subject\":\"Call to New "
      "York\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"ignored: 1 X-WR-CALNAME", "not kept, as no field holds them: 1 X-MAILSUITE-BUSYSTATUS"}},
    {"EntriesWithoutDtstart",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Notes Server//EN\n"
          "BEGIN:VJOURNAL\n"
          "UID:stamp-only\n"
          "DTSTAMP:20240320T101500Z\n"
          "SUMMARY:From the stamp\n"
          "END:VJOURNAL\n"
          "BEGIN:VJOURNAL\n"
          "CREATED:20240321T111500Z\n"
          "SUMMARY:From the creation\n"
          "END:VJOURNAL\n"
          "BEGIN:VJOURNAL\n"
          "UID:modified-only\n"
          "LAST-MODIFIED:20240322T121500Z\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     0,
     {"{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-03-20\",\"Start "
      "Time\":\"11:15:00\",\"Subject\":\"From the "
      "stamp\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}",
      "{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-03-21\",\"Start "
      "Time\":\"12:15:00\",\"Subject\":\"From the "
      "creation\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}",
      "{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-03-22\",\"Start "
      "Time\":\"13:15:00\",\"Subject\":\"\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"stdin:4: warning: UID stamp-only: no DTSTART: the start is its DTSTAMP",
      "stdin:9: warning: SUMMARY \"From the creation\": no DTSTART: the start is its CREATED",
      "stdin:13: warning: UID modified-only: no DTSTART: the start is its LAST-MODIFIED"}},
    {"AnEntryWithNoStartAtAll",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Notes Server//EN\n"
          "BEGIN:VJOURNAL\n"
          "UID:fine\n"
          "DTSTART:20240320T101500Z\n"
          "END:VJOURNAL\n"
          "BEGIN:VJOURNAL\n"
          "SUMMARY:Undated thought\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     1,
     {},
     {"stdin:8: SUMMARY \"Undated thought\", DTSTART: no DTSTART, and no DTSTAMP, CREATED or LAST-MODIFIED",
      "nothing was imported"}},
    {"NoJournalAtAll",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Calendar Server//EN\n"
          "METHOD:PUBLISH\n"
          "BEGIN:VEVENT\n"
          "UID:e1\n"
          "DTSTAMP:20240101T000000Z\n"
          "DTSTART:20240101T090000Z\n"
          "BEGIN:VALARM\n"
          "TRIGGER:-PT5M\n"
          "ACTION:DISPLAY\n"
          "END:VALARM\n"
          "END:VEVENT\n"
          "BEGIN:VTODO\n"
          "UID:t1\n"
          "DTSTAMP:20240101T000000Z\n"
          "END:VTODO\n"
          "BEGIN:VFREEBUSY\n"
          "UID:f1\n"
          "DTSTAMP:20240101T000000Z\n"
          "END:VFREEBUSY\n"
          "END:VCALENDAR\n"),
     1,
     {},
     {"stdin:1: no VJOURNAL in it, only 1 METHOD, 1 VEVENT, 1 VTODO, 1 VFREEBUSY"}},
    {"NotACalendar", "Subject,Body\r\nHello,World\r\n", 1, {}, {"no iCalendar data"}},
    {"OddThingsBesideTheJournal",
     crlf("BEGIN:VCALENDAR\n"
          "VERSION:2.0\n"
          "PRODID:-//Test Suite//Odd Things//EN\n"
          "BEGIN:X-VENDOR-SETTINGS\n"
          "X-A:1\n"
          "END:X-VENDOR-SETTINGS\n"
          "BEGIN:VEVENT\n"
          "UID:e1\n"
          "DTSTAMP:20240101T000000Z\n"
          "END:VEVENT\n"
          "BEGIN:VJOURNAL\n"
          "UID:odd-1\n"
          "DTSTAMP:20240301T000000Z\n"
          "DTSTART;TZID=Mars/Olympus:20240301T120000\n"
          "SUMMARY:Unknown zone\n"
          "FOO-BAR:a property libical does not know\n"
          "X-SOME-FLAG;X-PARAM=\"a,b\";X-OTHER=c:yes\n"
          "END:VJOURNAL\n"
          "END:VCALENDAR\n"),
     1, // in, without the values no field holds
     {"{\"Duration\":30,\"Private\":false,\"Start Date\":\"2024-03-01\",\"Start "
      "Time\":\"12:00:00\",\"Subject\":\"Unknown zone\",\"Sensitivity\":\"Normal\",\"Priority\":\"Normal\"}"},
     {"stdin:11: warning: UID odd-1: TZID \"Mars/Olympus\" names no zone",
      "ignored: 1 X-VENDOR-SETTINGS, 1 VEVENT", "not kept, as no field holds them: 1 FOO-BAR, 1 X-SOME-FLAG",
      "stdin: the records are in without the values no field holds"}},
};

// ValuesIn reads CASES while the program's globals are being set up. Those of one source file are
// set up from top to bottom, so the array has to stand above this line. The case names become test
// names and must be unique, of letters and digits.
INSTANTIATE_TEST_SUITE_P(OtherPrograms, IcsFileTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Each attendee is one recipient with its own name and address; the organizer, an attendee as well, once.
TEST_F(ICalendarImportTest, AttendeesKeepTheirOwnNames) {
    // Found by its name, so a case renamed in CASES has to be renamed here too. The string_view
    // makes this a comparison of characters, where two plain pointers would be compared as
    // addresses.
    const IcsCase& invitation = *std::find_if(std::begin(CASES), std::end(CASES), [](const IcsCase& c) {
        return std::string_view(c.name) == "InvitationWithDelegates";
    });
    ASSERT_EQ(importIcs(invitation.text).code, 0);
    // Looks into the store and not at an export. The JSON lists leave out what a recipient lacks:
    // four recipients give three names and three addresses, and the third name there belongs to
    // another recipient than the third address.
    const std::vector<kqmapi::admin::MessageData> messages =
        kqmapi::admin::defaultStore().folder("Journal").messages();
    ASSERT_EQ(messages.size(), 1u);
    std::vector<std::string> contacts;
    for (const kqmapi::admin::Recipient& r : messages[0].recipients) {
        // New for each recipient, so that a missing property leaves its text empty instead of
        // keeping the one before.
        std::string name, address;
        for (const kqmapi::admin::Prop& p : r) {
            // The properties are searched by tag, as their order within the recipient isn't relied
            // on.
            if (p.tag == PR_DISPLAY_NAME)
                name = std::get<std::string>(p.value);
            if (p.tag == PR_EMAIL_ADDRESS)
                address = std::get<std::string>(p.value);
        }
        contacts.push_back(name + " <" + address + ">");
    }
    // Four recipients from one organizer and four attendees. The organizer and the first attendee
    // have addresses that differ only in case and count as one, with the organizer's spelling
    // kept. The third has no CN and so no name; the last has an address that isn't a mailto: one
    // and so gets none.
    EXPECT_EQ(contacts, (std::vector<std::string>{"Doe, Jane <Jane.Doe@example.org>",
                                                  "Smith, John <john.smith@example.org>",
                                                  " <kim@example.org>", "Lee Park <>"}));
}

// Every file above whose records go in, imported together into one journal.
void importAll() {
    // The store isn't reset between the files, so each import adds to what is there.
    for (const IcsCase& c : CASES) {
        // Cases without records are files convhost refuses, which would add nothing.
        if (!c.records.empty()) {
            // Compared with the case's own code, since 1 also stands for records that went in
            // without some values. ASSERT here leaves importAll only; the calling test goes on.
            ASSERT_EQ(importIcs(c.text).code, c.code) << c.name;
        }
    }
}

// What libical's parser makes of a whole text, with every component's errors and the restriction check.
struct Strict {
    // Also false when the text gives no component at all.
    bool restrictionsMet;
    // The texts of the X-LIC-ERROR properties, which libical's parser puts in place of what it
    // could not read.
    std::vector<std::string> errors;
};

Strict strictlyRead(const std::string& text) {
    // The caller owns the component tree, which is freed at the end of this function.
    icalcomponent* root = icalparser_parse_string(text.c_str());
    // The null test comes first, so the check is never called without a component.
    Strict s{root != nullptr && icalrestriction_check(root) != 0, {}};
    // Starts with the root itself, then takes the components directly below it. The root is not
    // its own child, so the step away from it asks for the first child, and each later step for
    // the next one.
    for (icalcomponent* c = root; c != nullptr;
         c = c == root ? icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT)
                       : icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
            s.errors.push_back(icalproperty_get_xlicerror(p));
    // Comes after the loop, because the error texts belong to the tree. By now they have been
    // copied into strings.
    icalcomponent_free(root);
    return s;
}

// Folded at 75 octets, never inside a character: each physical line is sound UTF-8 of its own.
void expectFoldedSoundly(const std::string& text) {
    // lines() splits at the line feed and leaves the carriage return, so 75 octets make 76 here. A
    // fold inside a euro sign would leave E2 82 at the end of one line and AC at the start of the
    // next, and both lines would fail the UTF-8 check.
    for (const std::string& line : lines(text)) {
        EXPECT_LE(line.size(), 76u) << line; // with its CR
        EXPECT_EQ(convhost::cli::invalidUtf8At(line), std::string_view::npos) << line;
    }
}

TEST_F(ICalendarImportTest, OurExportPassesLibicalsRestrictionCheck) {
    importAll();
    const Outcome r = convhost({"export", "--format", "ics", "--tz", ZONE, "-q"});
    // Fatal, because the checks below would say nothing about an export that failed.
    ASSERT_EQ(r.code, 0) << r.err;
    const Strict s = strictlyRead(r.out);
    EXPECT_TRUE(s.restrictionsMet);
    // Compared with an empty list rather than tested for being empty, so that a failure prints
    // libical's messages.
    EXPECT_EQ(s.errors, std::vector<std::string>{}) << r.out;
    EXPECT_NE(r.out.find("\r\nVERSION:2.0\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nPRODID:"), std::string::npos);
    // The JSON Lines export shows this entry with a start time of 00:00:00, yet here it has to
    // come out as a date alone, as it was in the file it came from.
    EXPECT_NE(r.out.find("\r\nDTSTART;VALUE=DATE:20240301\r\n"), std::string::npos) << "an all-day entry";
    expectFoldedSoundly(r.out);
    // The check finds what it is there for: a journal with a second DTSTAMP.
    std::string broken = r.out;
    // The first DTSTAMP line is copied, up to and including its line feed, and put in front of
    // itself. The text stays well-formed line by line, and just the number of DTSTAMPs in that
    // journal is wrong, one more than the restrictions allow.
    const std::size_t stamp = broken.find("DTSTAMP:");
    broken.insert(stamp, broken.substr(stamp, broken.find('\n', stamp) + 1 - stamp));
    EXPECT_FALSE(strictlyRead(broken).restrictionsMet);
}

// Texts that need escaping in the X- fields, and long ones of characters of several octets, in a record made
// by CSV, come back from our own file.
TEST_F(ICalendarImportTest, EscapedTextsInOurOwnFieldsComeBack) {
    std::string wide; // characters of two and three octets, long enough to be folded many times
    // 40 times five octets make 200, well over the 75 of one line. Since the characters are of
    // different lengths, the folds fall at different places within them.
    for (int i = 0; i < 40; ++i)
        wide += "ä€";
    // The long text goes in twice, as the body and as the contact's name, so folding is tested in
    // a property's value and in a parameter. The company text has a comma, a semicolon and a
    // backslash, and the billing text a line break, which is why both are quoted.
    const std::string csv =
        "Subject,Start Date,Start Time,Companies,Billing Information,Mileage,Private,Body,"
        "Contact (Name),Contact (Address)\r\n"
        "Escapes,2024-02-03,10:00:00,\"A, B; C\\D\",\"line one\r\nline two\",12 km,FALSE," +
        wide + ',' + wide + ",a@example.org\r\n";
    ASSERT_EQ(convhost({"import", "--format", "csv", "--tz", ZONE, "-"}, csv).code, 0);
    // Taken from the store and not from the CSV, so the values an import fills in by itself are on
    // both sides of the comparison.
    const std::vector<std::string> before = exported("jsonl");
    const Outcome ics = convhost({"export", "--format", "ics", "--tz", ZONE, "-q"});
    // The comma, the semicolon and the backslash each get one backslash in front: A, B; C\D
    // becomes A\, B\; C\\D.
    EXPECT_NE(ics.out.find("X-KQ-COMPANIES;VALUE=TEXT:A\\, B\\; C\\\\D\r\n"), std::string::npos) << ics.out;
    // The CR LF within the value becomes one \n. The real line end after it shows that the value
    // stops there.
    EXPECT_NE(ics.out.find("X-KQ-BILLING;VALUE=TEXT:line one\\nline two\r\n"), std::string::npos) << ics.out;
    expectFoldedSoundly(ics.out);
    // Empties the store. Without this the second import would stand beside the first, and the
    // export would have two records.
    kqmapi::admin::reset();
    ASSERT_EQ(importIcs(ics.out).code, 0);
    EXPECT_EQ(exported("jsonl"), before);
}

// A contact's name and type come back whatever carets and line breaks they hold: written as RFC 6868 has
// them (a Windows line break one ^n), undone once, a ^n a Windows line break again.
TEST_F(ICalendarImportTest, ContactsParametersComeBack) {
    struct Case {
        // A piece of a JSON object without its braces, put in after other keys.
        const char* contacts; // the record's contact keys, as JSON
        const char* written;  // what the file must hold
    };
    // The first name holds a real caret followed by the letter n. Its caret is doubled in the
    // file, giving A^^nB, and undoing it takes the pair first and leaves the n alone; undone a
    // second time, the ^n would turn into a line break. The second case holds real line breaks,
    // one of the names starting with two.
    const Case cases[] = {
        {"\"Contact (Name)\":[\"A^nB\",\"^^ and ^' and ^\",\"Ann \\\"Q\\\" ^\"],"
         "\"Contact (Address)\":[\"a@example.org\",\"b@example.org\",\"c@example.org\"],"
         "\"Contact (Address Type)\":[\"SMTP^n\",\"^\",\"X^^\"]",
         "CN=A^^nB;X-KQ-ADDRTYPE=SMTP^^n:"},
        {"\"Contact (Name)\":[\"Ann\\r\\nBaker\",\"\\r\\n\\r\\nTwo\"],"
         "\"Contact (Address)\":[\"a@example.org\",\"b@example.org\"],"
         "\"Contact (Address Type)\":[\"SMTP\\r\\nX\",\"EX\"]",
         "ATTENDEE;CN=Ann^nBaker;X-KQ-ADDRTYPE=SMTP^nX:mailto:a@example.org\r\n"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty store, or the second would also export the record of the first.
        kqmapi::admin::reset();
        const std::string jsonl =
            "{\"Subject\":\"Contacts\",\"Start Date\":\"2024-02-03\",\"Start Time\":\"10:00:00\","
            "\"Private\":false," +
            std::string(c.contacts) + "}\n";
        // The records come in through JSON Lines, where carets have no meaning of their own and
        // line breaks have an escape, so the store holds just the characters meant.
        ASSERT_EQ(convhost({"import", "--format", "jsonl", "--tz", ZONE, "-"}, jsonl).code, 0) << c.contacts;
        const std::vector<std::string> before = exported("jsonl");
        const Outcome ics = convhost({"export", "--format", "ics", "--tz", ZONE, "-q"});
        ASSERT_EQ(ics.code, 0) << ics.err;
        // Checks the file itself. A writer and a reader that both left out the carets would agree
        // with each other and still pass the comparison below.
        EXPECT_NE(ics.out.find(c.written), std::string::npos) << ics.out;
        // Leaves the exported file as the one source for what is compared next.
        kqmapi::admin::reset();
        ASSERT_EQ(importIcs(ics.out).code, 0);
        EXPECT_EQ(exported("jsonl"), before);
    }
}

TEST_F(ICalendarImportTest, OurExportOfOtherProgramsFilesImportsUnchanged) {
    importAll();
    // Several of the files lost values on the way in. This is the state after that loss, and from
    // here on nothing more may be lost.
    const std::vector<std::string> first = exported("jsonl");
    const Outcome ics = convhost({"export", "--format", "ics", "--tz", ZONE, "-q"});
    ASSERT_EQ(ics.code, 0) << ics.err;
    kqmapi::admin::reset();
    const Outcome again = importIcs(ics.out);
    // 0 although some of the original files gave 1: values that no field holds never reached the
    // store, so our export can't contain them.
    ASSERT_EQ(again.code, 0) << again.err;
    // The exit code alone would let through warnings about values that were replaced or ignored,
    // such as a start taken from DTSTAMP. Our own file must give no cause for one.
    EXPECT_EQ(again.err.find("warning"), std::string::npos) << again.err;
    EXPECT_EQ(exported("jsonl"), first);
}

TEST_F(ICalendarImportTest, CsvOfAnImportedCalendarRoundTripsByteForByte) {
    importAll();
    // The store now holds lists, line breaks, commas and characters outside ASCII from several
    // programs, so quoting is tested on more than one kind of text.
    const Outcome csv = convhost({"export", "--format", "csv", "--tz", ZONE, "-q"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // Both exports have to show one import each; with the old records still there the second would
    // be twice as long.
    kqmapi::admin::reset();
    ASSERT_EQ(convhost({"import", "--format", "csv", "--tz", ZONE, "-"}, csv.out).code, 0);
    const Outcome again = convhost({"export", "--format", "csv", "--tz", ZONE, "-q"});
    // The whole output is compared and not its lines, so line ends, the header and the order of
    // the records count as well.
    EXPECT_EQ(again.out, csv.out);
}

} // namespace
