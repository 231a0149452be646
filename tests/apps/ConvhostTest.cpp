/*
 * Tests the command line inside the test process: convhost() hands arguments to the program's run
 * function and collects the exit code and both output texts, which the tests compare whole or by
 * fragment. The fixture resets hooks and injected faults around each test, so a failure prepared
 * by one test doesn't reach the next. A table of cases covers help and usage errors, while the
 * other tests run commands against the module or a store in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <kqmapi_admin.h>
#include <kqmapi_faults.h>
#include "test_env.h"
#include "win32_hooks.h"

#include "Cli.h"
#include "CommandOutcome.h"
#include "convhost/Host.h"

namespace {

using apptest::lines;
using apptest::Outcome;

// Running in this process matters: the faults and hooks a test sets live in its memory, where a
// separate program would not see them.
Outcome convhost(const std::vector<std::string>& args) {
    return apptest::outcomeOf([&](auto& out, auto& err) { return convhost::cli::run(args, out, err); });
}

class ConvhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
        kqmapi::faults::reset();
    }
    // Runs after a failed ASSERT too, so a test that ends early still drops its faults and hooks.
    void TearDown() override {
        win32test::resetAll();
        kqmapi::faults::reset();
    }
};

TEST_F(ConvhostTest, FieldsListsTheSixteenFieldsUnderAHeader) {
    const Outcome r = convhost({"fields"});
    ASSERT_EQ(r.code, convhost::cli::EXIT_OK) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    // Sixteen fields and the header make 17 rows. This has to be an ASSERT, since the fixed
    // indexes below would read past the end of a shorter list.
    ASSERT_EQ(rows.size(), 17u) << r.out;
    EXPECT_EQ(rows[0], "No.  ID     Kind    Name");
    EXPECT_EQ(rows[1], "1    5014   text    Body");
    EXPECT_EQ(rows[3], "3    5003   list    Categories");
    EXPECT_EQ(rows[5], "5    5009   number  Duration");
    EXPECT_EQ(rows[7], "7    5013   flag    Private");
    EXPECT_EQ(rows[8], "8    5005   date    Start Date");
    EXPECT_EQ(rows[9], "9    5006   time    Start Time");
    EXPECT_EQ(rows[16], "16   5019   text    Priority");
    EXPECT_TRUE(r.err.empty());
}

TEST_F(ConvhostTest, FormatsShowsTheFormatRecordAndDescription) {
    const Outcome r = convhost({"formats"});
    ASSERT_EQ(r.code, convhost::cli::EXIT_OK) << r.err;
    // The whole text is compared, so the column padding and the space that ends the Types line
    // count as well.
    EXPECT_EQ(r.out, "Format:       BQ Vas Journal\n"
                     "Creator:      VRLN\n"
                     "Types:        Vas |Vas |Vas \n"
                     "Host values:  16 35\n"
                     "Description:  Brequan Tamrel Journal\n");
}

TEST_F(ConvhostTest, FieldsFailsClearlyWhenTheModuleCannotLogOn) {
    // The logon fails inside the module, and the command has to report that as its own failure:
    // exit code, empty output and a message with result 350, which is not the MAPI code injected
    // here.
    kqmapi::faults::failCall("MAPILogonEx", MAPI_E_LOGON_FAILED);
    const Outcome r = convhost({"fields"});
    EXPECT_EQ(r.code, convhost::cli::EXIT_FAILED);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("could not start (result 350)"), std::string::npos) << r.err;
}

// The module held loaded by the test is the one convhost loads, so its strings can be taken away.
TEST_F(ConvhostTest, FormatsFailsClearlyWithoutItsDescription) {
    HMODULE hModule = LoadLibraryA(convhost::defaultModulePath().c_str());
    ASSERT_NE(hModule, nullptr);
    KQ_WIN32_HOOK(win32test::setStringUnavailable(hModule, 3));

    const Outcome r = convhost({"formats"});

    // Released only after the command has run, because the hook is tied to this handle and the
    // reference keeps the module loaded until then.
    FreeLibrary(hModule);
    EXPECT_EQ(r.code, convhost::cli::EXIT_FAILED);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("gave no description (result 423)"), std::string::npos) << r.err;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* expectOut; // text the output must contain, or null for none
    const char* expectErr; // text the messages must contain, or null for none
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from the fixture gives each case the same resets as the plain tests; the second base
// supplies GetParam.
class ConvhostUsageTest : public ConvhostTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ConvhostUsageTest, AnswersWithTheRightCodeAndText) {
    const UsageCase& c = GetParam();
    const Outcome r = convhost(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // A null is checked too: that stream must then be empty. UnknownCommand, for example, needs
    // code 2, its message among the errors and nothing at all on the output.
    if (c.expectOut != nullptr)
        EXPECT_NE(r.out.find(c.expectOut), std::string::npos) << r.out;
    else
        EXPECT_TRUE(r.out.empty()) << r.out;
    if (c.expectErr != nullptr)
        EXPECT_NE(r.err.find(c.expectErr), std::string::npos) << r.err;
    else
        EXPECT_TRUE(r.err.empty()) << r.err;
}

// Help answers 0, a command line that can't be accepted 2, and a well-formed command that fails at
// its work, as in ModuleMissing, 1. The names become part of the test names, so they must be
// unique and can't contain spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Commands, ConvhostUsageTest,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, "Usage: convhost [OPTIONS] SUBCOMMAND", nullptr},
        UsageCase{"FieldsHelp", {"fields", "--help"}, 0, "Usage: convhost fields", nullptr},
        UsageCase{"HelpBeforeCommand", {"--help", "formats"}, 0, "Usage: convhost formats", nullptr},
        UsageCase{"ImportHelp", {"import", "--help"}, 0, "--dup", nullptr},
        UsageCase{"ExportHelp", {"export", "--help"}, 0, "-o,--output", nullptr},
        UsageCase{"ListHelp", {"list", "--help"}, 0, "--folder", nullptr},
        UsageCase{"NoCommand", {}, 2, nullptr, "A subcommand is required"},
        UsageCase{"UnknownCommand", {"export2"}, 2, nullptr, "unknown command export2"},
        UsageCase{"UnknownOption", {"fields", "--fast"}, 2, nullptr, "not expected: --fast"},
        UsageCase{"ExtraArgument", {"formats", "Journal"}, 2, nullptr, "not expected: Journal"},
        UsageCase{"ModuleWithoutPath", {"fields", "--module"}, 2, nullptr, "--module"},
        UsageCase{
            "UnknownFormat", {"export", "--format", "xml"}, 2, nullptr, "xml not in {csv,jsonl,json,ics}"},
        UsageCase{
            "UnknownDup", {"import", "--dup", "keep", "a.csv"}, 2, nullptr, "keep not in {skip,replace,add}"},
        UsageCase{"ImportWithoutFile", {"import"}, 2, nullptr, "FILE is required"},
        UsageCase{
            "ImportOfUnknownKind", {"import", "notes.txt"}, 2, nullptr, "can't tell the format of notes.txt"},
        UsageCase{"ModuleMissing",
                  {"--module", "/nonexistent/KQJrnl.KRM", "formats"},
                  1,
                  nullptr,
                  "can't load the module /nonexistent/KQJrnl.KRM: "}),
    [](const auto& info) { return std::string(info.param.name); });

// An export to the null device writes nothing anywhere and succeeds: a device is written in place, never
// replaced by a file (on Windows a reserved name is the device with any extension, in any folder).
TEST_F(ConvhostTest, AnExportToTheNullDeviceSucceedsAndLeavesNoFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "convhost-null-device";
    // The folder name is fixed, so a run that broke off may have left its store here; an old
    // record in it would spoil the count of 1 expected below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    kqmapi::admin::reset(); // the provider opens the store --store names afresh
    const std::string store = (dir / "journal.kqstore").string();
    const std::string input = (dir / "in.csv").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it. One header and one data line make one record.
    std::ofstream(input, std::ios::binary) << "Subject,Start Date\r\nOne,2024-03-04\r\n";
    ASSERT_EQ(convhost({"import", "--store", store, "-q", input}).code, 0);
#ifdef _WIN32
    const std::vector<std::string> devices = {"NUL", "nul.csv", "Nul.jsonl", (dir / "NUL").string()};
#else
    const std::vector<std::string> devices = {"/dev/null"};
#endif
    for (const std::string& device : devices) {
        const Outcome r = convhost({"export", "--store", store, "-o", device});
        EXPECT_EQ(r.code, 0) << device << ": " << r.err;
        // Nothing written to the device can be read back, so this summary is the evidence that the
        // record was exported. It must be the same for each device.
        EXPECT_EQ(r.err, "convhost: exported 1 record from Mailbox\\Journal\n") << device;
    }
    std::vector<std::string> left;
    // rfind with position 0 matches only at the start of the name, so journal.kqstore and longer
    // names beginning with it are skipped, while in.csv is kept.
    for (const auto& entry : fs::directory_iterator(dir))
        if (const std::string name = entry.path().filename().string(); name.rfind("journal.kqstore", 0) != 0)
            left.push_back(name); // the store and its journal files aside
    // The input is all that may remain; an output file created in this folder under a device's
    // name would appear here as a second entry.
    EXPECT_EQ(left, std::vector<std::string>{"in.csv"});
    // The provider is reset and the variable set back to memory before the folder goes, so later
    // tests in this process don't look for a store in a deleted place.
    kqmapi::admin::reset();
    kqtest::setEnv("KQMAPI_STORE", ":memory:"); // --store set it for the process
    fs::remove_all(dir);
}

#ifdef _WIN32
// Windows keeps the zone in its own settings, where a TZ value reaches nothing: every journal command
// refuses --tz as a usage error instead of converting in another zone than the one asked for.
TEST_F(ConvhostTest, EveryJournalCommandRefusesTzOnWindows) {
    // import gets a file name, though the test creates no such file, because without one it would
    // be a usage error for that reason instead. The first word of each command labels its
    // failures.
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--tz", "UTC"}, {"export", "--tz", "Europe/Berlin"}, {"import", "--tz", "UTC", "a.csv"}};
    for (const auto& args : commands) {
        const Outcome r = convhost(args);
        EXPECT_EQ(r.code, 2) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("--tz: not available on Windows: the zone comes from the system's settings"),
                  std::string::npos)
            << args[0] << ": " << r.err;
    }
}
#endif

} // namespace
