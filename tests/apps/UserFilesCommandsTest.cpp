// convhost import and export with files as users have them, and the messages a user reads: exit codes,
// what reached the journal, and what the messages say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Cli.h"
#include "CommandOutcome.h"
#include "Failures.h"
#include "StandInSettings.h"

namespace {

namespace admin = kqmapi::admin;
namespace fs = std::filesystem;

using apptest::Outcome;

Outcome convhost(const std::vector<std::string>& args) {
    std::istringstream in;
    return apptest::outcomeOf(
        [&](auto& out, auto& err) { return convhost::cli::run(args, in, out, err, false); });
}

// KQ_IMPORT_FIXTURES has to come from the build as a string, without a slash at its end.
std::string fixture(const std::string& name) {
    return std::string(KQ_IMPORT_FIXTURES) + "/" + name;
}

// KQ_TEST_DIR must be set before the tests run: getenv gives null for an unset variable, and no
// path can be made from null.
fs::path testDir() {
    return std::getenv("KQ_TEST_DIR");
}

// Binary mode keeps carriage returns, zero bytes and the byte order mark as they are in the file.
// A file that can't be opened reads as an empty string, so the comparison that follows fails and
// shows it.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override { apptest::freshStandIns(); }
    // Runs after a failed ASSERT too, so a test that stops early doesn't pass its settings on to
    // the next one. It also fails the test if MAPI buffers or objects are still alive.
    void TearDown() override { apptest::putSettingsBack(); }
    // Counts in the store itself, not through an export, so a mistake in convhost's reading can't
    // hide one in its writing.
    static std::size_t journalItems() { return admin::defaultStore().folder("Journal").messageCount(); }
};

// One import run and its expected end. The message is matched as a part of the error text, so a
// row may give just the piece that matters.
struct ImportCase {
    const char* name;
    // A leading @ marks a fixture's name, which the test turns into a full path; other arguments
    // pass unchanged.
    std::vector<std::string> args; // after "import"
    int code;
    std::size_t items;   // in the journal afterwards
    const char* message; // in what convhost said
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of ImportCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const ImportCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportUserFileTest : public UserFilesTest, public ::testing::WithParamInterface<ImportCase> {};

// The exit code alone doesn't say whether records went in: 1 stands both for a file refused with 0
// items and for ScriptArray, whose 2 records are in with a warning. So the journal's count is
// checked beside it. Code 2 is for a command line that can't be carried out as given.
TEST_P(ImportUserFileTest, ExitsAsTheFileDeserves) {
    const ImportCase& c = GetParam();
    std::vector<std::string> args = {"import"};
    // rfind with position 0 looks at the start only, so an @ further on in an argument is left
    // alone.
    for (const std::string& a : c.args)
        args.push_back(a.rfind("@", 0) == 0 ? fixture(a.substr(1)) : a);
    const Outcome r = convhost(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(journalItems(), c.items) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// Several rows run the same file with and without the option it needs, to show that convhost asks
// for the option and writes nothing. Each row's name becomes part of the test's name, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportUserFileTest,
    ::testing::Values(
        ImportCase{"SpreadsheetDayFirst",
                   {"@spreadsheet-semicolons.csv", "--date-order", "dmy"},
                   0,
                   2,
                   "imported 2 records into Mailbox\\Journal: 2 written"},
        ImportCase{
            "SpreadsheetOrderUnsaid",
            {"@spreadsheet-semicolons.csv"},
            1,
            0,
            "spreadsheet-semicolons.csv:2: column 2 (Start Date): \"05.03.2024\" has its day and month "
            "in an order the file does not say: give --date-order dmy or mdy"},
        ImportCase{
            "MailClientExport", {"@mail-client-journal.csv", "--date-order", "mdy"}, 0, 2, "2 written"},
        ImportCase{"Windows1252Named",
                   {"@windows-1252.csv", "--encoding", "windows-1252"},
                   0,
                   1,
                   "imported 1 record into"},
        ImportCase{
            "Windows1252Unnamed",
            {"@windows-1252.csv"},
            1,
            0,
            "windows-1252.csv:2: column 4: not UTF-8; if the file is in another encoding, name it, e.g. "
            "--encoding windows-1252"},
        ImportCase{"EncodingUnknown",
                   {"@windows-1252.csv", "--encoding", "klingon"},
                   2,
                   0,
                   "convhost: unknown encoding klingon"},
        ImportCase{"SeparatorTooLong",
                   {"@windows-1252.csv", "--separator", ";;"},
                   2,
                   0,
                   "a separator is one character"},
        ImportCase{
            "DateOrderUnknown", {"@windows-1252.csv", "--date-order", "ymd"}, 2, 0, "ymd not in {dmy,mdy}"},
        // Read whole, but the module's code page (1252) can't hold its Japanese.
        ImportCase{"Utf16Text",
                   {"--format", "csv", "@unicode-text-utf16.txt"},
                   1,
                   0,
                   "unicode-text-utf16.txt:2: field \"Subject\": \"日\" has no place in the code page 1252"},
        ImportCase{
            "ScriptArray",
            {"@script-records.json"},
            1, // in, without the keys no field has
            2,
            "script-records.json:2: warning: key \"id\": no field has that name; ignored in 2 records"},
        ImportCase{"ScriptLines",
                   {"@script-records.jsonl"},
                   1,
                   3,
                   "script-records.jsonl: the records are in without the values no field holds"},
        ImportCase{
            "NotAJournalFolder",
            {"@script-records.jsonl", "--folder", "Mailbox\\Inbox"},
            2,
            0,
            "convhost: Mailbox\\Inbox is not a journal folder (it holds IPF.Note items); name the journal "
            "with --folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Scripts write their clocks' times in UTC or with an offset (ISO 8601): each start comes in as the local
// time it is.
TEST_F(UserFilesTest, StartsWithAnOffsetFromUtcComeInAsLocalTime) {
    // A POSIX rule that states its own changes: UTC-5, and UTC-4 from the second Sunday in March
    // to the first in November. The March and January starts thus fall in standard time and the
    // July one in summer time.
    const std::string zone = "EST5EDT,M3.2.0,M11.1.0";
    const Outcome r = convhost({"import", fixture("script-timestamps.jsonl"), "--tz", zone, "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Outcome csv = convhost({"export", "--format", "csv", "--tz", zone, "-q"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // The commas around each text make the date, time and subject match as whole neighbouring
    // cells.
    for (const char* start :
         {",2024-03-04,09:00:00,Standup,", ",2024-07-01,03:30:00,Review,", ",2025-01-01,02:30:00,Late call,"})
        EXPECT_NE(csv.out.find(start), std::string::npos) << start << "\n" << csv.out;
}

TEST_F(UserFilesTest, ExportWritesTheEncodingASpreadsheetOpens) {
    // cp1252 is taken as another name for windows-1252.
    ASSERT_EQ(convhost({"import", fixture("windows-1252.csv"), "--encoding", "cp1252", "-q"}).code, 0);
    const fs::path utf16 = testDir() / "for-a-spreadsheet.csv";
    // No --format is given; the format comes from the .csv ending.
    const Outcome r = convhost({"export", "-o", utf16.string(), "--encoding", "utf-16le", "--bom"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "convhost: exported 1 record from Mailbox\\Journal\n");
    const std::string bytes = bytesOf(utf16);
    // Two bytes of mark, FF FE, then B and o with the low byte first make six. The length is
    // passed because the text holds zero bytes, and the literal is split because B would otherwise
    // be read as another digit of \xFE.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE"
                                              "B\0o\0",
                                              6));

    // Read back through the mark, the same record comes out in the encoding it came in.
    admin::reset();
    ASSERT_EQ(convhost({"import", utf16.string(), "-q"}).code, 0);
    const fs::path back = testDir() / "back.csv";
    ASSERT_EQ(convhost({"export", "-o", back.string(), "--encoding", "windows-1252", "-q"}).code, 0);
    const std::string latin = bytesOf(back);
    // In windows-1252, 80 is the euro sign and 93 and 94 are the curly quotes. The literal is
    // split before cash because c is a hex digit too.
    EXPECT_NE(latin.find("\r\nPaid \x80 12 \x93"
                         "cash\x94,,,,30,"),
              std::string::npos)
        << latin;
    EXPECT_NE(latin.find(",Caf\xE9 with Zo\xEB,"), std::string::npos) << latin;
}

TEST_F(UserFilesTest, ExportRefusesWhatItCanNotWriteAsAsked) {
    ASSERT_EQ(convhost({"import", fixture("windows-1252.csv"), "--encoding", "windows-1252", "-q"}).code, 0);
    // ISO-8859-1 has no euro sign: the export fails and leaves no file.
    const fs::path latin = testDir() / "latin.csv";
    const Outcome lacking = convhost({"export", "-o", latin.string(), "--encoding", "iso-8859-1"});
    EXPECT_EQ(lacking.code, 1);
    EXPECT_NE(lacking.err.find("convhost: \"€\" has no character in iso-8859-1; name an encoding that holds "
                               "it, such as --encoding utf-8"),
              std::string::npos)
        << lacking.err;
    EXPECT_FALSE(fs::exists(latin));
    // The .part name is checked as well, so a failed export leaves no half-written file beside the
    // target.
    EXPECT_FALSE(fs::exists(latin.string() + ".part"));

    // The code page with twenty digits is more than 64 bits can hold; it has to end as an unknown
    // encoding like any other, not wrap to some valid number.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{"export", "--encoding", "windows-1252", "--bom"}, "--bom needs a Unicode encoding"},
        {{"export", "--encoding", "klingon"}, "unknown encoding klingon"},
        {{"export", "--encoding", "cp99999999999999999999"}, "unknown encoding cp99999999999999999999"},
        {{"export", "-o", (testDir() / "journal.txt").string()},
         "journal.txt from its name; give --format csv|jsonl|json|ics"},
        {{"export", "--folder", "Mailbox\\Calendar"}, "Mailbox\\Calendar is not a journal folder"},
    };
    for (const auto& u : usage) {
        const Outcome r = convhost(u.args);
        EXPECT_EQ(r.code, 2) << u.message;
        EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
        // The journal still holds the imported record, so empty output shows that the refusal came
        // before any of it was written.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fs::exists(testDir() / "journal.txt"));
}

TEST_F(UserFilesTest, AJsonArrayExportReadsBackAsTheSameJournal) {
    ASSERT_EQ(convhost({"import", fixture("mail-client-journal.csv"), "--date-order", "mdy", "-q"}).code, 0);
    const fs::path array = testDir() / "journal.json";
    ASSERT_EQ(convhost({"export", "-o", array.string(), "-q"}).code, 0);
    EXPECT_EQ(bytesOf(array).substr(0, 2), "[\n");
    // Taken before the reset, this is the reference. The reset empties the journal, so what the
    // second export prints can come only from the array file.
    const Outcome lines = convhost({"export", "--format", "jsonl", "-q"});
    admin::reset();
    ASSERT_EQ(convhost({"import", array.string(), "-q"}).code, 0);
    EXPECT_EQ(convhost({"export", "--format", "jsonl", "-q"}).out, lines.out);
}

// What the provider says of a store file, in the user's words with the code in parentheses.
TEST(StoreFailureTest, SaysWhatHappenedToWhichFile) {
    // Each reason is a path, a colon and what happened, at times with a detail. A path may hold
    // blanks or a colon of its own: cutting C:\s.kqstore at its first colon would leave just C.
    // The detail moves into the parentheses before the code's name, and a reason with no wording
    // of its own, such as the disk error, stays as it is.
    const struct {
        long hr;
        const char* reason;
        const char* said;
    } cases[] = {
        {static_cast<long>(0x80040600), "/tmp/a b.kqstore: not a store: not an SQLite database",
         "/tmp/a b.kqstore is not a store file (not an SQLite database; MAPI_E_CORRUPT_STORE 0x80040600)"},
        {static_cast<long>(0x8004010F), "x.kqstore: no such store file",
         "no store file x.kqstore (MAPI_E_NOT_FOUND 0x8004010F)"},
        {static_cast<long>(0x80070005), "C:\\s.kqstore: the store file is read-only",
         "C:\\s.kqstore is read-only (MAPI_E_NO_ACCESS 0x80070005)"},
        {static_cast<long>(0x8004010B),
         "s.kqstore: busy: another process is writing the store (database is locked)",
         "s.kqstore is locked by another process, which is writing it (database is locked; MAPI_E_BUSY "
         "0x8004010B)"},
        {static_cast<long>(0x80040116), "s.kqstore: disk I/O error",
         "s.kqstore: disk I/O error (MAPI_E_DISK_ERROR 0x80040116)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convhost::cli::storeFailure(c.hr, c.reason), c.said);
    // The code is taken out of the sentence and the text after it is worded as storeFailure does;
    // a message without such a code, as in the next check, comes back unchanged.
    EXPECT_EQ(
        convhost::cli::hostFailure("the logon to the default profile failed with 0x80040600: s: not a store: "
                                   "the file is empty"),
        "s is not a store file (the file is empty; MAPI_E_CORRUPT_STORE 0x80040600)");
    EXPECT_EQ(convhost::cli::hostFailure("no folder \"Nope\" in Mailbox"), "no folder \"Nope\" in Mailbox");
}

} // namespace
