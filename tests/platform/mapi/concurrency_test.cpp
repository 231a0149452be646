// Many processes on one store file: writers through the module give the result of running one after
// another, readers see whole records only, a writer that waits too long writes nothing, and a process
// killed while it holds the file leaves a store the next one opens.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "JournalSample.h"
#include "file_store.h"

namespace mapitest {
namespace {

constexpr std::uint32_t kSeed = 11;

class ConcurrencyTest : public FileStoreTest {
protected:
    std::unique_ptr<ChildProcess> process(const std::vector<std::string>& args) {
        return std::make_unique<ChildProcess>(
            binPath("mapi_store_child"), args,
            std::vector<std::pair<std::string, std::string>>{{"KQMAPI_STORE", file}, {"TZ", "UTC"}});
    }
    std::unique_ptr<ChildProcess> importer(std::uint32_t count, const std::string& dup, int waitMs = -1) {
        std::vector<std::string> args{"import", std::to_string(kSeed), std::to_string(count), dup};
        if (waitMs >= 0)
            args.push_back(std::to_string(waitMs));
        return process(args);
    }
    // A process that keeps a saved message open, so holds the write lock; null when it did not get there.
    std::unique_ptr<ChildProcess> holdingProcess() {
        auto holder = process({"hold-message", "held"});
        std::string line;
        if (!holder->readLine(line) || line != "holding")
            return nullptr;
        return holder;
    }
    // The store file exists before the processes start, so they share it rather than race to make it, and
    // holds the names the module maps, so opening the journal writes nothing.
    void makeStore() {
        std::vector<std::unique_ptr<ChildProcess>> first;
        first.push_back(importer(0, "skip"));
        ASSERT_NO_FATAL_FAILURE(startTogether(first));
        finish(first);
    }
    // Waits until every process has the journal open (it may wait for the others on the way), then lets
    // them all go at once. A process that does not get there is killed, with the others, so none waits
    // for ever at the barrier.
    static void startTogether(const std::vector<std::unique_ptr<ChildProcess>>& processes) {
        for (const auto& p : processes) {
            std::string line;
            while (p->readLine(line, 60000) && line.rfind("waiting ", 0) == 0) {
            }
            if (line != "ready") {
                for (const auto& other : processes)
                    other->kill();
                FAIL() << "a process did not open the journal: " << line;
            }
        }
        for (const auto& p : processes)
            p->send("go");
    }
    // Every process ends with "done" and exit 0; answers the other lines they printed.
    static std::vector<std::string> finish(const std::vector<std::unique_ptr<ChildProcess>>& processes) {
        std::vector<std::string> others;
        for (const auto& p : processes) {
            std::vector<std::string> lines;
            for (std::string line; p->readLine(line, 120000);)
                lines.push_back(line);
            EXPECT_EQ(p->wait(), 0) << ::testing::PrintToString(lines);
            auto done = std::find(lines.begin(), lines.end(), "done");
            EXPECT_NE(done, lines.end()) << ::testing::PrintToString(lines);
            for (const auto& line : lines)
                if (line != "done")
                    others.push_back(line);
        }
        return others;
    }
    // How many items of the journal each (subject, start) pair has, as a new process reads the file.
    std::map<std::pair<std::string, std::uint64_t>, int> copies() {
        startAfresh();
        admin::StoreOptions options;
        options.file = file;
        options.readOnly = true;
        admin::Store store = admin::createStore("", options);
        const ULONG start = kqstore::JournalTags::ofStore(store).start;
        std::map<std::pair<std::string, std::uint64_t>, int> out;
        for (const auto& m : store.folder("Journal").messages()) {
            const admin::Value* when = m.find(start);
            ++out[{m.text(PR_SUBJECT), when ? admin::fileTicks(std::get<FILETIME>(*when)) : 0}];
        }
        return out;
    }
    // One copy of each of the first `count` records and nothing else.
    void expectOneCopyOfEach(std::uint32_t count) {
        auto found = copies();
        EXPECT_EQ(found.size(), count);
        for (const auto& [key, n] : found)
            EXPECT_EQ(n, 1) << key.first << " at " << key.second;
        EXPECT_EQ(admin::checkStoreFile(file).problems, std::vector<std::string>{});
    }
};

struct Importers {
    const char* name;
    std::vector<const char*> dup; // one process each
    std::uint32_t records;
    std::uint32_t alreadyIn; // records imported before they start
};

class ImportersTest : public ConcurrencyTest, public ::testing::WithParamInterface<Importers> {};

// Each process's duplicate search and its save are one step against the others: whatever the mix of
// settings, the journal ends with one copy of every record, as when they run one after another.
TEST_P(ImportersTest, ConcurrentImportsOfOneFileLeaveOneCopyOfEachRecord) {
    const Importers& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeStore());
    if (c.alreadyIn > 0) {
        std::vector<std::unique_ptr<ChildProcess>> first;
        first.push_back(importer(c.alreadyIn, "skip"));
        ASSERT_NO_FATAL_FAILURE(startTogether(first));
        finish(first);
    }
    std::vector<std::unique_ptr<ChildProcess>> processes;
    for (const char* dup : c.dup)
        processes.push_back(importer(c.records, dup));
    ASSERT_NO_FATAL_FAILURE(startTogether(processes));
    finish(processes);
    expectOneCopyOfEach(c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, ImportersTest,
    ::testing::Values(
        Importers{"TwoSkips", {"skip", "skip"}, 400, 0},
        Importers{"EightSkips", {"skip", "skip", "skip", "skip", "skip", "skip", "skip", "skip"}, 150, 0},
        Importers{"ReplaceAgainstSkip", {"replace", "skip"}, 300, 100},
        Importers{"TwoReplaces", {"replace", "replace"}, 200, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader's table is one state of the file: while another process replaces every record (the old item
// moved to Deleted Items in the same step), each reading finds every record once, each whole with its
// contacts and body, never an item half replaced or one whose recipients went with its move.
TEST_F(ConcurrencyTest, AReaderDuringAnImportSeesWholeRecordsOnly) {
    constexpr std::uint32_t kRecords = 300;
    ASSERT_NO_FATAL_FAILURE(makeStore());
    {
        std::vector<std::unique_ptr<ChildProcess>> seed;
        seed.push_back(importer(kRecords, "skip"));
        ASSERT_NO_FATAL_FAILURE(startTogether(seed));
        finish(seed);
    }
    startAfresh();
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> journal = openJournal(session.get());
    ULONG type = 0;
    // What each record holds, by its subject and start.
    const auto tags = kqstore::JournalTags::ofStore(admin::defaultStore());
    using Key = std::pair<std::string, std::uint64_t>;
    std::map<Key, kqstore::JournalItem> expected;
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        auto item = kqstore::journalItem(tags, kSeed, i);
        Key key;
        for (const auto& p : item.props) {
            if (p.tag == PR_SUBJECT)
                key.first = std::get<std::string>(p.value);
            if (p.tag == tags.start)
                key.second = admin::fileTicks(std::get<FILETIME>(p.value));
        }
        expected.emplace(key, item);
    }
    ASSERT_EQ(expected.size(), kRecords);

    std::vector<std::unique_ptr<ChildProcess>> writers;
    writers.push_back(importer(kRecords, "replace"));
    ASSERT_NO_FATAL_FAILURE(startTogether(writers));
    int readings = 0;
    bool writerDone = false;
    // The limit only ends a writer that hangs; the test reads for as long as the import runs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!writerDone && std::chrono::steady_clock::now() < giveUp) {
        Ref<IMAPITable> table;
        ASSERT_EQ(journal->GetContentsTable(0, table.out()), S_OK);
        SizedSPropTagArray(3, columns) = {
            3, {PR_ENTRYID, PR_SUBJECT, PROP_TAG(PT_SYSTIME, PROP_ID(tags.start))}};
        ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
        Rows rows;
        ASSERT_EQ(table->QueryRows(1000, 0, rows.out()), S_OK);
        ASSERT_EQ(rows.count(), kRecords) << "reading " << readings;
        std::set<Key> seen;
        for (ULONG r = 0; r < rows.count(); ++r) {
            const SPropValue& start = rows.at(r, 2);
            ASSERT_EQ(PROP_TYPE(start.ulPropTag), static_cast<ULONG>(PT_SYSTIME));
            const Key key{rows.at(r, 1).Value.lpszA, admin::fileTicks(start.Value.ft)};
            SCOPED_TRACE(key.first);
            seen.insert(key);
            auto it = expected.find(key);
            ASSERT_NE(it, expected.end());
            SBinary id = rows.at(r, 0).Value.bin;
            Ref<IMessage> message;
            ASSERT_EQ(journal->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                         MAPI_BEST_ACCESS, &type, message.unknown()),
                      S_OK);
            SizedSPropTagArray(1, bodyTag) = {1, {PR_BODY}};
            ULONG count = 0;
            Buffer<SPropValue> body;
            ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&bodyTag), 0, &count, body.out()),
                      S_OK);
            ASSERT_EQ(PROP_TYPE(body->ulPropTag), static_cast<ULONG>(PT_STRING8));
            for (const auto& p : it->second.props) {
                if (p.tag == PR_BODY) {
                    EXPECT_EQ(std::string(body->Value.lpszA), std::get<std::string>(p.value));
                }
            }
            Ref<IMAPITable> recipients;
            ASSERT_EQ(message->GetRecipientTable(0, recipients.out()), S_OK);
            ULONG recipientCount = 0;
            ASSERT_EQ(recipients->GetRowCount(0, &recipientCount), S_OK);
            EXPECT_EQ(recipientCount, it->second.recipients.size());
        }
        EXPECT_EQ(seen.size(), kRecords);
        ++readings;
        std::string line;
        writerDone = writers[0]->readLine(line, 20) || writers[0]->ended();
        if (writerDone) {
            EXPECT_EQ(line, "done");
        }
    }
    EXPECT_TRUE(writerDone) << "the writer did not finish";
    EXPECT_GE(readings, 2) << "no reading overlapped the import";
    EXPECT_EQ(writers[0]->wait(), 0);
}

// A writer that finds the file held by another process waits up to the busy timeout, tells once that it
// waits, then answers MAPI_E_BUSY, and nothing of it is kept: the module's write reports the store busy.
TEST_F(ConcurrencyTest, AWriterBlockedPastTheTimeoutAnswersBusyWritesNothingAndIsToldOnce) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    auto holder = holdingProcess();
    ASSERT_TRUE(holder);
    std::string line;

    // Through MAPI in this process.
    {
        Ref<IMAPISession> session;
        ASSERT_EQ(logon(session), S_OK);
        Ref<IMAPIFolder> journal = openJournal(session.get(), MAPI_MODIFY);
        std::vector<std::string> notices;
        admin::setBusyNotice([&](const std::string& f) { notices.push_back(f); });
        admin::setBusyTimeout(300);
        Ref<IMessage> message;
        EXPECT_EQ(journal->CreateMessage(nullptr, 0, message.out()), MAPI_E_BUSY);
        EXPECT_FALSE(message);
        EXPECT_EQ(notices, std::vector<std::string>{file});
        EXPECT_NE(admin::lastStoreError().find(file), std::string::npos) << admin::lastStoreError();
        admin::setBusyNotice({});
    }
    // Through the module in a process of its own.
    auto writer = importer(5, "skip", 300);
    ASSERT_TRUE(writer->readLine(line));
    ASSERT_EQ(line, "ready");
    writer->send("go");
    std::vector<std::string> lines;
    while (writer->readLine(line))
        lines.push_back(line);
    EXPECT_EQ(writer->wait(), 1);
    // One notice for the record's wait (the module's close waits again, to record the folder's state).
    ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "waiting " + file);
    EXPECT_EQ(lines[1].rfind("failed 350 " + file + ": busy", 0), 0u) << lines[1];

    holder->send("release");
    ASSERT_TRUE(holder->readLine(line));
    EXPECT_EQ(line, "released");
    EXPECT_EQ(holder->wait(), 0);
    auto found = copies();
    ASSERT_EQ(found.size(), 1u) << "only the holder's message";
    EXPECT_EQ(found.begin()->first.first, "held");
}

// Within the timeout a writer waits for the other process's message and then goes on.
TEST_F(ConcurrencyTest, AWriterWaitsForAMessageAnotherProcessHoldsAndThenSaves) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    auto holder = holdingProcess();
    ASSERT_TRUE(holder);
    std::string line;
    auto writer = importer(3, "skip", 60000);
    ASSERT_TRUE(writer->readLine(line));
    writer->send("go");
    ASSERT_TRUE(writer->readLine(line));
    EXPECT_EQ(line, "waiting " + file);
    holder->send("release");
    std::vector<std::unique_ptr<ChildProcess>> writers;
    writers.push_back(std::move(writer));
    finish(writers);
    EXPECT_EQ(copies().size(), 4u);
}

struct Kill {
    const char* name;
    std::vector<std::string> args; // the process killed once it prints its first line
    std::size_t itemsAfter;        // in the journal of the reopened store
};

class KillTest : public ConcurrencyTest, public ::testing::WithParamInterface<Kill> {};

// kill -9 of a process that holds the write lock in the middle of a record (saved, not released), or that
// reads one snapshot: the next open recovers the file, the integrity check passes, nothing of the record
// in flight is there, and writers go on at once.
TEST_P(KillTest, AfterAKillTheNextOpenRecoversAWholeStore) {
    ASSERT_NO_FATAL_FAILURE(makeStore());
    {
        std::vector<std::unique_ptr<ChildProcess>> seed;
        seed.push_back(importer(4, "skip"));
        ASSERT_NO_FATAL_FAILURE(startTogether(seed));
        finish(seed);
    }
    auto victim = process(GetParam().args);
    std::string line;
    ASSERT_TRUE(victim->readLine(line));
    victim->kill();
    EXPECT_EQ(victim->wait(), 128 + SIGKILL);

    EXPECT_EQ(admin::checkStoreFile(file).problems, std::vector<std::string>{});
    EXPECT_EQ(copies().size(), GetParam().itemsAfter);
    std::vector<std::unique_ptr<ChildProcess>> after;
    after.push_back(importer(6, "skip", 1000));
    ASSERT_NO_FATAL_FAILURE(startTogether(after));
    finish(after);
    EXPECT_EQ(copies().size(), 6u);
    EXPECT_EQ(admin::checkStoreFile(file).problems, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Victims, KillTest,
                         ::testing::Values(Kill{"WriterHoldingTheLock", {"hold-message", "in flight"}, 4},
                                           Kill{"ReaderInASnapshot", {"read"}, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mapitest
