// The recipient table of an attached message: opened with its five columns, given back on close.
#include "ItemFixture.h"

#include "RecipientTable.h"

namespace storetest {
namespace {

class RecipientTableTest : public ItemTestBase {
protected:
    void SetUp() override {
        ItemTestBase::SetUp();
        ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
        openSaved({{PR_SUBJECT, "call"}}, {admin::recipient("Ann", "ann@example.org"),
                                           admin::recipient("Bob", "bob@example.org", "SMTP", MAPI_CC)});
    }

    void closeAll() override {
        table.close();
        ItemTestBase::closeAll();
    }

    CRecipientTable table;
};

TEST_F(RecipientTableTest, OpensTheMessagesRecipientsWithTheFiveColumns) {
    table.open(lpMessage);
    ASSERT_NE(table.getTable(), nullptr);
    LPSPropTagArray lpColumns = nullptr;
    ASSERT_EQ(table.getTable()->QueryColumns(0, &lpColumns), S_OK);
    const ULONG aulExpected[] = {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE,
                                 PR_ENTRYID};
    ASSERT_EQ(lpColumns->cValues, 5u);
    for (ULONG i = 0; i < 5; ++i)
        EXPECT_EQ(lpColumns->aulPropTag[i], aulExpected[i]);
    MAPIFreeBuffer(lpColumns);
    ULONG ulRows = 0;
    ASSERT_EQ(table.getTable()->GetRowCount(0, &ulRows), S_OK);
    EXPECT_EQ(ulRows, 2u);
}

TEST_F(RecipientTableTest, CloseGivesTheTableBackAndOpeningAgainLeaksNothing) {
    const std::size_t ulBefore = faults::liveObjects();
    table.open(lpMessage);
    table.open(lpMessage);
    EXPECT_EQ(faults::liveObjects(), ulBefore + 1);
    EXPECT_TRUE(table.close());
    EXPECT_EQ(table.getTable(), nullptr);
    EXPECT_EQ(faults::liveObjects(), ulBefore);
    EXPECT_TRUE(table.close());
}

TEST_F(RecipientTableTest, AFailedOpenRaisesAndCloseStillReleases) {
    for (const char* lpszMethod : {"IMessage::GetRecipientTable", "IMAPITable::SetColumns"}) {
        faults::failCall(lpszMethod, MAPI_E_NO_ACCESS);
        const Raised raised = raisedBy([&] { table.open(lpMessage); });
        EXPECT_TRUE(raised.bRaised) << lpszMethod;
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(raised.hr, MAPI_E_NO_ACCESS);
        table.close();
    }
}

} // namespace
} // namespace storetest
