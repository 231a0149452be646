// convhost as separate processes on one store file: imports at the same time, an export during an
// import, and imports and exports stopped by SIGINT, SIGTERM and SIGKILL. The processes meet at record
// boundaries (CONVHOST_TEST_STOP_AFTER), never after a sleep.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include <kqmapi_admin.h>

#include "CommandOutcome.h"
#include "ConvhostProcess.h"

namespace {

namespace admin = kqmapi::admin;
namespace fs = std::filesystem;
using apptest::Process;
using apptest::ProcessOptions;

// A record as another program writes JSON Lines: keys in its own order, a body with a CR LF, a list.
std::string recordLine(int i) {
    char start[64];
    std::snprintf(start, sizeof start, "2024-%02d-%02d\",\"Start Time\":\"%02d:%02d:00", 1 + i % 12,
                  1 + i % 28, 8 + i % 10, (i * 7) % 60);
    return "{\"Start Date\":\"" + std::string(start) + "\",\"Subject\":\"Call " + std::to_string(i) +
           "\",\"Duration\":" + std::to_string(5 + i % 90) + ",\"Body\":\"Notes of call " +
           std::to_string(i) + "\\r\\nsecond line\",\"Categories\":[\"Business\",\"Follow up\"]}\n";
}

class ConcurrentRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::getenv("KQ_TEST_DIR");
        store_ = (dir_ / "journal.kqstore").string();
        tmp_ = dir_ / "tmp";
        fs::create_directories(tmp_);
        // Made beforehand, so that what the processes race over is the records, not the new file.
        ASSERT_EQ(convhost({"import", "--store", store_, "-q", writeInput("none.jsonl", 0)})->wait(), 0);
    }
    void TearDown() override { admin::reset(); }

    std::string writeInput(const std::string& name, int count, int from = 0) {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        for (int i = from; i < from + count; ++i)
            out << recordLine(i);
        return path.string();
    }

    std::unique_ptr<Process> convhost(const std::vector<std::string>& args, ProcessOptions options = {}) {
        options.env.push_back({"TMPDIR", tmp_.string()});
        return std::make_unique<Process>("convhost", args, dir_.string(), options);
    }

    // How often each subject is in the journal, and how many items Deleted Items holds, read as another
    // client of the file would.
    std::map<std::string, int> subjects(std::size_t* deleted = nullptr) {
        admin::reset();
        admin::setDefaultStoreFile(store_);
        std::map<std::string, int> seen;
        for (const admin::MessageData& m : admin::defaultStore().folder("Journal").messages())
            ++seen[m.text(PR_SUBJECT)];
        if (deleted != nullptr)
            *deleted = admin::defaultStore().wastebasket().messageCount();
        admin::reset();
        return seen;
    }

    // Each of `count` records once.
    void expectEachOnce(int count) {
        const std::map<std::string, int> seen = subjects();
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
        for (const auto& [subject, times] : seen)
            EXPECT_EQ(times, 1) << subject;
    }

    bool tmpIsEmpty() const { return fs::is_empty(tmp_); }

    fs::path dir_;
    fs::path tmp_;
    std::string store_;
};

class ConcurrentImportTest : public ConcurrentRunsTest, public ::testing::WithParamInterface<int> {};

// Processes released together at their first record, each with the default skip: the result is that of
// running them one after another.
TEST_P(ConcurrentImportTest, SkipImportsOfOneFileGiveOneCopyOfEachRecord) {
    const std::string input = writeInput("calls.jsonl", 150);
    std::vector<std::unique_ptr<Process>> imports;
    for (int i = 0; i < GetParam(); ++i)
        imports.push_back(convhost({"import", "--store", store_, "-q", input}, apptest::stoppingAfter(0)));
    for (auto& p : imports)
        ASSERT_TRUE(p->waitStopped()) << p->err();
    for (auto& p : imports)
        p->resume();
    for (auto& p : imports) {
        EXPECT_EQ(p->wait(), 0) << p->err();
        // Taking turns makes a writer wait at many records; it says so once.
        const std::string err = p->err();
        std::size_t told = 0;
        for (std::size_t at = 0; (at = err.find("waiting for another process", at)) != std::string::npos;
             ++at)
            ++told;
        EXPECT_LE(told, 1u) << err;
    }
    expectEachOnce(150);
}

INSTANTIATE_TEST_SUITE_P(Processes, ConcurrentImportTest, ::testing::Values(2, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Processes"; });

TEST_F(ConcurrentRunsTest, ReplaceAgainstSkipGivesOneCopyOfEachRecord) {
    const std::string input = writeInput("calls.jsonl", 120);
    ASSERT_EQ(convhost({"import", "--store", store_, "-q", input})->wait(), 0);
    auto replace =
        convhost({"import", "--store", store_, "-q", "--dup", "replace", input}, apptest::stoppingAfter(0));
    auto skip = convhost({"import", "--store", store_, "-q", input}, apptest::stoppingAfter(0));
    ASSERT_TRUE(replace->waitStopped());
    ASSERT_TRUE(skip->waitStopped());
    replace->resume();
    skip->resume();
    EXPECT_EQ(replace->wait(), 0) << replace->err();
    EXPECT_EQ(skip->wait(), 0) << skip->err();
    std::size_t deleted = 0;
    const std::map<std::string, int> seen = subjects(&deleted);
    EXPECT_EQ(seen.size(), 120u);
    for (const auto& [subject, times] : seen)
        EXPECT_EQ(times, 1) << subject;
    EXPECT_EQ(deleted, 120u) << "replace moved each earlier copy once";
}

// Every line of an export is a whole record of the input, and there are `least` of them at least.
void expectWholeRecords(const std::string& text, std::size_t least, std::size_t most) {
    const std::vector<std::string> lines = apptest::lines(text);
    EXPECT_GE(lines.size(), least);
    EXPECT_LE(lines.size(), most);
    for (const std::string& line : lines) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(record.is_object()) << line;
        const std::string subject = record.value("Subject", "");
        ASSERT_EQ(subject.rfind("Call ", 0), 0u) << line;
        const int i = std::stoi(subject.substr(5));
        const nlohmann::json source = nlohmann::json::parse(recordLine(i));
        for (const char* key : {"Start Date", "Start Time", "Duration", "Body", "Categories"})
            EXPECT_EQ(record.value(key, nlohmann::json()), source[key]) << key << " of " << line;
    }
}

TEST_F(ConcurrentRunsTest, AnExportDuringAnImportGivesWholeRecords) {
    const std::string input = writeInput("calls.jsonl", 200);
    auto import = convhost({"import", "--store", store_, "-q", input}, apptest::stoppingAfter(80));
    ASSERT_TRUE(import->waitStopped()) << import->err();
    auto held = convhost({"export", "--store", store_, "-q", "--format", "jsonl"});
    EXPECT_EQ(held->wait(), 0) << held->err();
    expectWholeRecords(held->out(), 80, 80);

    import->resume();
    auto during = convhost({"export", "--store", store_, "-q", "--format", "jsonl"});
    EXPECT_EQ(during->wait(), 0) << during->err();
    EXPECT_EQ(import->wait(), 0) << import->err();
    expectWholeRecords(during->out(), 80, 200);
}

struct InterruptCase {
    const char* name;
    const char* command;
    int signal;
    int code;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class InterruptTest : public ConcurrentRunsTest, public ::testing::WithParamInterface<InterruptCase> {};

// A signal at a record boundary: the command stops there, keeps what was saved (import) or leaves no
// file (export), removes its temporary file and exits as a shell expects of that signal.
TEST_P(InterruptTest, StopsAtARecordBoundaryAndTidiesUp) {
    const InterruptCase& c = GetParam();
    const std::string input = writeInput("calls.jsonl", 100);
    const std::string output = (dir_ / "out.jsonl").string();
    std::unique_ptr<Process> run;
    if (std::string(c.command) == "import") {
        // From standard input.
        run = convhost({"import", "--store", store_, "--format", "jsonl", "-"},
                       apptest::stoppingAfter(40, input));
    } else {
        ASSERT_EQ(convhost({"import", "--store", store_, "-q", input})->wait(), 0);
        std::ofstream(output) << "earlier\n";
        run = convhost({"export", "--store", store_, "-o", output}, apptest::stoppingAfter(40));
    }
    ASSERT_TRUE(run->waitStopped()) << run->err();
    if (std::string(c.command) == "import") {
        EXPECT_FALSE(tmpIsEmpty()) << "the checked records are kept aside";
    }
    run->signal(c.signal);
    run->resume();
    EXPECT_EQ(run->wait(), c.code);
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_EQ(admin::checkStoreFile(store_).problems, std::vector<std::string>{});
    if (std::string(c.command) == "import") {
        EXPECT_EQ(run->err(), "convhost: interrupted after 40 of 100 records; run the same import again to "
                              "finish, skip passes over what is in\n");
        expectEachOnce(40);
        auto again = convhost({"import", "--store", store_, input});
        EXPECT_EQ(again->wait(), 0);
        EXPECT_EQ(again->err(),
                  "convhost: imported 100 records into Mailbox\\Journal: 60 written, 40 skipped "
                  "as duplicates, 0 replaced, 0 dropped for want of a start date\n");
        expectEachOnce(100);
    } else {
        EXPECT_EQ(run->err(),
                  "convhost: interrupted after 40 of 100 records; nothing was written to " + output + "\n");
        std::ifstream in(output);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  "earlier\n");
        EXPECT_FALSE(fs::exists(output + ".part"));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"ImportInt", "import", SIGINT, 130},
                                           InterruptCase{"ImportTerm", "import", SIGTERM, 143},
                                           InterruptCase{"ExportInt", "export", SIGINT, 130},
                                           InterruptCase{"ExportTerm", "export", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

// What was checked is what is written: the records are kept aside once checked, so a file edited while
// the import writes changes nothing of it.
TEST_F(ConcurrentRunsTest, AFileEditedAfterItsCheckChangesNothingOfWhatIsWritten) {
    const std::string input = writeInput("calls.jsonl", 20);
    auto import = convhost({"import", "--store", store_, "-q", input}, apptest::stoppingAfter(0));
    ASSERT_TRUE(import->waitStopped()) << import->err();
    {
        std::ofstream edited(input, std::ios::binary | std::ios::trunc);
        edited << recordLine(0) << "{\"Subject\":\"edited\",\"Start Date\":\"2024-02-30\"}\n";
    }
    import->resume();
    EXPECT_EQ(import->wait(), 0) << import->err();
    expectEachOnce(20);
}

// On a terminal the progress bar is cleared before the interrupt is told, so the message has its line.
TEST_F(ConcurrentRunsTest, AnInterruptOnATerminalClearsTheProgressBarFirst) {
    const std::string input = writeInput("calls.jsonl", 50);
    const std::string program = std::string(KQ_PROGRAM_DIR) + "/convhost";
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("CONVHOST_TEST_STOP_AFTER", "20", 1);
        ::execl(program.c_str(), program.c_str(), "import", "--store", store_.c_str(), input.c_str(),
                nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_NE(screen.find("\rimport ["), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\x1b[Kconvhost: interrupted after 20 of 50 records;"), std::string::npos)
        << screen;
}

// SIGKILL lands somewhere among the saves after record 30: the next open recovers the file, its check
// passes, and the same import again completes it.
TEST_F(ConcurrentRunsTest, AKilledImportLeavesAWholeStoreThatARerunCompletes) {
    const std::string input = writeInput("calls.jsonl", 300);
    auto import = convhost({"import", "--store", store_, "-q", input}, apptest::stoppingAfter(30));
    ASSERT_TRUE(import->waitStopped()) << import->err();
    import->resume();
    import->signal(SIGKILL);
    EXPECT_EQ(import->wait(), 128 + SIGKILL);
    auto check =
        std::make_unique<Process>("kqstore", std::vector<std::string>{"check", store_}, dir_.string());
    EXPECT_EQ(check->wait(), 0) << check->out() << check->err();
    auto again = convhost({"import", "--store", store_, "-q", input});
    EXPECT_EQ(again->wait(), 0) << again->err();
    expectEachOnce(300);
}

// Another process's write transaction, left open on the store file for as long as this lives.
class HeldStore {
public:
    explicit HeldStore(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("can't hold " + file);
    }
    ~HeldStore() { release(); }
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;
    void release() {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

private:
    sqlite3* db_ = nullptr;
};

TEST_F(ConcurrentRunsTest, AStoreHeldPastTheWaitFailsSayingSoHavingWrittenNothing) {
    const std::string input = writeInput("calls.jsonl", 10);
    HeldStore held(store_);
    auto import = convhost({"import", "--store", store_, "--wait", "1", input});
    EXPECT_EQ(import->wait(), 1);
    held.release();
    EXPECT_NE(import->err().find("convhost: " + store_ + " is in use by another process"), std::string::npos)
        << import->err();
    EXPECT_NE(import->err().find("(--wait sets how long); nothing was imported\n"), std::string::npos)
        << import->err();
    EXPECT_TRUE(subjects().empty());
}

// A writer that finds the store held says it waits, and goes on once the other process is done.
TEST_F(ConcurrentRunsTest, AWriterWaitsForTheStoreThenGoesOn) {
    const std::string input = writeInput("calls.jsonl", 30);
    HeldStore held(store_);
    auto import =
        convhost({"import", "--store", store_, "--wait", "20", input}, apptest::stoppingWhenWaiting());
    ASSERT_TRUE(import->waitStopped()) << import->err();
    EXPECT_EQ(import->err(), "convhost: waiting for another process using " + store_ +
                                 " (at most 20 s; --wait sets how long)\n");
    held.release();
    import->resume();
    EXPECT_EQ(import->wait(), 0) << import->err();
    expectEachOnce(30);
}

// Ctrl-C while the store is waited for ends the command at once, not after --wait.
TEST_F(ConcurrentRunsTest, AnInterruptDuringAStoreWaitEndsAtOnce) {
    const std::string input = writeInput("calls.jsonl", 30);
    HeldStore held(store_);
    auto import = convhost({"import", "--store", store_, "--wait", "20", "--format", "jsonl", "-"},
                           apptest::stoppingWhenWaiting(input));
    ASSERT_TRUE(import->waitStopped()) << import->err();
    import->signal(SIGINT);
    import->resume();
    EXPECT_EQ(import->wait(), 130);
    held.release();
    EXPECT_NE(import->err().find("convhost: interrupted; nothing was imported\n"), std::string::npos)
        << import->err();
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_TRUE(subjects().empty());
}

} // namespace
