// The recipient table of an attached message: opened with its five columns, read by recipient type and
// added to one recipient at a time.
#include "ItemFixture.h"

#include "ContactList.h"
#include "RecipientTable.h"

namespace storetest {
namespace {

// Checks how recipients travel between a message and the entries callers use, in both directions.
// The reading tests save a message, open the fixture's one table on it and ask for the entries of
// a single recipient type. The adding tests start from a new message, hand entries to the table
// and look at the stored recipients after a save. Both go through the message pointer of the base
// fixture, so the table is opened after the message exists and closed before the base class closes
// its own things.
class RecipientTableTest : public ItemTestBase {
protected:
    void SetUp() override {
        ItemTestBase::SetUp();
        ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    }

    void closeAll() override {
        table.close();
        ItemTestBase::closeAll();
    }

    // Saves a message with these recipients and opens its recipient table.
    void openWith(const std::vector<admin::Recipient>& recipients) {
        openSaved({{PR_SUBJECT, "call"}}, recipients);
        table.open(lpMessage);
    }

    // Offers room for MAX_CONTACTS entries and cuts the vector to the count reported. The count
    // starts at -1, so a call that left it untouched would ask resize() for an impossible size and
    // throw instead of passing as an empty list.
    std::vector<RecipientEntryDef> read(ULONG ulType) {
        std::vector<RecipientEntryDef> entries(MAX_CONTACTS);
        LONG lCount = -1;
        EXPECT_TRUE(table.readRecipients(entries.data(), &lCount, ulType));
        entries.resize(static_cast<std::size_t>(lCount));
        return entries;
    }

    CRecipientTable table;
};

// A std::string must not be built from a null pointer, so a null text is turned into a visible
// marker that a failed comparison can print.
std::string textOr(LPCSTR lpsz, const char* lpszNone = "<null>") {
    return lpsz != nullptr ? lpsz : lpszNone;
}

TEST_F(RecipientTableTest, OpensTheMessagesRecipientsWithTheFiveColumns) {
    openWith({admin::recipient("Ann", "ann@example.org"),
              admin::recipient("Bob", "bob@example.org", "SMTP", MAPI_CC)});
    ASSERT_NE(table.getTable(), nullptr);
    LPSPropTagArray lpColumns = nullptr;
    ASSERT_EQ(table.getTable()->QueryColumns(0, &lpColumns), S_OK);
    // The tags are compared by position, so the same five columns in another order fail as well.
    const ULONG aulExpected[] = {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE,
                                 PR_ENTRYID};
    // Asserted, not just expected: the loop below indexes five tags and would run past a shorter
    // array.
    ASSERT_EQ(lpColumns->cValues, 5u);
    for (ULONG i = 0; i < 5; ++i)
        EXPECT_EQ(lpColumns->aulPropTag[i], aulExpected[i]);
    // QueryColumns allocates the array, and the caller has to free it with MAPIFreeBuffer.
    MAPIFreeBuffer(lpColumns);
    ULONG ulRows = 0;
    ASSERT_EQ(table.getTable()->GetRowCount(0, &ulRows), S_OK);
    EXPECT_EQ(ulRows, 2u);
}

TEST_F(RecipientTableTest, CloseGivesTheTableBackAndOpeningAgainLeaksNothing) {
    openSaved({{PR_SUBJECT, "call"}}, {admin::recipient("Ann", "ann@example.org")});
    // Counted with the message already open, so the difference below is the table alone. If the
    // second open() kept the first table, the count would have grown by 2 instead of 1.
    const std::size_t ulBefore = faults::liveObjects();
    table.open(lpMessage);
    table.open(lpMessage);
    EXPECT_EQ(faults::liveObjects(), ulBefore + 1);
    EXPECT_TRUE(table.close());
    EXPECT_EQ(table.getTable(), nullptr);
    EXPECT_EQ(faults::liveObjects(), ulBefore);
    // Closing again with no table open is a success too, so callers need not track whether one is
    // open.
    EXPECT_TRUE(table.close());
}

TEST_F(RecipientTableTest, AFailedOpenRaisesAndCloseStillReleases) {
    openSaved({{PR_SUBJECT, "call"}}, {admin::recipient("Ann", "ann@example.org")});
    // The two calls fail at different depths: by the time SetColumns fails, GetRecipientTable has
    // already handed out a table object.
    for (const char* lpszMethod : {"IMessage::GetRecipientTable", "IMAPITable::SetColumns"}) {
        faults::failCall(lpszMethod, MAPI_E_NO_ACCESS);
        const Raised raised = raisedBy([&] { table.open(lpMessage); });
        EXPECT_TRUE(raised.bRaised) << lpszMethod;
        // Both failures raise the same code 350; the store's own error is told only by hr.
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(raised.hr, MAPI_E_NO_ACCESS);
        table.close();
    }
}

TEST_F(RecipientTableTest, ReadsTheRecipientsOfOneTypeInTableOrder) {
    // Ann and Cy are given no type and are read as MAPI_TO. Bob's row lies between them, so the
    // read has to pass over a row and still keep the order: Ann at 0, Cy at 1.
    openWith({admin::recipient("Ann", "ann@example.org", "SMTP"),
              admin::recipient("Bob", "bob@example.org", "SMTP", MAPI_CC),
              admin::recipient("Cy", "/o=Org/cn=cy", "EX"),
              admin::recipient("Dee", "dee@example.org", "SMTP", MAPI_BCC)});
    const std::vector<RecipientEntryDef> to = read(MAPI_TO);
    ASSERT_EQ(to.size(), 2u);
    EXPECT_EQ(textOr(to[0].lpszName), "Ann");
    EXPECT_EQ(textOr(to[0].lpszAddress), "ann@example.org");
    EXPECT_EQ(textOr(to[0].lpszAddrType), "SMTP");
    EXPECT_EQ(textOr(to[1].lpszName), "Cy");
    EXPECT_EQ(textOr(to[1].lpszAddress), "/o=Org/cn=cy");
    EXPECT_EQ(textOr(to[1].lpszAddrType), "EX");
    // Reading gives texts only: the identifier stays null with length 0, although PR_ENTRYID is
    // one of the columns.
    for (const RecipientEntryDef& entry : to) {
        EXPECT_EQ(entry.lpEntryID, nullptr);
        EXPECT_EQ(entry.cbEntryID, 0u);
    }

    const std::vector<RecipientEntryDef> cc = read(MAPI_CC);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(textOr(cc[0].lpszName), "Bob");

    // The restriction is gone again: the table shows every recipient.
    ULONG ulRows = 0;
    // If the restriction of the MAPI_CC read were still set, this would count 1 row instead of 4.
    ASSERT_EQ(table.getTable()->GetRowCount(0, &ulRows), S_OK);
    EXPECT_EQ(ulRows, 4u);
}

TEST_F(RecipientTableTest, CarbonAndBlindCopiesAreNoContacts) {
    openWith({admin::recipient("Bob", "bob@example.org", "SMTP", MAPI_CC),
              admin::recipient("Dee", "dee@example.org", "SMTP", MAPI_BCC)});
    // read() also expects the call to succeed, so finding nobody of the type is a count of 0 and
    // not a failure.
    EXPECT_TRUE(read(MAPI_TO).empty());
}

TEST_F(RecipientTableTest, ATextThatIsMissingOrNotEightBitIsNull) {
    // Built by hand to carry its name under property id 0x3001, that of PR_DISPLAY_NAME, but with
    // the wide type. The eight-bit name is then missing while the address is still usable.
    const admin::Recipient wideName = {{PR_RECIPIENT_TYPE, MAPI_TO},
                                       {PROP_TAG(PT_UNICODE, 0x3001), std::u16string(u"Wide")},
                                       {PR_EMAIL_ADDRESS, "wide@example.org"}};
    openWith({admin::recipient("Ann", "", ""), wideName});
    const std::vector<RecipientEntryDef> entries = read(MAPI_TO);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(textOr(entries[0].lpszName), "Ann");
    // Texts given as empty come back as null pointers, so users of an entry must test for null
    // before reading them.
    EXPECT_EQ(entries[0].lpszAddress, nullptr);
    EXPECT_EQ(entries[0].lpszAddrType, nullptr);
    EXPECT_EQ(entries[1].lpszName, nullptr);
    EXPECT_EQ(textOr(entries[1].lpszAddress), "wide@example.org");
}

TEST_F(RecipientTableTest, ReadsAtMostTheFirst256Recipients) {
    std::vector<admin::Recipient> recipients;
    for (int i = 0; i < 300; ++i)
        recipients.push_back(admin::recipient("R" + std::to_string(i), "r@example.org"));
    openWith(recipients);
    const std::vector<RecipientEntryDef> entries = read(MAPI_TO);
    // R255 is the 256th recipient counted from R0. The other 44 are dropped while the call still
    // answers success.
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(textOr(entries.front().lpszName), "R0");
    EXPECT_EQ(textOr(entries.back().lpszName), "R255");
}

TEST_F(RecipientTableTest, AFailedFetchGivesNoRecipientsAndNoError) {
    openWith({admin::recipient("Ann", "ann@example.org")});
    // One call uses up the fault, as the reads further down succeed without clearFaults(). read()
    // expects success here too, so a caller can't tell a failed fetch from a message without
    // recipients.
    faults::failCall("IMAPITable::QueryRows", MAPI_E_CALL_FAILED);
    EXPECT_TRUE(read(MAPI_TO).empty());
    // The next read works again and frees the rows of the one before.
    EXPECT_EQ(read(MAPI_TO).size(), 1u);
    EXPECT_EQ(read(MAPI_TO).size(), 1u);
}

TEST_F(RecipientTableTest, WithoutAnOpenTableNothingIsRead) {
    RecipientEntryDef aEntries[MAX_CONTACTS];
    // Starts at -1 to show that a refused call still sets the count to 0.
    LONG lCount = -1;
    EXPECT_FALSE(table.readRecipients(aEntries, &lCount, MAPI_TO));
    EXPECT_EQ(lCount, 0);
}

// Works on a message that is created but not yet saved, so each test decides through saved() when
// its recipients reach the store.
class AddRecipientTest : public RecipientTableTest {
protected:
    void SetUp() override {
        RecipientTableTest::SetUp();
        // CreateMessage writes over lpMessage, so a message still held there has to be released
        // first or its reference is lost.
        releaseMessage();
        ASSERT_EQ(folder->getFolder()->CreateMessage(nullptr, 0, &lpMessage), S_OK);
        table.open(lpMessage);
    }

    // The recipients of the message as another client sees them once it is saved.
    std::vector<admin::Recipient> saved() {
        // KEEP_OPEN_READWRITE leaves the message usable after the save, so the table and the
        // message can still be closed in the usual way.
        EXPECT_EQ(lpMessage->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        const std::vector<admin::MessageData> messages = journal().messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? std::vector<admin::Recipient>{} : messages.back().recipients;
    }

    // The whole tag has to match, its type part included. The pointer leads into the given
    // recipient and is good only as long as that lives.
    static const admin::Value* find(const admin::Recipient& recipient, ULONG ulTag) {
        for (const admin::Prop& prop : recipient)
            if (prop.tag == ulTag)
                return &prop.value;
        return nullptr;
    }

    static std::string text(const admin::Recipient& recipient, ULONG ulTag) {
        const admin::Value* value = find(recipient, ulTag);
        return value != nullptr ? std::get<std::string>(*value) : "<none>";
    }
};

TEST_F(AddRecipientTest, AddsEachEntryAsARecipientOfTheType) {
    BYTE abId[] = {1, 2, 3, 4, 5};
    // The members are name, address, address type, identifier length and identifier. The casts are
    // needed because the text members are LPSTR while literals are const.
    RecipientEntryDef full = {const_cast<LPSTR>("Ann"), const_cast<LPSTR>("ann@example.org"),
                              const_cast<LPSTR>("SMTP"), sizeof(abId), reinterpret_cast<LPENTRYID>(abId)};
    RecipientEntryDef nameOnly = {const_cast<LPSTR>("Bob"), nullptr, nullptr, 0, nullptr};
    EXPECT_TRUE(table.addRecipient(&full, MAPI_TO));
    EXPECT_TRUE(table.addRecipient(&nameOnly, MAPI_CC));

    const std::vector<admin::Recipient> recipients = saved();
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(std::get<LONG>(*find(recipients[0], PR_RECIPIENT_TYPE)), MAPI_TO);
    EXPECT_EQ(text(recipients[0], PR_DISPLAY_NAME), "Ann");
    EXPECT_EQ(text(recipients[0], PR_EMAIL_ADDRESS), "ann@example.org");
    EXPECT_EQ(text(recipients[0], PR_ADDRTYPE), "SMTP");
    ASSERT_NE(find(recipients[0], PR_ENTRYID), nullptr);
    EXPECT_EQ(std::get<admin::Binary>(*find(recipients[0], PR_ENTRYID)), admin::Binary(abId, abId + 5));

    EXPECT_EQ(std::get<LONG>(*find(recipients[1], PR_RECIPIENT_TYPE)), MAPI_CC);
    EXPECT_EQ(text(recipients[1], PR_DISPLAY_NAME), "Bob");
    // A null text adds no property at all, not an empty one.
    EXPECT_EQ(find(recipients[1], PR_EMAIL_ADDRESS), nullptr);
    EXPECT_EQ(find(recipients[1], PR_ADDRTYPE), nullptr);
}

TEST_F(AddRecipientTest, ARefusedRecipientIsSkippedAndTheOthersAreAdded) {
    faults::refuseRecipient("Bob");
    RecipientEntryDef ann = {const_cast<LPSTR>("Ann"), nullptr, nullptr, 0, nullptr};
    RecipientEntryDef bob = {const_cast<LPSTR>("Bob"), nullptr, nullptr, 0, nullptr};
    RecipientEntryDef cy = {const_cast<LPSTR>("Cy"), nullptr, nullptr, 0, nullptr};
    EXPECT_TRUE(table.addRecipient(&ann, MAPI_TO));
    // A refusal is answered with FALSE and raises nothing. It leaves no gap either: Cy becomes the
    // second recipient.
    EXPECT_FALSE(table.addRecipient(&bob, MAPI_TO));
    EXPECT_TRUE(table.addRecipient(&cy, MAPI_TO));
    const std::vector<admin::Recipient> recipients = saved();
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(text(recipients[0], PR_DISPLAY_NAME), "Ann");
    EXPECT_EQ(text(recipients[1], PR_DISPLAY_NAME), "Cy");
}

TEST_F(AddRecipientTest, NoMemoryForTheAddressListRaisesAndLeavesNothing) {
    RecipientEntryDef ann = {const_cast<LPSTR>("Ann"), nullptr, nullptr, 0, nullptr};
    // The address list, then its property values.
    for (unsigned nth : {1u, 2u}) {
        faults::failAllocation(nth);
        const Raised raised = raisedBy([&] { table.addRecipient(&ann, MAPI_TO); });
        EXPECT_TRUE(raised.bRaised) << nth;
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(raised.hr, MAPI_E_NOT_ENOUGH_MEMORY);
        // Cleared before the next round and before saved(), which must not run into a fault left
        // over from here.
        faults::clearFaults();
    }
    EXPECT_TRUE(saved().empty());
}

TEST_F(AddRecipientTest, TheContactListsEntriesBecomeRecipientsWithTheirOneOffIdentifiers) {
    LPADRBOOK lpAddrBook = nullptr;
    ASSERT_EQ(lpSession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &lpAddrBook), S_OK);
    CContactList contacts;
    contacts.init(lpAddrBook);
    // Two names against one address and one type make two entries, so Bob has nothing but a name.
    EXPECT_TRUE(contacts.setNames("Ann; Bob"));
    EXPECT_TRUE(contacts.setAddresses("ann@example.org"));
    EXPECT_TRUE(contacts.setAddressTypes("SMTP"));
    LONG lCount = 0;
    EXPECT_TRUE(contacts.getCount(&lCount));
    ASSERT_EQ(lCount, 2);
    // Entries are numbered from 1, so the last one is lCount itself.
    for (LONG i = 1; i <= lCount; ++i) {
        RecipientEntryDef entry{};
        ASSERT_TRUE(contacts.getEntry(i, &entry));
        EXPECT_TRUE(table.addRecipient(&entry, MAPI_TO));
    }
    // The list is emptied before the address book it was given is released. The recipients are
    // looked at only afterwards, so they can't depend on the list's memory.
    contacts.clear();
    lpAddrBook->Release();

    const std::vector<admin::Recipient> recipients = saved();
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(text(recipients[0], PR_DISPLAY_NAME), "Ann");
    EXPECT_EQ(text(recipients[0], PR_EMAIL_ADDRESS), "ann@example.org");
    EXPECT_NE(find(recipients[0], PR_ENTRYID), nullptr) << "the address book made a one-off identifier";
    EXPECT_EQ(text(recipients[1], PR_DISPLAY_NAME), "Bob");
    EXPECT_EQ(find(recipients[1], PR_EMAIL_ADDRESS), nullptr);
    EXPECT_EQ(find(recipients[1], PR_ADDRTYPE), nullptr);
    EXPECT_EQ(find(recipients[1], PR_ENTRYID), nullptr) << "no one-off identifier without an address";
}

TEST_F(AddRecipientTest, ANameLongerThanAnyBufferIsTheStoresBusiness) {
    std::string name(20000, 'n');
    CContactList contacts;
    // No address book is needed here, as an entry without an address gets no one-off identifier.
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames(name.c_str()));
    RecipientEntryDef entry{};
    ASSERT_TRUE(contacts.getEntry(1, &entry));
    EXPECT_TRUE(table.addRecipient(&entry, MAPI_TO));
    contacts.clear();
    const std::vector<admin::Recipient> recipients = saved();
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(text(recipients[0], PR_DISPLAY_NAME), name);
}

} // namespace
} // namespace storetest
