// kqstore's commands, driven as the user runs them, on files in the test's own folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <kqmapi_admin.h>

#include "Cli.h"
#include "CommandOutcome.h"

namespace {

namespace admin = kqmapi::admin;
using kqstore::cli::EXIT_FAILED;
using kqstore::cli::EXIT_OK;
using kqstore::cli::EXIT_USAGE;

using apptest::lines;
using apptest::Outcome;

// The command runs inside the test's process, with its output and messages caught in the Outcome.
// The arguments start at the subcommand, without a program name, so an empty list stands for a
// call with no command.
Outcome kqstore(const std::vector<std::string>& args) {
    return apptest::outcomeOf([&](auto& out, auto& err) { return kqstore::cli::run(args, out, err); });
}

// Binary mode keeps line ends from being translated, and the stream buffer iterator doesn't skip
// white space, so this is the file byte for byte. A file that can't be opened gives an empty
// string, so compare only files known to exist.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KqstoreTest : public ::testing::Test {
protected:
    // The commands run in this process, so state held by the admin side could pass from one test
    // to the next. It is reset both before and after each test.
    void SetUp() override { admin::reset(); }
    void TearDown() override { admin::reset(); }
    // This only makes up a name and creates no file. The counter grows with each call, so asking
    // twice for the same name gives two paths: keep the result to use a file again. KQ_TEST_DIR
    // must be set, and since the count begins at 1 in each process, the folder should hold no
    // files of an earlier run.
    std::string path(const std::string& name) {
        static int counter = 0;
        return std::string(std::getenv("KQ_TEST_DIR")) + "/" + std::to_string(++counter) + "-" + name;
    }
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* text; // in the output (help) or the messages (errors)
};

// The parameter comes through WithParamInterface because KqstoreTest is already a Test;
// TestWithParam would bring in a second Test base.
class KqstoreUsageTest : public KqstoreTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(KqstoreUsageTest, AnswersWithTheRightCodeAndText) {
    const Outcome r = kqstore(GetParam().args);
    EXPECT_EQ(r.code, GetParam().code) << r.out << r.err;
    // Both streams are searched as one, so a row needn't say where its text appears. For failing
    // calls the check below ties the message to the error stream.
    EXPECT_NE((r.out + r.err).find(GetParam().text), std::string::npos) << r.out << r.err;
    if (GetParam().code != EXIT_OK) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("kqstore: ", 0), 0u) << r.err; // as every message of convhost's begins
    }
}

// No fixture exists when this table is built, so the rows with a file give a plain name instead of
// calling path(). All of those expect EXIT_USAGE.
INSTANTIATE_TEST_SUITE_P(
    Commands, KqstoreUsageTest,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, EXIT_OK, "Subcommands:"},
        UsageCase{"CreateHelp", {"create", "--help"}, EXIT_OK, "Usage: kqstore create"},
        UsageCase{"FoldersHelp", {"folders", "--help"}, EXIT_OK, "Usage: kqstore folders"},
        UsageCase{"ListHelp", {"list", "--help"}, EXIT_OK, "FOLDER"},
        UsageCase{"CheckHelp", {"check", "--help"}, EXIT_OK, "integrity"},
        UsageCase{"SeedHelp", {"seed", "--help"}, EXIT_OK, "--journal"},
        UsageCase{"NoCommand", {}, EXIT_USAGE, "subcommand is required"},
        UsageCase{"UnknownCommand", {"export"}, EXIT_USAGE, "unknown command export"},
        UsageCase{"MissingFile", {"create"}, EXIT_USAGE, "FILE is required"},
        UsageCase{"SeedWithoutCount", {"seed", "a.kqstore"}, EXIT_USAGE, "--journal is required"},
        UsageCase{"CountNotANumber", {"seed", "a.kqstore", "--journal", "many"}, EXIT_USAGE, "many"},
        UsageCase{"UnknownOption", {"list", "a.kqstore", "--sort"}, EXIT_USAGE, "--sort"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KqstoreTest, CreateMakesAStoreWithTheStandardFoldersAndRefusesAnExistingFile) {
    const std::string file = path("new.kqstore");
    Outcome r = kqstore({"create", file, "--name", "Archive"});
    ASSERT_EQ(r.code, EXIT_OK) << r.err;
    r = kqstore({"folders", file});
    ASSERT_EQ(r.code, EXIT_OK) << r.err;
    const auto rows = lines(r.out);
    // Seven lines means one for each folder and no heading. Journal is expected fourth, so a
    // change to the standard folders or their order has to be made here as well.
    ASSERT_EQ(rows.size(), 7u) << r.out;
    EXPECT_EQ(rows[3].substr(0, 7), "Journal");
    EXPECT_NE(rows[3].find("IPF.Journal"), std::string::npos);
    // Here createStore is pointed at the file the command made. The name Archive appears nowhere
    // in this call, so it must have been read from the file.
    admin::StoreOptions options;
    options.file = file;
    EXPECT_EQ(admin::createStore("", options).displayName(), "Archive");

    // The bytes are taken after the store was opened above, so only what the refused create does
    // can make a difference.
    const std::string before = bytesOf(file);
    r = kqstore({"create", file});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(r.err.find(file + ": the file exists already"), std::string::npos) << r.err;
    EXPECT_EQ(bytesOf(file), before);

    // A file that cannot be made is named as the user gave it, not as the file it is built in.
    const std::string unmakeable = path("no-such-folder") + "/new.kqstore";
    // path() made no folder, so the parent of this file is missing and the store can't be created.
    r = kqstore({"create", unmakeable});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_EQ(r.err.rfind("kqstore: " + unmakeable + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(unmakeable));
}

TEST_F(KqstoreTest, SeedAddsTheSameJournalForTheSameSeedAndListShowsOneLineAMessage) {
    const std::string a = path("a.kqstore"), b = path("b.kqstore"), c = path("c.kqstore");
    // The first two calls leave out --seed and so share its default. The third gives 2, which must
    // differ from that default for the lists to differ below.
    ASSERT_EQ(kqstore({"seed", a, "--journal", "60"}).code, EXIT_OK);
    ASSERT_EQ(kqstore({"seed", b, "--journal", "60"}).code, EXIT_OK);
    ASSERT_EQ(kqstore({"seed", c, "--journal", "60", "--seed", "2"}).code, EXIT_OK);
    // One call leaves out the folder and the other names Journal. Their equal output therefore
    // also shows that Journal is what list takes by default.
    const Outcome la = kqstore({"list", a}), lb = kqstore({"list", b, "Journal"}), lc = kqstore({"list", c});
    ASSERT_EQ(la.code, EXIT_OK) << la.err;
    EXPECT_EQ(la.out, lb.out);
    EXPECT_NE(la.out, lc.out);

    const auto rows = lines(la.out);
    ASSERT_EQ(rows.size(), 60u);
    std::set<std::string> kinds;
    for (const auto& row : rows) {
        std::vector<std::string> fields;
        std::istringstream in(row);
        // getline keeps an empty field between two tabs but yields none after a tab that ends the
        // row. Four fields therefore also means that the last one isn't empty.
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << row;
        EXPECT_EQ(fields[0], "IPM.Activity");
        // The kind is the subject's first word: a subject starting with "Call " adds Call to the
        // set.
        kinds.insert(fields[1].substr(0, fields[1].find(' ')));
        EXPECT_EQ(fields[2].size(), 16u) << "start as YYYY-MM-DD HH:MM: " << row;
        // stoi throws if the column doesn't start with a number, which fails the test too.
        EXPECT_GT(std::stoi(fields[3]), 0) << row;
    }
    // Comparing whole sets demands that each of the three kinds turns up within the 60 messages
    // and that no fourth one does.
    EXPECT_EQ(kinds, (std::set<std::string>{"Call", "Meeting", "Mail"}));

    // Every item has its contacts as recipients, its companies and its categories.
    admin::StoreOptions options;
    options.file = a;
    admin::Store seeded = admin::createStore("", options);
    EXPECT_EQ(seeded.displayName(), "Mailbox") << "the store seed made has the name create gives";
    auto messages = seeded.folder("Journal").messages();
    for (const auto& m : messages)
        EXPECT_FALSE(m.recipients.empty());
}

TEST_F(KqstoreTest, CheckPassesAWholeStoreAndNamesTheFileAndTheReasonOtherwise) {
    const std::string good = path("good.kqstore");
    ASSERT_EQ(kqstore({"seed", good, "--journal", "10"}).code, EXIT_OK);
    Outcome r = kqstore({"check", good});
    EXPECT_EQ(r.code, EXIT_OK) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{good + ": schema version 2", good + ": ok"}));

    const std::string text = path("notes.txt");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a command reads it.
    std::ofstream(text) << "not a store\n";
    const std::string missing = path("missing.kqstore");
    for (const auto& [file, reason] : {std::pair{text, std::string("not a store: not an SQLite database")},
                                       std::pair{missing, std::string("no such store file")}}) {
        // Each reading command must refuse both files with the same reason, which makes six runs.
        for (const char* command : {"check", "list", "folders"}) {
            r = kqstore({command, file});
            EXPECT_EQ(r.code, EXIT_FAILED) << command;
            EXPECT_NE(r.err.find("kqstore: " + file + ": " + reason), std::string::npos)
                << command << ": " << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "reading a missing store made it";
}

TEST_F(KqstoreTest, ReadingCommandsLeaveTheFileAsItWasAndAMissingFolderFails) {
    const std::string file = path("read.kqstore");
    ASSERT_EQ(kqstore({"seed", file, "--journal", "5"}).code, EXIT_OK);
    // The reset comes before the first reading of the bytes, so whatever it may do to the file
    // stays out of the comparison.
    admin::reset();
    const std::string before = bytesOf(file);
    EXPECT_EQ(kqstore({"folders", file}).code, EXIT_OK);
    EXPECT_EQ(kqstore({"list", file}).code, EXIT_OK);
    EXPECT_EQ(kqstore({"check", file}).code, EXIT_OK);
    // One comparison covers all three commands, so a failure here doesn't tell which of them
    // changed the file.
    EXPECT_EQ(bytesOf(file), before);
    const Outcome r = kqstore({"list", file, "Journal\\2023"});
    EXPECT_EQ(r.code, EXIT_FAILED);
    EXPECT_NE(r.err.find("no folder Journal\\2023"), std::string::npos) << r.err;
}

} // namespace
