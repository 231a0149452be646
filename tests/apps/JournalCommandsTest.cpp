// list, export and import as a user runs them: through CONVHOST.DLL and the module, on the provider's
// default store (in memory) or on store files in the test's own folder.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include <win32_testing.h>

#include "Cli.h"
#include "CommandOutcome.h"
#include "JournalSample.h"
#include "StandInSettings.h"
#include "convhost/Host.h"

namespace {

namespace admin = kqmapi::admin;
namespace fs = std::filesystem;

using apptest::Outcome;

// Runs the command line in this process, with `input` as its standard input and both outputs
// caught in the Outcome. The last argument, false, says that no terminal is attached;
// AFailureOnATerminalStartsALineOfItsOwn calls run() itself to pass true.
Outcome convhost(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    return apptest::outcomeOf(
        [&](auto& out, auto& err) { return convhost::cli::run(args, in, out, err, false); });
}

// KQ_TEST_DIR has to be set before the tests start: getenv gives null otherwise, and a path can't
// be built from null.
fs::path testDir() {
    return std::getenv("KQ_TEST_DIR");
}

// Binary mode keeps bytes and line ends exactly as a test wrote them. The stream is a temporary,
// so the file is flushed and closed before the path is returned and a command may read it at once.
std::string writeFile(const std::string& name, const std::string& text) {
    const fs::path path = testDir() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Counts line feeds, so a last line without one isn't counted: "a\nb" gives 1.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The first line where two texts differ, for a failure one can read.
std::string firstDifference(const std::string& a, const std::string& b) {
    // getline drops the line feed but keeps a carriage return, so CRLF against LF is reported as a
    // difference, while texts that differ only in a final line feed give "none".
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        // Both streams are read in every round, whatever the first one gives, so the two stay on
        // the same line number.
        const bool ea = !std::getline(sa, la), eb = !std::getline(sb, lb);
        if (ea && eb)
            return "none";
        if (ea != eb || la != lb)
            return "line " + std::to_string(n) + ":\n  " + la + "\n  " + lb;
    }
}

class JournalCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::freshStandIns(); }
    void TearDown() override { apptest::putSettingsBack(); }

    // Opens the default store anew at each call, so a count taken after a run or a reset shows the
    // state at that moment.
    static admin::Folder journal() { return admin::defaultStore().folder("Journal"); }

    // Items with every field kind: texts of code page 1252 with quotes, commas and line breaks, an
    // empty subject now and then, the first and last start the module takes, contacts that lack a name
    // or an address, and every sensitivity and priority.
    static void seed(int count) {
        // Each value follows from the index alone, so every run seeds the same items. Item 5, for
        // example, is a "Phone call" from 2024-01-06 05:35 to 06:40 (65 minutes) with the keywords
        // "Business" and "Persönlich", no mileage, and Bruno Costa as its contact.
        admin::Store store = admin::defaultStore();
        const kqstore::JournalTags tags = kqstore::JournalTags::ofStore(store);
        admin::Folder folder = store.folder("Journal");
        const char* const types[] = {"Phone call", "Meeting", "E-mail Message", "Conversation", "Task"};
        // Type, sensitivity and priority cycle with lengths 5, 4 and 3, which share no factor, so
        // any 60 items in a row hold each combination once.
        const LONG sensitivities[] = {0, 1, 2, 3};
        const LONG priorities[] = {-1, 0, 1};
        for (int i = 0; i < count; ++i) {
            // The day stays within 1 to 28, the hour within 0 to 23 and the minute within 0 to 59,
            // so no index gives an impossible date.
            FILETIME start = admin::fileTime(2024, 1, 1 + i % 28, i % 24, (i * 7) % 60);
            // Items 0 and 1 carry the two limits of the range, so a seed of at least two items
            // covers both. Item 1 lasts 13 minutes and so ends on 4500-09-01 at 00:12, after the
            // last start the module takes: the limit is on the start, not the end.
            if (i == 0)
                start = admin::fileTime(1601, 4, 1, 0, 0);
            if (i == 1)
                start = admin::fileTime(4500, 8, 31, 23, 59);
            const LONG minutes = (i * 13) % 240;
            // FILETIME counts 100-nanosecond ticks, 600,000,000 to a minute. The sum is done in 64
            // bits because even a short span overflows 32: the longest one here, 239 minutes, is
            // 143,400,000,000 ticks.
            const std::uint64_t end =
                admin::fileTicks(start) + static_cast<std::uint64_t>(minutes) * 600000000ULL;
            // Subject bytes are code page 1252: E9 is é, B0 is °, FC is ü and 80 is the euro sign.
            // The literal is split after \xFC because a hex escape takes in every hex digit that
            // follows, and "be" would be two more. Items 3, 53, 103 and so on have the empty
            // subject. The end is cut back into the low and high halves a FILETIME holds.
            admin::Props props = {
                {PR_MESSAGE_CLASS, "IPM.Activity"},
                {PR_SUBJECT, i % 50 == 3
                                 ? std::string()
                                 : "R\xE9union n\xB0" + std::to_string(i) + ", \"Q" + std::to_string(i % 4) +
                                       "\" \xFC"
                                       "ber \x80"},
                {PR_SENSITIVITY, sensitivities[i % 4]},
                {PR_PRIORITY, priorities[i % 3]},
                {tags.type, types[i % 5]},
                {tags.typeDescription, types[i % 5]},
                {tags.start, start},
                {tags.end, FILETIME{static_cast<DWORD>(end), static_cast<DWORD>(end >> 32)}},
                {tags.duration, minutes},
                {tags.billing, "Acct-" + std::to_string(i)},
                {tags.companies, admin::Strings{"M\xFCller GmbH"}},
            };
            // A field that is left out is another case than an empty one: here the property isn't
            // set at all. Items 0, 11, 22 and so on have no body; the others have one with quotes,
            // a comma and CRLF breaks, which the text formats must quote or escape.
            if (i % 11 != 0)
                props.push_back({PR_BODY, "Line 1, with \"quotes\"\r\nLine 2; \xE4\r\n" + std::to_string(i)});
            if (i % 3 == 0)
                props.push_back({tags.mileage, std::to_string(i % 90) + " km"});
            // Of four items in a row, the second has two keywords, the third has none, and the
            // first and fourth have one, so lists of length 0, 1 and 2 all occur.
            if (i % 4 != 2)
                props.push_back({tags.keywords, i % 4 == 1 ? admin::Strings{"Business", "Pers\xF6nlich"}
                                                           : admin::Strings{"Follow up"}});
            // Items 0, 7, 14 and so on get three contacts: a full one, one with an address only
            // and one with a name only. Items 1, 8, 15 and so on get none, and the rest get one.
            // "B\xE4" is split from "cker" because c is a hex digit.
            std::vector<admin::Recipient> recipients;
            if (i % 7 == 0)
                recipients = {admin::recipient("Ann B\xE4"
                                               "cker",
                                               "ann@alder.example"),
                              admin::recipient("", "nobody@alder.example"), admin::recipient("Only A. Name")};
            else if (i % 7 != 1)
                recipients = {admin::recipient("Bruno Costa", "bruno@bluewater.example")};
            folder.addMessage(props, recipients);
        }
    }
};

// The parameter is a format's name. It serves as the value of --format, as the extension of the
// file that is imported again, and as the test's name.
class RoundTripTest : public JournalCommandsTest, public ::testing::WithParamInterface<const char*> {};

// The sharpest check of the whole path: what an export wrote, imported into an empty store and
// exported again, is the same file byte for byte.
TEST_P(RoundTripTest, ExportImportExportGivesTheSameFile) {
    const std::string format = GetParam();
    // A thousand items run through each of the cycles in seed() many times, so rare mixes, such as
    // an empty subject on an item without a body, come up as well.
    seed(1000);
    const Outcome first = convhost({"export", "--format", format});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.err, "convhost: exported 1000 records from Mailbox\\Journal\n");
    // The seeded bytes E9 and B0 must come out as the pairs C3 A9 and C2 B0. The "5" is a literal
    // of its own because \xB0 would otherwise take it in as a further hex digit.
    EXPECT_NE(first.out.find("R\xC3\xA9union n\xC2\xB0"
                             "5"),
              std::string::npos)
        << "texts are UTF-8";
    EXPECT_NE(first.out.find("4500"), std::string::npos) << "the last start the module takes";

    // Without the reset the seeded items would still be in the folder, and the import, which skips
    // duplicates by default, would have nothing to write.
    admin::reset();
    const std::string file = writeFile("first." + format, first.out);
    // No --format here: the extension of the file tells the import what it reads. As duplicates
    // are skipped by default, 1000 written also shows that no two seeded items pass for the same
    // one.
    const Outcome imported = convhost({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.err,
              "convhost: imported 1000 records into Mailbox\\Journal: 1000 written, 0 skipped as "
              "duplicates, 0 replaced, 0 dropped for want of a start date\n");
    EXPECT_EQ(journal().messageCount(), 1000u);

    const Outcome second = convhost({"export", "--format", format, "-q"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_TRUE(second.err.empty()) << second.err;
    // Compared as a bool and not with EXPECT_EQ, so that a failure prints the first line that
    // differs and not two whole exports.
    EXPECT_TRUE(first.out == second.out) << firstDifference(first.out, second.out);
}

// GoogleTest takes only letters, digits and underscores in these names, which the format names
// satisfy; a new format with a dot or a hyphen would need another name here.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::Values("csv", "jsonl", "json", "ics"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(JournalCommandsTest, ExportWritesTheFileItIsGivenInTheFormatOfItsName) {
    seed(3);
    const std::string file = (testDir() / "out.jsonl").string();
    // No --format is given, so only the name out.jsonl can have chosen JSON Lines; the checks
    // below look for one object per line and one line per item.
    const Outcome r = convhost({"export", "-o", file, "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    std::ifstream in(file);
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.front(), '{');
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
}

// A device or a pipe named by -o is written in place, never replaced by a file of that name.
TEST_F(JournalCommandsTest, AnExportIntoAPipeWritesThePipeAndLeavesItAPipe) {
    seed(3);
    const fs::path pipe = testDir() / "out.jsonl";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader must run
    // on a thread of its own before the export starts.
    std::thread reader([&] {
        std::ifstream in(pipe);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const Outcome r = convhost({"export", "-o", pipe.string(), "-q"});
    // The reader ends at end of file, that is, once the export has closed the pipe. `received`
    // belongs to that thread until the join, so no check may look at it sooner.
    reader.join();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 3);
    EXPECT_FALSE(fs::exists(pipe.string() + ".part"));
}

TEST_F(JournalCommandsTest, AnExportThatFailsPartWayLeavesTheEarlierFileAsItWas) {
    seed(3);
    const fs::path file = testDir() / "out.csv";
    std::ofstream(file) << "earlier\n";
    // The third argument picks the call that fails, counted from 1. Three items must need at least
    // twelve GetProps calls for the fault to strike; if the export came to make fewer, it would
    // succeed and the check of the exit code would fail.
    kqmapi::faults::failCall("IMessage::GetProps", MAPI_E_DISK_ERROR, 12);
    const Outcome r = convhost({"export", "-o", file.string(), "-q"});
    EXPECT_EQ(r.code, 1) << r.err;
    std::ifstream in(file);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The earlier text has to be there whole: an export that opened the target itself and
    // truncated it would fail here, whatever it had written by then.
    EXPECT_EQ(kept, "earlier\n");
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

// An output that can't be written fails with the reason and leaves no part behind.
TEST_F(JournalCommandsTest, AnOutputThatCannotBeWrittenFailsWithTheReason) {
    seed(2);
    const fs::path folder = testDir() / "taken.csv";
    fs::create_directories(folder);
    const std::string missing = (testDir() / "no-such-folder" / "out.csv").string();
    // One target lies in a folder that doesn't exist, the other is itself a folder. The reasons
    // expected are the system's own texts for ENOENT and EISDIR.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {{missing, "convhost: can't write " + missing + ": No such file or directory\n"},
                 {folder.string(), "convhost: can't write " + folder.string() + ": Is a directory\n"}};
    for (const auto& c : cases) {
        const Outcome r = convhost({"export", "-o", c.file, "-q"});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(c.file + ".part")) << c.file;
    }
}

TEST_F(JournalCommandsTest, ListShowsOneRowAPersonReadsPerItem) {
    const Outcome imported = convhost({"import", KQ_SAMPLE_JOURNAL, "-q"});
    ASSERT_EQ(imported.code, 0) << imported.err;
    const Outcome r = convhost({"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The sample has 15 records; the header makes the sixteenth line.
    EXPECT_EQ(lineCount(r.out), 16u) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).substr(0, 5), "Start");
    EXPECT_NE(
        r.out.find(
            "2024-01-08 09:30  45 min    Phone call      Kick-off call with Caf\xC3\xA9 Lumi\xC3\xA8re"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "convhost: 15 records in Mailbox\\Journal\n");
    // --quiet drops only the count on stderr. The table on stdout is the command's result and must
    // stay the same to the byte.
    const Outcome quiet = convhost({"list", "--quiet"});
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, r.out);
    EXPECT_EQ(quiet.err, "");
}

// `dup` is the value of --dup, or null to leave the option out and test the default. `items` and
// `deleted` are what the Journal and the wastebasket hold after the second import.
struct DupCase {
    const char* name;
    const char* dup;
    const char* summary;
    std::size_t items;
    std::size_t deleted;
};

// GoogleTest finds this overload by argument lookup and shows the case's name in failures, where
// it would otherwise dump the struct's bytes.
void PrintTo(const DupCase& c, std::ostream* os) {
    *os << c.name;
}

class DuplicateTest : public JournalCommandsTest, public ::testing::WithParamInterface<DupCase> {};

// The second import of the same file, under each duplicate setting, with counts the folders confirm.
TEST_P(DuplicateTest, SecondImportFollowsTheSettingAndCountsWhatHappened) {
    const DupCase& c = GetParam();
    const Outcome first = convhost({"import", KQ_SAMPLE_JOURNAL});
    ASSERT_EQ(first.code, 0) << first.err;
    // All 15 are written into an empty folder, so the sample holds no duplicates within itself,
    // and the counts of the second run come from the first import alone.
    EXPECT_NE(first.err.find(": 15 written, 0 skipped as duplicates, 0 replaced, 0 dropped"),
              std::string::npos)
        << first.err;
    std::vector<std::string> args = {"import", KQ_SAMPLE_JOURNAL};
    if (c.dup != nullptr)
        args.insert(args.end(), {"--dup", c.dup});
    const Outcome second = convhost(args);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.err,
              std::string("convhost: imported 15 records into Mailbox\\Journal: ") + c.summary + "\n");
    // The summary is only what the command claims; the two folders are counted as well, so a wrong
    // total and a wrong effect are both caught.
    EXPECT_EQ(journal().messageCount(), c.items);
    EXPECT_EQ(admin::defaultStore().wastebasket().messageCount(), c.deleted);
}

// A replaced record counts as written and as replaced: 15 and 15, with 15 items still in the
// Journal and the 15 old ones in the wastebasket. "add" compares nothing and leaves 15 + 15 = 30
// items.
INSTANTIATE_TEST_SUITE_P(
    Settings, DuplicateTest,
    ::testing::Values(
        DupCase{"Default", nullptr,
                "0 written, 15 skipped as duplicates, 0 replaced, 0 dropped for want of a start date", 15, 0},
        DupCase{"Skip", "skip",
                "0 written, 15 skipped as duplicates, 0 replaced, 0 dropped for want of a start date", 15, 0},
        DupCase{"Replace", "replace",
                "15 written, 0 skipped as duplicates, 15 replaced, 0 dropped for want of a start date", 15,
                15},
        DupCase{"Add", "add",
                "15 written, 0 skipped as duplicates, 0 replaced, 0 dropped for want of a start date", 30,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// A record the module leaves out is named with its line and why, and the run fails, though the others
// are in; a skipped duplicate is no failure.
TEST_F(JournalCommandsTest, ARecordTheModuleDropsIsNamedAndFailsTheRun) {
    const std::string input =
        "{\"Subject\":\"a\",\"Start Date\":\"2024-05-01\"}\n"
        "{\"Subject\":\"no date\"}\n"
        "{\"Subject\":\"a\",\"Start Date\":\"2024-05-01\"}\n"
        "{\"Subject\":\"too early\",\"Start Date\":\"1500-01-01\",\"Start Time\":\"10:00:00\"}\n"
        "{\"Subject\":\"b\",\"Start Date\":\"2024-05-02\"}\n";
    const Outcome r = convhost({"import", "--format", "jsonl", "-"}, input);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err,
              "convhost: stdin:2: not imported: it has no Start Date, and the module files an item by "
              "its start\n"
              "convhost: stdin:4: not imported: the module can't use its start 1500-01-01 10:00:00\n"
              "convhost: imported 5 records into Mailbox\\Journal: 2 written, 1 skipped as duplicates, "
              "0 replaced, 2 dropped for want of a start date\n");
    EXPECT_EQ(journal().messageCount(), 2u);

    const Outcome quiet = convhost({"import", "--format", "jsonl", "-q", "-"}, input);
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(lineCount(quiet.err), 2u) << "--quiet drops the summary, never what was left out";
    const Outcome duplicates = convhost({"import", "--format", "jsonl", "-"}, "{\"Subject\":\"a\",\"Start "
                                                                              "Date\":\"2024-05-01\"}\n");
    EXPECT_EQ(duplicates.code, 0) << duplicates.err;
}

// Values no field holds don't stop an import, but the run that reads past them names them and fails, as
// much with --quiet: the records are in without them.
TEST_F(JournalCommandsTest, ValuesNoFieldHoldsAreNamedAndFailTheRun) {
    struct Case {
        const char* format;
        std::string input;
        const char* named;
    };
    // Each input has two good records with one stray name. CSV warns once, at the header, whatever
    // number of cells the column has; JSON Lines counts the records that hold the key, here only
    // the first, hence "in 1 record".
    const Case cases[] = {
        {"csv", "Subject,Start Date,Colour\r\na,2024-05-01,red\r\nb,2024-05-02,blue\r\n",
         "convhost: stdin:1: warning: column 3: unknown column \"Colour\"; its cells are ignored\n"},
        {"jsonl",
         "{\"Subject\":\"a\",\"Start Date\":\"2024-05-01\",\"id\":1}\n"
         "{\"Subject\":\"b\",\"Start Date\":\"2024-05-02\"}\n",
         "convhost: stdin:1: warning: key \"id\": no field has that name; ignored in 1 record\n"},
    };
    for (const Case& c : cases) {
        // Both cases hold the same two records, so without a reset the second import would skip
        // them as duplicates.
        admin::reset();
        const Outcome r = convhost({"import", "--format", c.format, "-q", "-"}, c.input);
        EXPECT_EQ(r.code, 1) << r.err;
        // Equality, not a search: with -q the usual summary must be gone while the warning and the
        // closing line stay.
        EXPECT_EQ(r.err, std::string(c.named) +
                             "convhost: stdin: the records are in without the values no field holds (the "
                             "warnings above name them)\n");
        EXPECT_EQ(journal().messageCount(), 2u) << c.format;
    }
}

// What iCalendar has no way to hold survives CSV and JSON Lines; the iCalendar export fails naming the
// record and the field instead of dropping it, changing it, or (a line break in an address) writing a
// property of its own into the file.
TEST_F(JournalCommandsTest, WhatICalendarCannotCarryIsKeptOrTheExportRefused) {
    struct Case {
        const char* json;  // the second record's field and value, as JSON
        const char* csv;   // as the CSV export writes its cell
        const char* jsonl; // as the JSON Lines export writes it
        const char* error;
    };
    // The json texts are escaped twice: "\\r" in C++ is the two characters \r in the input, which
    // the JSON reader turns into one carriage return. The csv texts hold the character itself. A
    // cell with a carriage return or line break is expected in quotes; the one with a form feed is
    // looked up as bare text.
    const Case cases[] = {
        {"\"Subject\":\"old\\rMac\"", "\"old\rMac\"", "\"old\\rMac\"",
         "field \"Subject\": a carriage return without a line feed, which iCalendar can't carry"},
        {"\"Contact (Address)\":[\"a@example.org\\r\\nATTENDEE:mailto:b@example.org\"]",
         "\"a@example.org\r\nATTENDEE:mailto:b@example.org\"",
         "\"a@example.org\\r\\nATTENDEE:mailto:b@example.org\"",
         "field \"Contact (Address)\": a line break, which an iCalendar address can't carry"},
        {"\"Body\":\"page\\fbreak\"", "page\fbreak", "\"page\\fbreak\"",
         "field \"Body\": a control character (U+000C), which iCalendar can't carry"},
    };
    for (const Case& c : cases) {
        admin::reset();
        // A clean record comes first, so "record 2" in the error shows that the number points at
        // the faulty record and isn't simply the first.
        const std::string input = "{\"Subject\":\"fine\",\"Start Date\":\"2024-05-01\"}\n"
                                  "{\"Start Date\":\"2024-05-02\"," +
                                  std::string(c.json) + "}\n";
        ASSERT_EQ(convhost({"import", "--format", "jsonl", "-q", "-"}, input).code, 0) << c.json;
        for (const char* format : {"csv", "jsonl"}) {
            const Outcome r = convhost({"export", "--format", format, "-q"});
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_NE(r.out.find(std::string(format) == "csv" ? c.csv : c.jsonl), std::string::npos) << r.out;
        }
        // Run on the same store that csv and jsonl have just exported with success, so the refusal
        // can only come from the format.
        const Outcome ics = convhost({"export", "--format", "ics", "-q"});
        EXPECT_EQ(ics.code, 1);
        EXPECT_EQ(ics.err, std::string("convhost: record 2, ") + c.error + " (export as csv or jsonl)\n");
    }
}

TEST_F(JournalCommandsTest, AByteOrderMarkIsNoPartOfTheHeader) {
    const Outcome r =
        convhost({"import", writeFile("bom.csv", "\xEF\xBB\xBFSubject,Start Date\r\nMarked,2024-03-04\r\n")});
    // With the mark left on, the first column would have an unknown name, and a run that ignores a
    // column's cells exits with 1, as ValuesNoFieldHoldsAreNamedAndFailTheRun shows.
    ASSERT_EQ(r.code, 0) << r.err;
    // An ASSERT, because front() on an empty list below would be undefined.
    ASSERT_EQ(journal().messageCount(), 1u);
    EXPECT_EQ(journal().messages().front().text(PR_SUBJECT), "Marked");
}

// `file` carries the extension that selects the reader, and `message` needs to be only a part of
// stderr, since the test directory's path stands before it.
struct BadImport {
    const char* name;
    const char* file;
    const char* text;
    const char* message;
};

void PrintTo(const BadImport& c, std::ostream* os) {
    *os << c.name;
}

class BadImportTest : public JournalCommandsTest, public ::testing::WithParamInterface<BadImport> {};

// A fault anywhere in the input, even after good records, writes nothing at all.
TEST_P(BadImportTest, WritesNothingAndNamesTheError) {
    const BadImport& c = GetParam();
    const Outcome r = convhost({"import", writeFile(c.file, c.text)});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    EXPECT_EQ(journal().messageCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadImportTest,
    ::testing::Values(
        BadImport{"LateBadDate", "late.csv", "Subject,Start Date\na,2024-01-01\nb,2024-01-02\nc,2024-13-45\n",
                  "late.csv:4: column 2 (Start Date): no such date: 2024-13-45"},
        BadImport{"InvalidUtf8", "bytes.csv", "Subject,Start Date\nok,2024-01-01\nCaf\xE9,2024-01-02\n",
                  "bytes.csv:3: column 4: not UTF-8"},
        BadImport{"UnmappableCharacter", "kanji.jsonl",
                  "{\"Subject\":\"ok\",\"Start "
                  "Date\":\"2024-01-01\"}\n{\"Subject\":\"\xE6\x9D\xB1\xE4\xBA\xAC\"}\n",
                  "kanji.jsonl:2: field \"Subject\": \"\xE6\x9D\xB1\" has no place in the code page 1252"},
        BadImport{"EmptyListItem", "gap.jsonl",
                  "{\"Categories\":[\"a\",\"\"],\"Start Date\":\"2024-01-01\"}\n",
                  "gap.jsonl:1: field \"Categories\": a list item is empty"},
        BadImport{"SemicolonInContact", "semi.jsonl",
                  "{\"Contact (Name)\":[\"Baker; Ann\"],\"Start Date\":\"2024-01-01\"}\n",
                  "semi.jsonl:1: field \"Contact (Name)\": \"Baker; Ann\" holds a semicolon"},
        BadImport{"NotAnObject", "list.jsonl", "{\"Subject\":\"a\"}\n\"text\"\n",
                  "list.jsonl:2: a line is one JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

// An input that can't be read fails with the reason, never as an empty import that succeeded.
TEST_F(JournalCommandsTest, AnInputThatCannotBeReadFailsWithTheReason) {
    // Linux lets a folder be opened for reading and fails only the read, so this case covers an
    // error that comes after a successful open.
    const fs::path folder = testDir() / "folder.csv";
    fs::create_directories(folder);
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {{folder.string(), "Is a directory"},
                 {(testDir() / "absent.csv").string(), "No such file or directory"}};
    for (const auto& c : cases) {
        const Outcome r = convhost({"import", c.file});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.err, "convhost: can't read " + c.file + ": " + c.reason + "\n");
    }
    EXPECT_EQ(journal().messageCount(), 0u);
}

// The checked records wait in a temporary file, which goes whether the import succeeds, finds the input
// bad or fails part-way.
TEST_F(JournalCommandsTest, TheRecordsKeptAsideAreRemovedOnEveryPath) {
    // The temporary folder is the test's own and starts empty, so anything an import leaves behind
    // is found by is_empty below.
    const fs::path tmp = testDir() / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string good = "Subject,Start Date\r\na,2024-01-01\r\nb,2024-01-02\r\nc,2024-01-03\r\n";
    // The counts add up over the cases, as the store isn't reset in between: "whole" writes 3,
    // "bad" writes none because of February 30, and "failed save" gets one record in before its
    // second save fails, which makes 3 + 1.
    const struct {
        const char* name;
        std::string input;
        bool failSave;
        int code;
        std::size_t items;
    } cases[] = {{"whole", good, false, 0, 3},
                 {"bad", good + "d,2024-02-30\r\n", false, 1, 3},
                 {"failed save", good, true, 1, 3 + 1}};
    for (const auto& c : cases) {
        if (c.failSave)
            kqmapi::faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 2);
        // --dup add is needed for the last case: its records are already in the folder, and with
        // the default they would be skipped and no save would be reached.
        const Outcome r = convhost({"import", "--format", "csv", "--dup", "add", "-"}, c.input);
        // Clears the fault before the checks, so that it can't reach a later step.
        kqmapi::faults::reset();
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_TRUE(fs::is_empty(tmp)) << c.name;
        EXPECT_EQ(journal().messageCount(), c.items) << c.name;
    }
    ::unsetenv("TMPDIR");
}

TEST_F(JournalCommandsTest, ManyErrorsAreListedUpToTwentyThenCounted) {
    std::string text = "Start Date\n";
    for (int i = 0; i < 30; ++i)
        text += "2024-02-30\n";
    const Outcome r = convhost({"import", writeFile("many.csv", text)});
    EXPECT_EQ(r.code, 1);
    // Thirty bad dates give 20 listed errors and the "10 more" line; one line is left for the
    // closing message, 22 in all.
    EXPECT_EQ(lineCount(r.err), 22u) << r.err;
    EXPECT_NE(r.err.find("... and 10 more errors"), std::string::npos) << r.err;
}

TEST_F(JournalCommandsTest, ZoneSetsTheLocalTimeOfImportAndExport) {
    const std::string file =
        writeFile("zone.csv", "Subject,Start Date,Start Time\r\n"
                              "Summer,2024-07-01,12:00:00\r\nWinter,2024-01-15,12:00:00\r\n");
    ASSERT_EQ(convhost({"import", "--tz", "Europe/Berlin", file, "-q"}).code, 0);
    admin::Store store = admin::defaultStore();
    const kqstore::JournalTags tags = kqstore::JournalTags::ofStore(store);
    std::vector<std::uint64_t> starts;
    for (const admin::MessageData& m : journal().messages())
        starts.push_back(admin::fileTicks(std::get<FILETIME>(*m.find(tags.start))));
    // Berlin is two hours ahead of UTC in July and one in January, so noon becomes 10:00 and
    // 11:00. One date from each half of the year shows that the offset is taken for the item's
    // date, not for today.
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{admin::fileTicks(admin::fileTime(2024, 7, 1, 10, 0)),
                                                  admin::fileTicks(admin::fileTime(2024, 1, 15, 11, 0))}));

    const Outcome york = convhost({"export", "--tz", "America/New_York", "-q"});
    // The summer item is stored as 10:00 UTC, and New York is four hours behind in July, hence
    // 06:00. The iCalendar export below writes the start in UTC, so --tz leaves it at T100000Z.
    EXPECT_NE(york.out.find(",,,,30,,,2024-07-01,06:00:00,Summer,"), std::string::npos) << york.out;
    const Outcome ics = convhost({"export", "--tz", "America/New_York", "--format", "ics", "-q"});
    EXPECT_NE(ics.out.find("DTSTART:20240701T100000Z"), std::string::npos) << ics.out;
}

TEST_F(JournalCommandsTest, SettingsTheStandInCannotUseAreWarnedAbout) {
    ::setenv("WIN32_ACP", "4711", 1);
    ::setenv("TZ", "Nowhere/Atlantis", 1);
    // Both settings come from the environment and not from the command line, so they only cause
    // warnings and the command still exits with 0; a bad --tz, in the next test, is an error.
    const Outcome r = convhost({"list"});
    ::unsetenv("TZ");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.err.find("convhost: warning: WIN32_ACP=4711 is no code page the Win32 stand-in knows; texts use "
                   "code page 1252"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("convhost: warning: TZ=Nowhere/Atlantis is neither"), std::string::npos) << r.err;
    ::unsetenv("WIN32_ACP");
    // A POSIX rule is accepted like a zone name. This one reads: CET, one hour ahead of UTC (the
    // sign is reversed), with CEST from the last Sunday of March to the last Sunday of October at
    // 3:00.
    const Outcome fine = convhost({"list", "--tz", "CET-1CEST,M3.5.0,M10.5.0/3"});
    EXPECT_EQ(fine.err.find("warning"), std::string::npos) << fine.err;
}

// A zone the user names on the command line is a usage error when it can't be used, for every command
// that converts times, before anything is read or written.
TEST_F(JournalCommandsTest, AZoneNamedWithTzMustBeOne) {
    const std::string input = writeFile("in.csv", "Subject,Start Date\r\na,2024-03-05\r\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, {"export"}, {"import", input}}) {
        std::vector<std::string> withZone = args;
        withZone.insert(withZone.end(), {"--tz", "Mars/Olympus"});
        const Outcome r = convhost(withZone);
        // Exit code 2 marks a usage error; failures while a command runs give 1 throughout these
        // tests.
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(
            r.err.find("convhost: --tz Mars/Olympus is neither a zone the system has nor a POSIX zone rule"),
            std::string::npos)
            << r.err;
    }
    // Import ran last with a readable file, so an empty folder shows that the zone was checked
    // before any record was written.
    EXPECT_EQ(journal().messageCount(), 0u);
}

TEST_F(JournalCommandsTest, AMissingStoreFileIsOneClearLine) {
    const std::string file = (testDir() / "absent.kqstore").string();
    for (const char* command : {"export", "list"}) {
        const Outcome r = convhost({command, "--store", file});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err,
                  "convhost: no store file " + file + " (import into it first, or name one with --store)\n");
        // Checked after each command: a read that created the store would also turn the next
        // command's clear error into an empty result.
        EXPECT_FALSE(fs::exists(file)) << "reading made a store";
    }
}

TEST_F(JournalCommandsTest, AForeignStoreFileIsOneClearLine) {
    const std::string file = writeFile("notes.kqstore", "These are my notes, not a store.\n");
    const Outcome r = convhost({"list", "--store", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.err, "convhost: " + file +
                         " is not a store file (not an SQLite database; MAPI_E_CORRUPT_STORE 0x80040600)\n");
}

TEST_F(JournalCommandsTest, AFileStoreKeepsWhatWasImported) {
    const std::string file = (testDir() / "kept.kqstore").string();
    ASSERT_EQ(convhost({"import", "--store", file, KQ_SAMPLE_JOURNAL, "-q"}).code, 0);
    // The reset clears the default store in memory but not the file, so the 15 lines below must
    // come from what the import put on disk.
    admin::reset();
    const Outcome r = convhost({"export", "--store", file, "--format", "jsonl", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lineCount(r.out), 15u);
}

TEST_F(JournalCommandsTest, AnUnknownFolderIsNamed) {
    const Outcome r = convhost({"list", "--folder", "Mailbox\\Diary"});
    EXPECT_EQ(r.code, 1);
    // The message splits the path: the part that wasn't found, then the folder it was looked for
    // in.
    EXPECT_EQ(r.err, "convhost: no folder \"Diary\" in Mailbox\n");
}

TEST_F(JournalCommandsTest, AFailingSaveStopsTheImportWithTheModulesResultAndReport) {
    // The third save fails, so two records are in when the import stops; nothing takes them back,
    // unlike bad input, which is found before the first write.
    kqmapi::faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 3);
    const Outcome r = convhost({"import", KQ_SAMPLE_JOURNAL});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find(
            "convhost: the module could not write the record of line 6 (result 350: a MAPI call failed)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("system value 0x80040116 MAPI_E_DISK_ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(journal().messageCount(), 2u);
}

// A store file takes an import's records in shared commits: those before a failing save are in the file,
// and a commit that fails says that what it held is not.
TEST_F(JournalCommandsTest, AStoreFileKeepsTheRecordsBeforeAFailureAndSaysWhatACommitLost) {
    const std::string file = (testDir() / "batched.kqstore").string();
    // Counts the records through a new export after a reset, one JSON line for each, so that the
    // number comes from the file and not from what an import left in memory.
    const auto messagesInFile = [&] {
        admin::reset();
        const Outcome r = convhost({"export", "--store", file, "--format", "jsonl", "-q"});
        EXPECT_EQ(r.code, 0) << r.err;
        return lineCount(r.out);
    };
    kqmapi::faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 3);
    EXPECT_EQ(convhost({"import", "--store", file, KQ_SAMPLE_JOURNAL, "-q"}).code, 1);
    EXPECT_EQ(messagesInFile(), 2u);

    // The 13 records left are 13 savepoints; the batch's commit after them fails.
    kqmapi::faults::failStoreCommit(MAPI_E_DISK_ERROR, 14);
    // The two records from the first run are skipped as duplicates, which leaves 15 - 2 = 13 to
    // write. All 13 wait for the one commit, so its failure loses them together and the message
    // can say that nothing was imported.
    const Outcome failed = convhost({"import", "--store", file, KQ_SAMPLE_JOURNAL, "-q"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("; the records since the last commit were not kept; nothing was imported\n"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(messagesInFile(), 2u);

    // Running the same import again is the way to recover: it skips the 2 records in the file and
    // writes the 13 that were lost.
    const Outcome again = convhost({"import", "--store", file, KQ_SAMPLE_JOURNAL});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "convhost: imported 15 records into Mailbox\\Journal: 13 written, 2 skipped as "
                         "duplicates, 0 replaced, 0 dropped for want of a start date\n");
    EXPECT_EQ(messagesInFile(), 15u);
}

// On a terminal, the progress bar a failure interrupts is cleared before the failure is told.
TEST_F(JournalCommandsTest, AFailureOnATerminalStartsALineOfItsOwn) {
    kqmapi::faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 3);
    std::istringstream in;
    const Outcome r = apptest::outcomeOf([&](auto& out, auto& err) {
        return convhost::cli::run({"import", KQ_SAMPLE_JOURNAL}, in, out, err, true);
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("\rimport ["), std::string::npos) << r.err;
    // \r returns to the start of the line and ESC [K erases to its end, so the message doesn't run
    // into what is left of the bar.
    EXPECT_NE(r.err.find("\r\x1b[Kconvhost: the module could not write the record of line 6"),
              std::string::npos)
        << r.err;
}

// The built convhost run with its stderr on a pseudo-terminal, as a user at a terminal runs it.
struct TerminalRun {
    // `code` is the exit status, or -1 if the program was ended by a signal. `screen` holds
    // everything it wrote to the terminal, stdout and stderr mixed in the order they came, because
    // forkpty connects both.
    int code;
    std::string screen;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args) {
    // The program is looked for in the folder of the default module, so the two must be built into
    // the same place.
    const std::string program = (fs::path(convhost::defaultModulePath()).parent_path() / "convhost").string();
    int master = -1;
    // From here the child runs on the new terminal. If execv fails it leaves through _exit(127),
    // which skips the exit handlers and keeps a second copy of the test program from running on.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // execv wants an array of non-const pointers, closed by a null, with the program itself
        // first. The strings behind them stay alive until the call replaces the process.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    std::string screen;
    char buffer[4096];
    // On Linux a read from the master side fails with EIO once the child has closed the terminal,
    // so both 0 and -1 mean the end. The output is read before waitpid because a child facing a
    // full terminal buffer would block and never exit.
    for (ssize_t n; (n = ::read(master, buffer, sizeof(buffer))) > 0;)
        screen.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, screen};
}

TEST_F(JournalCommandsTest, AProgressBarShowsOnATerminalOnly) {
    const std::string store = (testDir() / "bar.kqstore").string();
    const TerminalRun shown = runOnTerminal({"import", "--store", store, KQ_SAMPLE_JOURNAL});
    EXPECT_EQ(shown.code, 0) << shown.screen;
    // The bar is drawn after a carriage return and must reach its full state. None of the texts
    // looked for here spans a line end, as the terminal turns \n into \r\n.
    EXPECT_NE(shown.screen.find("\rimport [##############################] 15 / 15"), std::string::npos)
        << shown.screen;
    EXPECT_NE(shown.screen.find("records/s"), std::string::npos) << shown.screen;
    EXPECT_NE(shown.screen.find(": 15 written,"), std::string::npos) << shown.screen;

    // On a terminal --quiet has to silence the bar as well as the summary, so the screen stays
    // entirely empty.
    const TerminalRun quiet = runOnTerminal({"export", "--store", store, "-o", "/dev/null", "--quiet"});
    EXPECT_EQ(quiet.code, 0) << quiet.screen;
    EXPECT_TRUE(quiet.screen.empty()) << quiet.screen;

    // The same export without a terminal and without --quiet: equality with the summary alone
    // shows that no trace of a bar reaches a pipe or a log.
    const Outcome piped = convhost({"export", "--store", store, "-o", "/dev/null"});
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.err, "convhost: exported 15 records from Mailbox\\Journal\n");
}

} // namespace
