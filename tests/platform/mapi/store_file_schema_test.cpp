// How a store file comes to be and changes version: an empty file becomes a new store, a file of the first
// schema is brought to the current one in place with its data, and what holds a write lock keeps its
// changes whole: a hold whose commit fails leaves nothing of them.
#include <filesystem>

#include "file_store.h"

namespace mapitest {
namespace {

constexpr GUID kCommon = {0x00062008, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The folders with their messages' subjects and recipients, as text.
std::string contentsOf(const admin::Store& store) {
    std::string out;
    for (const auto& folder : store.ipmSubtree().subfolders()) {
        out += folder.name() + ":";
        for (const auto& m : folder.messages())
            out += " " + m.text(PR_SUBJECT) + "/" + std::to_string(m.recipients.size());
        out += "\n";
    }
    return out;
}

// A file as `touch` leaves it (or a program that reserves the name) is taken for a new store; processes
// that start on it at once share the one store that one of them makes.
TEST_F(FileStoreTest, AnEmptyFileBecomesANewStoreThatProcessesStartingTogetherShare) {
    writeBytes(file, "");
    constexpr int kWriters = 4;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(child({"add", "w" + std::to_string(w)}));
    for (auto& writer : writers) {
        int code = -1;
        auto lines = linesOf(*writer, &code);
        EXPECT_EQ(code, 0) << (lines.empty() ? "" : lines.back());
    }
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    admin::Store store = admin::defaultStore();
    EXPECT_EQ(store.folder("Journal").messageCount(), static_cast<std::size_t>(kWriters));
    EXPECT_EQ(store.wastebasket().name(), "Deleted Items");
    const admin::StoreFileCheck check = admin::checkStoreFile(file);
    EXPECT_EQ(check.schemaVersion, 2);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
}

// A file of schema version 1 (no change numbers) opens; the first process that writes it brings it to
// version 2 in place and every folder, message, recipient and name stays; other processes see the changes
// made after.
TEST_F(FileStoreTest, AVersionOneFileIsMigratedInPlaceWithItsData) {
    std::string before;
    ULONG start = 0;
    {
        admin::StoreOptions options;
        options.file = file;
        admin::Store store = admin::createStore("Mailbox", options);
        start = store.namedTag(kCommon, 0x8506, PT_SYSTIME);
        auto journal = store.folder("Journal");
        journal.addMessage(
            {{PR_SUBJECT, "Call"}, {start, admin::fileTime(2024, 5, 1)}},
            {admin::recipient("Ann", "ann@example.com"), admin::recipient("Bo", "bo@example.com")});
        journal.addMessage({{PR_SUBJECT, "Visit"}, {PR_BODY, std::string(5000, 'b')}});
        store.createFolder("Journal\\2024", "IPF.Journal");
        before = contentsOf(store);
    }
    // The first schema: the tables as version 1 wrote them.
    sql(file, "DROP INDEX messages_by_change; DROP INDEX folders_by_change; DROP TABLE deleted;"
              "CREATE INDEX messages_in_folder ON messages(folder, ord);"
              "ALTER TABLE messages DROP COLUMN seq; ALTER TABLE folders DROP COLUMN seq;"
              "DELETE FROM store WHERE key = 'change'; PRAGMA user_version = 1;");
    ASSERT_EQ(admin::checkStoreFile(file).schemaVersion, 1) << "reading leaves the version as it is";

    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    EXPECT_EQ(admin::checkStoreFile(file).schemaVersion, 2);
    EXPECT_EQ(contentsOf(admin::defaultStore()), before);
    EXPECT_EQ(admin::defaultStore().namedTag(kCommon, 0x8506, PT_SYSTIME), start);

    // Change numbers work from there: another process's save shows in this one's next table.
    Ref<IMAPIFolder> journal = openJournal(session.get(), MAPI_MODIFY);
    auto other = child({"add", "From elsewhere"});
    int code = -1;
    linesOf(*other, &code);
    ASSERT_EQ(code, 0);
    Ref<IMAPITable> table;
    ASSERT_EQ(journal->GetContentsTable(0, table.out()), S_OK);
    ULONG rows = 0;
    EXPECT_EQ(table->GetRowCount(0, &rows), S_OK);
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(admin::checkStoreFile(file).problems, std::vector<std::string>{});
}

// What a message's writer changed while it held the store (its save, and the items it moved away) becomes
// durable when the message is released. When that commit fails, none of it is kept, in the file or in
// this process: the moved item is back in its folder and the new one is gone.
TEST_F(FileStoreTest, AHoldWhoseCommitFailsLeavesNothingOfItsChanges) {
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    admin::Store store = admin::defaultStore();
    store.folder("Journal").addMessage({{PR_SUBJECT, "old"}}, {admin::recipient("Ann", "ann@example.com")});
    const std::string before = contentsOf(store);
    Ref<IMAPIFolder> journal = openJournal(session.get(), MAPI_MODIFY);
    Ref<IMAPIFolder> wastebasket;
    {
        admin::Binary id = store.wastebasket().entryId();
        ULONG type = 0;
        ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                     wastebasket.unknown()),
                  S_OK);
    }

    // The save and the move are savepoints (commits 1 and 2); the release commits (3) and fails.
    faults::failStoreCommit(MAPI_E_DISK_ERROR, 3);
    {
        Ref<IMessage> message;
        ASSERT_EQ(journal->CreateMessage(nullptr, 0, message.out()), S_OK);
        SPropValue subject{};
        subject.ulPropTag = PR_SUBJECT;
        subject.Value.lpszA = const_cast<LPSTR>("new");
        ASSERT_EQ(message->SetProps(1, &subject, nullptr), S_OK);
        ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        admin::Binary oldId = store.folder("Journal").messages()[0].entryId;
        SBinary bin{static_cast<ULONG>(oldId.size()), oldId.data()};
        ENTRYLIST list{1, &bin};
        ASSERT_EQ(journal->CopyMessages(&list, nullptr, wastebasket.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
        EXPECT_NE(contentsOf(store).find("Journal: new/0\n"), std::string::npos) << contentsOf(store);
    }
    EXPECT_NE(admin::lastStoreError().find(file), std::string::npos) << admin::lastStoreError();
    EXPECT_EQ(contentsOf(store), before);

    wastebasket.reset();
    journal.reset();
    session.reset();
    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    EXPECT_EQ(contentsOf(admin::defaultStore()), before);
}

} // namespace
} // namespace mapitest
