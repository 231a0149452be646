// Write batches: while one lives, the messages a process saves share one transaction of the file, which
// another process sees only once the batch commits, and whose commit keeps all of it or none.
#include "file_store.h"

namespace mapitest {
namespace {

// Another process's view of the file: its own connection, without this process's provider.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("can't open " + file);
    }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    long messages() {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM messages", -1, &statement, nullptr);
        const long count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return count;
    }
    // Whether it could take the write lock now, without waiting.
    bool canWrite() {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    }

private:
    sqlite3* db_ = nullptr;
};

class WriteBatchTest : public FileStoreTest {
protected:
    void SetUp() override {
        FileStoreTest::SetUp();
        ASSERT_EQ(logon(session), S_OK);
        journal = openJournal(session.get(), MAPI_MODIFY);
        admin::defaultStore(); // the file exists before another connection looks at it
    }
    void TearDown() override {
        journal.reset();
        session.reset();
        FileStoreTest::TearDown();
    }
    // A message saved as a writer saves it: created, set, saved and released.
    void save(const char* subject) {
        Ref<IMessage> message;
        ASSERT_EQ(journal->CreateMessage(nullptr, 0, message.out()), S_OK);
        SPropValue value{};
        value.ulPropTag = PR_SUBJECT;
        value.Value.lpszA = const_cast<LPSTR>(subject);
        ASSERT_EQ(message->SetProps(1, &value, nullptr), S_OK);
        ASSERT_EQ(message->SaveChanges(0), S_OK);
    }
    std::vector<std::string> subjects() {
        std::vector<std::string> out;
        for (const auto& m : admin::defaultStore().folder("Journal").messages())
            out.push_back(m.text(PR_SUBJECT));
        return out;
    }

    Ref<IMAPISession> session;
    Ref<IMAPIFolder> journal;
};

TEST_F(WriteBatchTest, OtherProcessesSeeTheBatchOnlyOnceItCommitsAndWaitForItMeanwhile) {
    OtherConnection other(file);
    const long before = other.messages();
    admin::WriteBatch batch;
    save("one");
    save("two");
    EXPECT_EQ(subjects(), (std::vector<std::string>{"one", "two"})) << "this process sees its own saves";
    EXPECT_EQ(other.messages(), before);
    EXPECT_FALSE(other.canWrite());

    batch.commit();
    EXPECT_EQ(other.messages(), before + 2);
    EXPECT_TRUE(other.canWrite()) << "the lock is free between the batch's commits";

    save("three");
    EXPECT_FALSE(other.canWrite());
    batch.commit();
    EXPECT_EQ(other.messages(), before + 3);
}

TEST_F(WriteBatchTest, DueAfterItsWritesOrItsAge) {
    admin::WriteBatch byWrites(3, std::chrono::hours(1));
    EXPECT_FALSE(byWrites.due());
    EXPECT_FALSE(byWrites.due());
    EXPECT_TRUE(byWrites.due());
    byWrites.commit();
    EXPECT_FALSE(byWrites.due()) << "a commit starts the count again";

    admin::WriteBatch byAge(1000, std::chrono::milliseconds(0));
    EXPECT_TRUE(byAge.due());
}

// Each save is a savepoint (one commit each); the batch's commit is the one after them, and fails.
TEST_F(WriteBatchTest, ACommitThatFailsKeepsNoneOfTheBatchAndSaysSo) {
    save("before");
    admin::WriteBatch batch;
    save("one");
    save("two");
    faults::failStoreCommit(MAPI_E_DISK_ERROR, 1);
    try {
        batch.commit();
        ADD_FAILURE() << "the commit failed without a word";
    } catch (const admin::StoreFileError& error) {
        EXPECT_EQ(error.code, MAPI_E_DISK_ERROR);
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
    EXPECT_EQ(subjects(), std::vector<std::string>{"before"});

    save("after");
    batch.commit();
    journal.reset();
    session.reset();
    startAfresh();
    EXPECT_EQ(subjects(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(WriteBatchTest, WhatIsLeftIsCommittedWhenTheBatchEndsOrTheStoreCloses) {
    {
        admin::WriteBatch batch;
        save("at the end of the batch");
    }
    OtherConnection other(file);
    EXPECT_EQ(other.messages(), 1);

    admin::WriteBatch batch;
    save("at the logoff");
    journal.reset();
    session.reset();
    startAfresh();
    EXPECT_EQ(other.messages(), 2);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"at the end of the batch", "at the logoff"}));
}

} // namespace
} // namespace mapitest
