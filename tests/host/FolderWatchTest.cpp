// The host's own view of a journal folder: the item counts an import's summary is made from, and the
// folder named by the path the module takes.
#include <kqmapi.h>

#include "HostFixture.h"
#include "convhost/FolderWatch.h"

namespace {

namespace admin = kqmapi::admin;

class FolderWatchTest : public hosttest::HostTest {
protected:
    // By now the test body's sessions and watches are destroyed, so a MAPI buffer or object still
    // counted here was leaked. This also covers the tests in which the FolderWatch constructor
    // throws halfway through opening.
    void TearDown() override {
        HostTest::TearDown();
        EXPECT_EQ(kqmapi::faults::liveBuffers(), 0u);
        EXPECT_EQ(kqmapi::faults::liveObjects(), 0u);
    }
};

admin::Props item(const std::string& subject) {
    return {{PR_MESSAGE_CLASS, "IPM.Activity"}, {PR_SUBJECT, subject}};
}

TEST_F(FolderWatchTest, CountsWhatTheFolderAndDeletedItemsHoldAsTheyChange) {
    admin::Store store = admin::defaultStore();
    admin::Folder journal = store.folder("Journal");
    journal.addMessage(item("one"));
    {
        convhost::Session session;
        EXPECT_EQ(convhost::defaultJournalPath(session.get()), "Mailbox\\Journal");
        // Declared after the session, so it is destroyed before the session it reads through.
        const convhost::FolderWatch watch(session.get(), "Mailbox\\Journal");
        EXPECT_EQ(watch.items(), 1);
        EXPECT_EQ(watch.deleted(), 0);
        // The identifier is kept so that this same message can be deleted below, taking the count
        // from 2 back to 1.
        const admin::Binary second = journal.addMessage(item("two"));
        store.wastebasket().addMessage(item("old"));
        EXPECT_EQ(watch.items(), 2); // the tables are live
        EXPECT_EQ(watch.deleted(), 1);
        journal.deleteMessage(second);
        EXPECT_EQ(watch.items(), 1);
    }
}

// The path reads as the module reads it: runs of backslashes separate like one, and the ends don't count.
TEST_F(FolderWatchTest, NamesTheFolderAsTheModuleDoes) {
    // Both items go into the subfolder and none into Journal itself, so a path resolved one level
    // short would count 0 instead of 2.
    admin::Folder nested = admin::defaultStore().folder("Journal").createFolder("2024", "IPF.Journal");
    nested.addMessage(item("a"));
    nested.addMessage(item("b"));
    convhost::Session session;
    // The second path has a leading, a doubled and a trailing separator, yet both split into
    // Mailbox, Journal and 2024.
    for (const char* path : {"Mailbox\\Journal\\2024", "\\Mailbox\\\\Journal\\2024\\"})
        EXPECT_EQ(convhost::FolderWatch(session.get(), path).items(), 2) << path;
}

TEST_F(FolderWatchTest, SaysWhichPartOfThePathIsMissing) {
    convhost::Session session;
    // One case for each way to fail: an unknown store, an unknown folder below a known one, where
    // the message also gives the path reached so far, and a path of two backslashes that holds no
    // name at all.
    const std::pair<const char*, const char*> cases[] = {
        {"Archive\\Journal", "no store named \"Archive\""},
        {"Mailbox\\Journal\\2023", "no folder \"2023\" in Mailbox\\Journal"},
        {"\\\\", "names no store"},
    };
    for (const auto& [path, message] : cases) {
        try {
            // Opening happens in the constructor, so the next line is reached only if a bad path
            // was accepted.
            convhost::FolderWatch watch(session.get(), path);
            ADD_FAILURE() << path << " opened";
        } catch (const convhost::HostError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST_F(FolderWatchTest, AFailingTableReadIsAnErrorNotACountOfNothing) {
    convhost::Session session;
    // Set once the session exists, so the failure hits the first listing of folders, the one below
    // the store. That is why the message names Mailbox and not Journal; 0x80004005 is the value of
    // MAPI_E_CALL_FAILED.
    kqmapi::faults::failCall("IMAPIFolder::GetHierarchyTable", MAPI_E_CALL_FAILED);
    try {
        convhost::FolderWatch watch(session.get(), "Mailbox\\Journal");
        ADD_FAILURE() << "opened";
    } catch (const convhost::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("reading the folders of Mailbox failed with 0x80004005"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(FolderWatchTest, ACountThatCannotBeReadIsAnError) {
    convhost::Session session;
    const convhost::FolderWatch watch(session.get(), "Mailbox\\Journal");
    // Set after the watch has opened, so only the counting fails.
    kqmapi::faults::failCall("IMAPITable::GetRowCount", MAPI_E_BUSY);
    EXPECT_THROW(watch.items(), convhost::HostError);
    // The fault is used up by the call before, and the same watch counts again: an error doesn't
    // spoil it. The true answer here is 0, the very number a swallowed error might have been taken
    // for.
    EXPECT_EQ(watch.items(), 0);
}

} // namespace
