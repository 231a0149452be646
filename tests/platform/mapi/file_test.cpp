// What only a file store does: it is there again for a new logon and a new process with the same ids,
// refuses files that are not stores, lets two processes share it, and opens read-only files for reading.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "JournalSample.h"
#include "file_store.h"

namespace mapitest {
namespace {

constexpr GUID kCommon = {0x00062008, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::string hexOf(const admin::Binary& bytes) {
    std::string out;
    char digits[3];
    for (BYTE b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", b);
        out += digits;
    }
    return out;
}

std::vector<std::string> subjectsOf(const admin::Folder& folder) {
    std::vector<std::string> out;
    for (const auto& m : folder.messages())
        out.push_back(m.text(PR_SUBJECT));
    return out;
}

// Writes a message through MAPI: CreateMessage, SetProps, SaveChanges.
HRESULT saveSubject(IMAPIFolder* folder, const char* subject) {
    Ref<IMessage> message;
    if (HRESULT hr = folder->CreateMessage(nullptr, 0, message.out()); FAILED(hr))
        return hr;
    SPropValue value{};
    value.ulPropTag = PR_SUBJECT;
    value.Value.lpszA = const_cast<LPSTR>(subject);
    if (HRESULT hr = message->SetProps(1, &value, nullptr); FAILED(hr))
        return hr;
    return message->SaveChanges(0);
}

TEST_F(FileStoreTest, TheFirstLogonCreatesTheFileAndALaterLogonFindsWhatWasSaved) {
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    ASSERT_TRUE(std::filesystem::exists(file));
    admin::Store store = admin::defaultStore();
    ULONG start = store.namedTag(kCommon, 0x8506, PT_SYSTIME);
    admin::Binary first =
        store.folder("Journal").addMessage({{PR_SUBJECT, "Call"}, {start, admin::fileTime(2024, 5, 1)}},
                                           {admin::recipient("Ann", "ann@example.com")});
    store.folder("Journal").setProp({PR_COMMENT, "calls"});
    store.createFolder("Journal\\2024", "IPF.Journal");
    const admin::Binary storeId = store.entryId();
    session.reset();

    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    admin::Store again = admin::defaultStore();
    EXPECT_EQ(again.entryId(), storeId);
    EXPECT_EQ(again.displayName(), "Mailbox");
    auto journal = again.folder("Journal");
    ASSERT_EQ(journal.messageCount(), 1u);
    auto message = journal.messages()[0];
    EXPECT_EQ(message.entryId, first);
    EXPECT_EQ(message.text(PR_SUBJECT), "Call");
    ASSERT_EQ(message.recipients.size(), 1u);
    EXPECT_EQ(again.namedTag(kCommon, 0x8506, PT_SYSTIME), start);
    EXPECT_EQ(std::get<std::string>(*journal.prop(PR_COMMENT)), "calls");
    EXPECT_EQ(again.folder("Journal\\2024").containerClass(), "IPF.Journal");
    // The message opens by the id it had in the last process.
    Ref<IMessage> opened;
    ULONG type = 0;
    EXPECT_EQ(
        session->OpenEntry(static_cast<ULONG>(first.size()), eid(first), nullptr, 0, &type, opened.unknown()),
        S_OK);
}

// The first logon of a new store makes the file's tables and default folders in one change; when its
// commit fails the logon fails whole, and the next one makes the store afresh.
TEST_F(FileStoreTest, AFailedFirstCommitOfANewStoreLeavesTheNextLogonWhole) {
    Ref<IMAPISession> session;
    faults::failStoreCommit(MAPI_E_DISK_ERROR);
    EXPECT_EQ(logon(session), MAPI_E_DISK_ERROR);
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> journal = openJournal(session.get());
    ASSERT_EQ(saveSubject(journal.get(), "kept"), S_OK);
    journal.reset();
    session.reset();
    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    EXPECT_EQ(subjectsOf(admin::defaultStore().folder("Journal")), std::vector<std::string>{"kept"});
}

TEST_F(FileStoreTest, AnotherProcessSeesTheSameMessagesEntryIdsAndNamedPropertyIds) {
    auto writer = child({"add", "first", "second"});
    int code = -1;
    auto lines = linesOf(*writer, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 2u);
    auto names = child({"names"});
    auto tags = linesOf(*names, &code);
    ASSERT_EQ(code, 0);

    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    admin::Store store = admin::defaultStore();
    auto journal = store.folder("Journal");
    EXPECT_EQ(subjectsOf(journal), (std::vector<std::string>{"first", "second"}));
    std::vector<std::string> ids;
    for (const auto& m : journal.messages())
        ids.push_back("saved " + hexOf(m.entryId));
    EXPECT_EQ(ids, lines);

    // The names the child mapped have the same ids here, and mapping them again changes nothing.
    auto mine = kqstore::JournalTags::ofStore(store);
    std::vector<std::string> expected;
    for (ULONG tag : {mine.type, mine.start, mine.end, mine.duration, mine.typeDescription, mine.flags,
                      mine.billing, mine.mileage, mine.companies, mine.contacts, mine.keywords}) {
        char text[16];
        std::snprintf(text, sizeof(text), "tag %08lX", static_cast<unsigned long>(tag));
        expected.push_back(text);
    }
    EXPECT_EQ(tags, expected);

    // A message this process saves after the child's gets an id of its own, and the child sees all three.
    Ref<IMAPIFolder> folder = openJournal(session.get());
    ASSERT_EQ(saveSubject(folder.get(), "third"), S_OK);
    auto more = child({"add", "fourth"});
    auto fourth = linesOf(*more, &code);
    ASSERT_EQ(code, 0);
    folder.reset();
    session.reset();
    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    auto all = admin::defaultStore().folder("Journal");
    EXPECT_EQ(subjectsOf(all), (std::vector<std::string>{"first", "second", "third", "fourth"}));
    std::set<admin::Binary> distinct;
    for (const auto& m : all.messages())
        distinct.insert(m.entryId);
    EXPECT_EQ(distinct.size(), 4u);
}

// A writer that found nothing new at its last save must still see what another process committed since,
// both while its table is open and at its next save; and again once it has nothing new to find.
TEST_F(FileStoreTest, AWriterSeesWhatAnotherProcessSavedBetweenTwoOfItsOwnSaves) {
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> folder = openJournal(session.get());
    ASSERT_EQ(saveSubject(folder.get(), "mine 1"), S_OK);
    ASSERT_EQ(saveSubject(folder.get(), "mine 2"), S_OK);
    int code = -1;
    auto theirs = child({"add", "theirs"});
    linesOf(*theirs, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(saveSubject(folder.get(), "mine 3"), S_OK);
    EXPECT_EQ(subjectsOf(admin::defaultStore().folder("Journal")),
              (std::vector<std::string>{"mine 1", "mine 2", "theirs", "mine 3"}));
    ASSERT_EQ(saveSubject(folder.get(), "mine 4"), S_OK);
    auto later = child({"add", "theirs later"});
    linesOf(*later, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(saveSubject(folder.get(), "mine 5"), S_OK);
    EXPECT_EQ(subjectsOf(admin::defaultStore().folder("Journal")),
              (std::vector<std::string>{"mine 1", "mine 2", "theirs", "mine 3", "mine 4", "theirs later",
                                        "mine 5"}));
}

TEST_F(FileStoreTest, LargeValuesReadFromTheFileWhenAskedForAnswerAsTheSavedOnes) {
    const std::string body(3000, 'b'), huge(20000, 'h');
    admin::Binary id;
    {
        Ref<IMAPISession> session;
        ASSERT_EQ(logon(session), S_OK);
        auto journal = admin::defaultStore().folder("Journal");
        journal.addMessage({{PR_SUBJECT, "small"}, {PR_BODY, "short"}});
        id = journal.addMessage({{PR_SUBJECT, "large"},
                                 {PR_BODY, body + "needle"},
                                 {PR_RTF_COMPRESSED, admin::Binary(huge.begin(), huge.end())}});
    }
    startAfresh();
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> folder = openJournal(session.get());
    // A table column: the body below the large-value threshold as it was, the one above it as an error.
    Ref<IMAPITable> table;
    ASSERT_EQ(folder->GetContentsTable(0, table.out()), S_OK);
    SizedSPropTagArray(3, columns) = {3, {PR_SUBJECT, PR_BODY, PR_RTF_COMPRESSED}};
    ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    // A restriction on the large body finds the row that holds the text.
    SPropValue needle{};
    needle.ulPropTag = PR_BODY;
    needle.Value.lpszA = const_cast<LPSTR>("needle");
    SRestriction content{};
    content.rt = RES_CONTENT;
    content.res.resContent = {FL_SUBSTRING, PR_BODY, &needle};
    ASSERT_EQ(table->Restrict(&content, 0), S_OK);
    Rows rows;
    ASSERT_EQ(table->QueryRows(10, 0, rows.out()), S_OK);
    ASSERT_EQ(rows.count(), 1u);
    EXPECT_STREQ(rows.at(0, 0).Value.lpszA, "large");
    EXPECT_EQ(std::string(rows.at(0, 1).Value.lpszA), body + "needle");
    EXPECT_EQ(rows.at(0, 2).ulPropTag, CHANGE_PROP_TYPE(PR_RTF_COMPRESSED, PT_ERROR));
    // FindRow looks at the large body too.
    ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
    ASSERT_EQ(table->FindRow(&content, BOOKMARK_BEGINNING, 0), S_OK);
    Rows found;
    ASSERT_EQ(table->QueryRows(1, 0, found.out()), S_OK);
    ASSERT_EQ(found.count(), 1u);
    EXPECT_STREQ(found.at(0, 0).Value.lpszA, "large");
    // The message opened, and the admin API, see every value.
    Ref<IMessage> message;
    ULONG type = 0;
    ASSERT_EQ(folder->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, 0, &type, message.unknown()),
              S_OK);
    SizedSPropTagArray(1, bodyTag) = {1, {PR_BODY}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&bodyTag), 0, &count, values.out()), S_OK);
    EXPECT_EQ(std::string(values->Value.lpszA), body + "needle");
    auto saved = admin::defaultStore().folder("Journal").message(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::get<admin::Binary>(*saved->find(PR_RTF_COMPRESSED)).size(), huge.size());
}

// Processes that create the file at the same moment and then write at once all keep what they saved:
// one creates the store, the others open it; each change takes ids no other process has taken.
TEST_F(FileStoreTest, WritersStartingTogetherShareOneStoreAndNeverShareAnId) {
    constexpr int kWriters = 4, kEach = 25;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        std::vector<std::string> args{"add"};
        for (int i = 0; i < kEach; ++i)
            args.push_back("w" + std::to_string(w) + "-" + std::to_string(i));
        writers.push_back(child(args));
    }
    std::set<std::string> saved;
    for (auto& writer : writers) {
        int code = -1;
        for (const auto& line : linesOf(*writer, &code))
            saved.insert(line.substr(6));
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(saved.size(), static_cast<std::size_t>(kWriters * kEach)) << "two saves answered the same id";

    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    auto messages = admin::defaultStore().folder("Journal").messages();
    std::set<std::string> found, subjects;
    for (const auto& m : messages) {
        found.insert(hexOf(m.entryId));
        subjects.insert(m.text(PR_SUBJECT));
    }
    EXPECT_EQ(found, saved);
    EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kWriters * kEach));
    EXPECT_EQ(admin::checkStoreFile(file).problems, std::vector<std::string>{});
}

struct BadFile {
    const char* name;
    void (*make)(const std::string& path, const std::string& goodStore);
    HRESULT code;
    const char* reason;
};

const BadFile kBadFiles[] = {
    {"TextFile",
     [](const std::string& path, const std::string&) { writeBytes(path, "From: ann\nSubject: hello\n"); },
     MAPI_E_CORRUPT_STORE, "not an SQLite database"},
    {"Folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); },
     MAPI_E_CORRUPT_STORE, "not a store: not a regular file"},
    {"AnotherDatabase",
     [](const std::string& path, const std::string&) {
         sql(path, "CREATE TABLE notes(id INTEGER, text TEXT);");
     },
     MAPI_E_CORRUPT_STORE, "another SQLite database"},
    {"TruncatedStore",
     [](const std::string& path, const std::string& good) {
         std::string bytes = bytesOf(good);
         writeBytes(path, bytes.substr(0, bytes.size() / 2));
     },
     MAPI_E_CORRUPT_STORE, "damaged store file"},
    {"NewerSchema",
     [](const std::string& path, const std::string& good) {
         writeBytes(path, bytesOf(good));
         sql(path, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 3;");
     },
     MAPI_E_VERSION, "schema version 3 is newer"},
};

class BadFileTest : public FileStoreTest, public ::testing::WithParamInterface<BadFile> {
protected:
    // Makes the test's bad file, from a good store with many messages where it needs one (so that half of
    // it misses pages that the open needs); answers its bytes.
    std::string makeBadFile() {
        const std::string good = freshStoreFile("good");
        {
            admin::StoreOptions options;
            options.file = good;
            auto journal = admin::createStore("Mailbox", options).folder("Journal");
            for (int i = 0; i < 400; ++i)
                journal.addMessage(
                    {{PR_SUBJECT, "item " + std::to_string(i)}, {PR_BODY, std::string(300, 'x')}});
        }
        sql(good, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
        GetParam().make(file, good);
        return bytesOf(file);
    }
};

TEST_P(BadFileTest, TheLogonFailsNamingTheFileAndTheReasonAndNothingIsWritten) {
    const std::string before = makeBadFile();

    Ref<IMAPISession> session;
    EXPECT_EQ(logon(session), GetParam().code);
    EXPECT_FALSE(session);
    EXPECT_NE(admin::lastStoreError().find(file), std::string::npos) << admin::lastStoreError();
    EXPECT_NE(admin::lastStoreError().find(GetParam().reason), std::string::npos) << admin::lastStoreError();
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    // The admin API refuses it the same way.
    admin::StoreOptions options;
    options.file = file;
    try {
        admin::createStore("Mailbox", options);
        ADD_FAILURE() << "a bad file opened";
    } catch (const admin::StoreFileError& e) {
        EXPECT_EQ(e.code, GetParam().code);
    }
    EXPECT_EQ(bytesOf(file), before);
}

// The module, loaded by CONVHOST.DLL in a process of its own, meets the file at its logon: it answers 350
// with one report, and the host can tell the user the file and the reason.
TEST_P(BadFileTest, TheModuleAnswers350WithOneReportAndTheReasonIsThere) {
    const std::string before = makeBadFile();
    auto host = child({"records", "1"});
    int code = -1;
    auto lines = linesOf(*host, &code);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("module 350 reports 1 " + file + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
    EXPECT_EQ(bytesOf(file), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A name that links to a missing file is refused, not taken for a store another process made meanwhile
// (which had the logon try again for ever), and the file a new store is built in goes.
TEST_F(FileStoreTest, AStoreNameLinkingToAMissingFileFailsTheLogonNamingTheFile) {
    std::filesystem::remove(file);
    std::filesystem::create_symlink(file + ".missing/Mailbox.kqstore", file);
    Ref<IMAPISession> session;
    EXPECT_EQ(logon(session), MAPI_E_DISK_ERROR);
    EXPECT_EQ(admin::lastStoreError().rfind(file + ": ", 0), 0u) << admin::lastStoreError();
    EXPECT_NE(admin::lastStoreError().find("a link to a missing file"), std::string::npos)
        << admin::lastStoreError();
    const std::filesystem::path name(file);
    for (const auto& entry : std::filesystem::directory_iterator(name.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(name.filename().string() + ".new-", 0), 0u)
            << entry.path();
}

TEST_F(FileStoreTest, AWriterWaitsForAnotherProcessThenAnswersBusyAndReadersGoOn) {
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> folder = openJournal(session.get());
    ASSERT_EQ(saveSubject(folder.get(), "before"), S_OK);

    auto holder = child({"hold", "3000"});
    std::string line;
    ASSERT_TRUE(holder->readLine(line));
    ASSERT_EQ(line, "holding");
    admin::setBusyTimeout(100);
    EXPECT_EQ(saveSubject(folder.get(), "refused"), MAPI_E_BUSY);
    EXPECT_NE(admin::lastStoreError().find("busy"), std::string::npos) << admin::lastStoreError();
    // Nothing of the refused save shows, and reading goes on while the other process writes.
    Ref<IMAPITable> table;
    ASSERT_EQ(folder->GetContentsTable(0, table.out()), S_OK);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(subjectsOf(admin::defaultStore().folder("Journal")), (std::vector<std::string>{"before"}));
    auto reader = child({"names"});
    int code = -1;
    linesOf(*reader, &code);
    EXPECT_EQ(code, 0) << "a reader of names it knows needs no write lock";

    // Within the busy timeout the writer waits and goes on.
    holder->kill();
    holder->wait();
    auto shortHolder = child({"hold", "300"});
    ASSERT_TRUE(shortHolder->readLine(line));
    admin::setBusyTimeout(10000);
    EXPECT_EQ(saveSubject(folder.get(), "after"), S_OK);
    EXPECT_EQ(shortHolder->wait(), 0);
    table.reset();
    folder.reset();
    session.reset();
    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    EXPECT_EQ(subjectsOf(admin::defaultStore().folder("Journal")),
              (std::vector<std::string>{"before", "after"}));
}

// Runs `body` as a user who may not write the file: root may write any file, so as root it runs in a child
// process that gives up root first. Answers what `body` answered.
int asReader(const std::function<int()>& body) {
    if (::geteuid() != 0)
        return body();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(FileStoreTest, AReadOnlyFileOpensForReadingAndRefusesWrites) {
    {
        Ref<IMAPISession> session;
        ASSERT_EQ(logon(session), S_OK);
        admin::defaultStore().folder("Journal").addMessage({{PR_SUBJECT, "kept"}});
    }
    startAfresh();
    const std::string folder = std::filesystem::path(file).parent_path().string();
    ::chmod(file.c_str(), 0444);
    const std::string before = bytesOf(file);
    // In a folder the reader may write, SQLite keeps its lock files beside the store; in one it may not,
    // the store is read as it is.
    for (mode_t folderMode : {0777, 0555}) {
        SCOPED_TRACE("folder mode " + std::to_string(folderMode));
        ::chmod(folder.c_str(), folderMode);
        // Each step answers a code of its own, so a failure says which step failed.
        int result = asReader([&] {
            admin::reset();
            useFile();
            if (MAPIInitialize(nullptr) != S_OK)
                return 10;
            Ref<IMAPISession> session;
            if (logon(session) != S_OK)
                return 11;
            if (subjectsOf(admin::defaultStore().folder("Journal")) != std::vector<std::string>{"kept"})
                return 12;
            Ref<IMAPIFolder> journal = openJournal(session.get());
            if (!journal)
                return 13;
            if (saveSubject(journal.get(), "refused") != MAPI_E_NO_ACCESS)
                return 14;
            if (admin::defaultStore().folder("Journal").messageCount() != 1)
                return 15;
            if (admin::checkStoreFile(file).problems.size() != 0)
                return 16;
            journal.reset();
            session.reset();
            MAPIUninitialize();
            return 0;
        });
        ::chmod(folder.c_str(), 0700);
        EXPECT_EQ(result, 0);
    }
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(FileStoreTest, AStoreOpenedReadOnlyThroughTheAdminApiRefusesChanges) {
    {
        admin::StoreOptions options;
        options.file = file;
        admin::createStore("Mailbox", options);
    }
    admin::StoreOptions options;
    options.file = file;
    options.readOnly = true;
    auto journal = admin::createStore("Mailbox", options).folder("Journal");
    try {
        journal.addMessage({{PR_SUBJECT, "refused"}});
        ADD_FAILURE() << "a read-only store saved a message";
    } catch (const admin::StoreFileError& e) {
        EXPECT_EQ(e.code, MAPI_E_NO_ACCESS);
    }
    EXPECT_EQ(journal.messageCount(), 0u);

    // Through MAPI, the folder's and the store's properties are refused before they change.
    admin::addToProfile(journal.store(), true);
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> folder = openJournal(session.get());
    SPropValue comment{};
    comment.ulPropTag = PR_COMMENT;
    comment.Value.lpszA = const_cast<LPSTR>("refused");
    EXPECT_EQ(folder->SetProps(1, &comment, nullptr), MAPI_E_NO_ACCESS);
    EXPECT_FALSE(journal.prop(PR_COMMENT));
    admin::Binary storeId = journal.store().entryId();
    Ref<IMsgStore> store;
    ASSERT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(storeId.size()), eid(storeId), nullptr, MDB_WRITE,
                                    store.out()),
              S_OK);
    EXPECT_EQ(store->SetProps(1, &comment, nullptr), MAPI_E_NO_ACCESS);
    EXPECT_EQ(saveSubject(folder.get(), "refused"), MAPI_E_NO_ACCESS);
}

// A change whose commit fails leaves the store as it was, in this process and in the file.
struct FailedChange {
    const char* name;
    HRESULT (*run)(IMAPISession* session, IMAPIFolder* journal, admin::Store& store);
};

HRESULT moveFirst(IMAPISession*, IMAPIFolder* journal, admin::Store& store, bool move) {
    admin::Binary id = store.folder("Journal").messages()[0].entryId;
    SBinary bin{static_cast<ULONG>(id.size()), id.data()};
    ENTRYLIST list{1, &bin};
    if (!move)
        return journal->DeleteMessages(&list, 0, nullptr, 0);
    admin::Binary wastebasketId = store.wastebasket().entryId();
    Ref<IMAPIFolder> wastebasket;
    ULONG type = 0;
    journal->OpenEntry(static_cast<ULONG>(wastebasketId.size()), eid(wastebasketId), nullptr, MAPI_MODIFY,
                       &type, wastebasket.unknown());
    return journal->CopyMessages(&list, nullptr, wastebasket.get(), 0, nullptr, MESSAGE_MOVE);
}

const FailedChange kFailedChanges[] = {
    {"SaveANewMessage",
     [](IMAPISession*, IMAPIFolder* journal, admin::Store&) { return saveSubject(journal, "new"); }},
    {"SaveAChangedMessage",
     [](IMAPISession*, IMAPIFolder* journal, admin::Store& store) {
         admin::Binary id = store.folder("Journal").messages()[0].entryId;
         Ref<IMessage> message;
         ULONG type = 0;
         journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                            message.unknown());
         SPropValue subject{};
         subject.ulPropTag = PR_SUBJECT;
         subject.Value.lpszA = const_cast<LPSTR>("changed");
         message->SetProps(1, &subject, nullptr);
         return message->SaveChanges(0);
     }},
    {"MoveAMessage",
     [](IMAPISession* s, IMAPIFolder* j, admin::Store& st) { return moveFirst(s, j, st, true); }},
    {"DeleteAMessage",
     [](IMAPISession* s, IMAPIFolder* j, admin::Store& st) { return moveFirst(s, j, st, false); }},
    {"CreateAFolder",
     [](IMAPISession*, IMAPIFolder* journal, admin::Store&) {
         Ref<IMAPIFolder> folder;
         return journal->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("2024"), nullptr, nullptr, 0,
                                      folder.out());
     }},
    {"SetFolderProperties",
     [](IMAPISession*, IMAPIFolder* journal, admin::Store&) {
         SPropValue comment{};
         comment.ulPropTag = PR_COMMENT;
         comment.Value.lpszA = const_cast<LPSTR>("calls");
         return journal->SetProps(1, &comment, nullptr);
     }},
    {"MapANewName",
     [](IMAPISession*, IMAPIFolder* journal, admin::Store&) {
         MAPINAMEID name{const_cast<LPGUID>(&kCommon), MNID_ID, {0x8599}};
         LPMAPINAMEID names[] = {&name};
         Buffer<SPropTagArray> tags;
         return journal->GetIDsFromNames(1, names, MAPI_CREATE, tags.out());
     }},
};

class FailedChangeTest : public FileStoreTest, public ::testing::WithParamInterface<FailedChange> {
protected:
    // What the store holds, as text: folders with their messages' subjects, and the named properties.
    static std::string contentsOf(admin::Store store) {
        std::string out;
        for (const auto& folder : store.ipmSubtree().subfolders()) {
            out += folder.name() +
                   (folder.prop(PR_COMMENT) ? " (" + std::get<std::string>(*folder.prop(PR_COMMENT)) + ")"
                                            : "") +
                   ":";
            for (const auto& m : folder.messages())
                out += " " + m.text(PR_SUBJECT);
            for (const auto& child : folder.subfolders())
                out += " [" + child.name() + "]";
            out += "\n";
        }
        return out;
    }
};

TEST_P(FailedChangeTest, AFailedCommitLeavesTheStoreAsItWasInMemoryAndInTheFile) {
    Ref<IMAPISession> session;
    ASSERT_EQ(logon(session), S_OK);
    Ref<IMAPIFolder> journal = openJournal(session.get());
    ASSERT_EQ(saveSubject(journal.get(), "kept"), S_OK);
    admin::Store store = admin::defaultStore();
    const std::string before = contentsOf(store);
    const ULONG namesBefore = store.namedTag(kCommon, 0x8598, PT_LONG);

    faults::failStoreCommit(MAPI_E_DISK_ERROR);
    EXPECT_EQ(GetParam().run(session.get(), journal.get(), store), MAPI_E_DISK_ERROR);
    EXPECT_EQ(contentsOf(store), before);
    // The next name mapped takes the id the failed change would have taken.
    EXPECT_EQ(store.namedTag(kCommon, 0x8597, PT_LONG), namesBefore + 0x10000);

    // The same change goes through once the fault is gone, and the file holds what memory holds.
    ASSERT_TRUE(SUCCEEDED(GetParam().run(session.get(), journal.get(), store)));
    const std::string after = contentsOf(store);
    journal.reset();
    session.reset();
    startAfresh();
    ASSERT_EQ(logon(session), S_OK);
    EXPECT_EQ(contentsOf(admin::defaultStore()), after);
}

INSTANTIATE_TEST_SUITE_P(Changes, FailedChangeTest, ::testing::ValuesIn(kFailedChanges),
                         [](const auto& info) { return std::string(info.param.name); });

struct DefaultPlace {
    const char* name;
    const char* xdgDataHome; // relative to the test's folder; null: unset
    const char* home;
    const char* expected; // the file, relative to the test's folder
};

class DefaultPlaceTest : public FileStoreTest, public ::testing::WithParamInterface<DefaultPlace> {};

TEST_P(DefaultPlaceTest, WithoutKqmapiStoreTheDefaultStoreLivesInTheUsersDataFolder) {
    const std::string dir = std::getenv("KQ_TEST_DIR");
    const auto& c = GetParam();
    auto set = [&](const char* name, const char* value) {
        if (value)
            ::setenv(name, (dir + "/" + value).c_str(), 1);
        else
            ::unsetenv(name);
    };
    const std::string oldHome = std::getenv("HOME"), oldXdg = std::getenv("XDG_DATA_HOME");
    set("XDG_DATA_HOME", c.xdgDataHome);
    set("HOME", c.home);
    ::unsetenv("KQMAPI_STORE");
    MAPIUninitialize();
    admin::reset(); // no setting: the environment decides
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    EXPECT_EQ(admin::defaultStoreFile(), dir + "/" + c.expected);
    Ref<IMAPISession> session;
    EXPECT_EQ(logon(session), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.expected));
    session.reset();
    ::setenv("HOME", oldHome.c_str(), 1);
    ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    ::setenv("KQMAPI_STORE", ":memory:", 1);
}

INSTANTIATE_TEST_SUITE_P(
    Places, DefaultPlaceTest,
    ::testing::Values(DefaultPlace{"XdgDataHome", "xdg", "home2", "xdg/kqjrnl/Mailbox.kqstore"},
                      DefaultPlace{"Home", nullptr, "home2", "home2/.local/share/kqjrnl/Mailbox.kqstore"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileStoreTest, KqmapiStoreNamesTheFileAndMemoryKeepsNothing) {
    const std::string named = freshStoreFile("named");
    ::setenv("KQMAPI_STORE", named.c_str(), 1);
    admin::reset();
    EXPECT_EQ(admin::defaultStoreFile(), named);
    ::setenv("KQMAPI_STORE", ":memory:", 1);
    EXPECT_EQ(admin::defaultStoreFile(), "");
}

} // namespace
} // namespace mapitest
