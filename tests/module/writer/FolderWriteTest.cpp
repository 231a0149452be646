// The journal folder's operations for writing, called on their own: creating a message, the search for
// equal items, and removing what it found.
#include "WriterFixture.h"

#include "JrnlFolder.h"
#include "MapiHold.h"

namespace writertest {
namespace {

// seed stores items through the store's admin side and keysFor fills the search keys with the same
// instant, 16:00 UTC plus nMinute on 1 July 1999. A test thus gets a hit by using equal arguments
// in both and a miss by changing the minute.
class FolderWriteTest : public WriterTest {
protected:
    // Saves an item with this subject and start (UTC) directly.
    void seed(const std::string& subject, int nMinute = 0) {
        journal().addMessage({{PR_SUBJECT, subject}, {startTag(), admin::fileTime(1999, 7, 1, 16, nMinute)}});
    }

    // The two keys as the item's key list holds them: the start first, the subject second.
    void keysFor(const char* lpszSubject, int nMinute = 0) {
        aKeys[0].ulPropTag = startTag();
        aKeys[0].Value.ft = admin::fileTime(1999, 7, 1, 16, nMinute);
        aKeys[1].ulPropTag = PR_SUBJECT;
        // The key keeps only the pointer, so the text must live until the search is done; the
        // tests pass literals.
        aKeys[1].Value.lpszA = const_cast<LPSTR>(lpszSubject);
    }

    // Zeroed at the start, so the test without keys can pass the array unfilled.
    SPropValue aKeys[2] = {};
};

TEST_F(FolderWriteTest, CreateMessageSetsTheClassAndAnswersMinusOneOnAWarning) {
    for (HRESULT hr : {S_OK, MAPI_W_ERRORS_RETURNED}) {
        // The first round runs without a fault; the warning is injected only for the second.
        if (hr != S_OK)
            faults::failCall("IMAPIFolder::CreateMessage", hr);
        CMAPIObjectHold<IMessage> message;
        // Anything but S_OK answers -1, yet with a warning the message is still handed out and has
        // its class, so -1 alone doesn't mean that there is no message.
        EXPECT_EQ(folder->createMessage(&message, "IPM.Activity"), hr == S_OK ? 0 : -1);
        ASSERT_NE(message.get(), nullptr);
        EXPECT_EQ(rawProp(message.get(), PR_MESSAGE_CLASS).text, "IPM.Activity");
        EXPECT_EQ(journal().messageCount(), 0u) << "created, not saved";
    }
}

TEST_F(FolderWriteTest, FindMatchingWithoutKeysTouchesNothing) {
    seed("a");
    // Emptied after seeding, so that the zero below speaks of findMatching alone.
    faults::clearCallLog();
    CMatchList matches;
    EXPECT_FALSE(folder->findMatching(aKeys, 0, matches));
    EXPECT_EQ(faults::callCount(faults::kAnyMethod), 0u);
    EXPECT_EQ(matches.count(), 0u);
    EXPECT_EQ(matches.rows(), nullptr);
}

TEST_F(FolderWriteTest, FindMatchingListsTheEqualItemsInTableOrder) {
    seed("a");
    seed("b");
    seed("a", 1);
    seed("A");
    seed("a");
    keysFor("a");
    CMatchList matches;
    ASSERT_TRUE(folder->findMatching(aKeys, 2, matches));
    ASSERT_EQ(matches.count(), 3u) << "the store compares texts without regard to case";
    const auto messages = saved();
    // Positions in the order of seeding: 1 is "b" and 2 starts at 16:01, so both fall out; 3 is
    // "A", equal to "a" for the store.
    const std::size_t aExpected[] = {0, 3, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        const SBinary& bin = matches.entries()->lpbin[i];
        // Entry identifiers are compared by their bytes and length, since the list and the admin
        // side hold them in different buffers.
        EXPECT_EQ(admin::Binary(bin.lpb, bin.lpb + bin.cb), messages[aExpected[i]].entryId) << i;
    }
    EXPECT_EQ(matches.rows()->cRows, 3u);
}

TEST_F(FolderWriteTest, FindMatchingFindsNothingForAnotherStart) {
    seed("a");
    keysFor("a", 1);
    CMatchList matches;
    EXPECT_FALSE(folder->findMatching(aKeys, 2, matches));
    EXPECT_EQ(matches.count(), 0u);
}

TEST_F(FolderWriteTest, ARowGoneBeforeItIsReadEndsTheSearch) {
    seed("a");
    seed("a");
    keysFor("a");
    // The second read of a row comes back empty although the row was found. The search keeps the
    // first match and still answers true.
    faults::emptyQueryRows(2);
    CMatchList matches;
    EXPECT_TRUE(folder->findMatching(aKeys, 2, matches));
    EXPECT_EQ(matches.count(), 1u);
}

TEST_F(FolderWriteTest, DeleteMessagesMovesTheListedItemsToDeletedItems) {
    seed("a");
    seed("b");
    seed("a");
    keysFor("a");
    CMatchList matches;
    ASSERT_TRUE(folder->findMatching(aKeys, 2, matches));
    // Both "a" items leave in one call; "b" shows that nothing outside the list is touched.
    EXPECT_TRUE(folder->deleteMessages(matches.entries()));
    const auto kept = saved();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text(PR_SUBJECT), "b");
    EXPECT_EQ(deleted().size(), 2u);
}

TEST_F(FolderWriteTest, AFailedMoveRaisesAndMovesNothing) {
    seed("a");
    keysFor("a");
    CMatchList matches;
    ASSERT_TRUE(folder->findMatching(aKeys, 2, matches));
    faults::failCall("IMAPIFolder::CopyMessages", MAPI_E_NO_ACCESS);
    // deleteMessages reports a failure by raising, not by its result, so the call has to run
    // inside raisedBy.
    const Raised raised = raisedBy([&] { folder->deleteMessages(matches.entries()); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.hr, MAPI_E_NO_ACCESS);
    EXPECT_EQ(saved().size(), 1u);
    EXPECT_TRUE(deleted().empty());
}

} // namespace
} // namespace writertest
