// The contact list both ways: recipients into three packed lists, and the host's texts into entries
// with one-off entry identifiers from the address book.
#include "StoreFixture.h"

#include <optional>

#include "ContactList.h"

namespace storetest {
namespace {

// The bytes of a packed list: each text with its zero, then the closing zero.
std::string packed(const std::vector<std::string>& texts) {
    // For "Ann" and "Bob" this gives "Ann\0Bob\0\0", 9 bytes. No texts at all give a single zero,
    // which differs from a getter that answers false.
    std::string bytes;
    for (const std::string& text : texts)
        bytes += text + '\0';
    return bytes + '\0';
}

using ListGetter = bool (CContactList::*)(LPSTR*, LONG*);

// A list as its getter answers it; none when the getter answers false.
std::optional<std::string> listOf(CContactList& contacts, ListGetter pfnGet) {
    LPSTR lpList = nullptr;
    // The getter has to overwrite this. Left at -1 it would become a huge size and the string
    // below could not be built.
    LONG lLength = -1;
    if (!(contacts.*pfnGet)(&lpList, &lLength))
        return std::nullopt;
    // Built with its length, because the list has zeros between its texts and a plain C string
    // would end at the first one.
    return std::string(lpList, static_cast<std::size_t>(lLength));
}

// Keeps a null pointer apart from an empty text, a difference the splitting tests depend on.
std::optional<std::string> textOf(LPCSTR lpsz) {
    return lpsz != nullptr ? std::optional<std::string>(lpsz) : std::nullopt;
}

// The struct's text fields aren't const, so the cast lets literals in; nothing may write through
// them. Only the pointers are stored, so the texts have to outlive the entry. The last two fields
// are the identifier's size and address, empty here.
RecipientEntryDef entry(LPCSTR lpszName, LPCSTR lpszAddress, LPCSTR lpszAddrType) {
    return {const_cast<LPSTR>(lpszName), const_cast<LPSTR>(lpszAddress), const_cast<LPSTR>(lpszAddrType), 0,
            nullptr};
}

class ContactListTest : public StoreTest {
protected:
    // The list goes first because init handed it the address book, and the session is left to the
    // base class after that. Setting the pointer to null keeps a second call from releasing the
    // book twice.
    void closeAll() override {
        contacts.clear();
        if (lpAddrBook != nullptr)
            lpAddrBook->Release();
        lpAddrBook = nullptr;
        StoreTest::closeAll();
    }

    // Needs the session the base fixture opened. A failing ASSERT leaves just this helper, and the
    // calling test goes on.
    void openAddressBook() {
        ASSERT_EQ(lpSession->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &lpAddrBook), S_OK);
    }

    // One contact with all three texts, as the host writes it.
    void setAnn() {
        EXPECT_TRUE(contacts.setNames("Ann"));
        EXPECT_TRUE(contacts.setAddresses("ann@example.org"));
        EXPECT_TRUE(contacts.setAddressTypes("SMTP"));
    }

    // The start value of -1 shows up in the comparison if getCount leaves the number unset.
    LONG count() {
        LONG lCount = -1;
        EXPECT_TRUE(contacts.getCount(&lCount));
        return lCount;
    }

    // The names, addresses and address types of every entry, as getEntry copies them.
    struct Texts {
        std::optional<std::string> name, address, addrType;
        bool operator==(const Texts&) const = default;
    };
    // Entry numbers run from 1 to the count, both included. The texts are copied into strings at
    // once, so the result doesn't depend on how long the pointers from getEntry stay valid.
    std::vector<Texts> entries() {
        std::vector<Texts> texts;
        for (LONG i = 1; i <= count(); ++i) {
            RecipientEntryDef copy{};
            EXPECT_TRUE(contacts.getEntry(i, &copy));
            texts.push_back({textOf(copy.lpszName), textOf(copy.lpszAddress), textOf(copy.lpszAddrType)});
        }
        return texts;
    }

    std::vector<std::optional<std::string>> names() {
        std::vector<std::optional<std::string>> out;
        for (const Texts& texts : entries())
            out.push_back(texts.name);
        return out;
    }

    CContactList contacts;
    LPADRBOOK lpAddrBook = nullptr;
};

// ---- Reading side ----

TEST_F(ContactListTest, TwoRecipientsGiveThreeListsInEntryOrder) {
    const RecipientEntryDef aEntries[] = {entry("Ann", "ann@example.org", "SMTP"),
                                          entry("Bob", "/o=Org/cn=bob", "EX")};
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setEntries(aEntries, 2));
    EXPECT_EQ(listOf(contacts, &CContactList::getAddresses), packed({"ann@example.org", "/o=Org/cn=bob"}));
    EXPECT_EQ(listOf(contacts, &CContactList::getAddressTypes), packed({"SMTP", "EX"}));
    EXPECT_EQ(listOf(contacts, &CContactList::getNames), packed({"Ann", "Bob"}));
    // Checks the helper itself: 4 + 4 + 3 bytes for the texts with their zeros, and 1 for the
    // closing zero.
    EXPECT_EQ(packed({"Ann", "Bob", "Cy"}).size(), 12u);
}

// A list skips entries without a text of its kind, so positions don't line up between lists. In
// the first case the first address belongs to Bob, who is second in the names.
TEST_F(ContactListTest, EachListHoldsOnlyTheEntriesWithATextOfItsKind) {
    struct Case {
        const char* lpszWhat;
        std::vector<RecipientEntryDef> entries;
        std::optional<std::string> addresses, types, names;
    };
    const Case aCases[] = {
        {"first without an address",
         {entry("Ann", nullptr, "SMTP"), entry("Bob", "bob@example.org", "SMTP")},
         packed({"bob@example.org"}),
         packed({"SMTP", "SMTP"}),
         packed({"Ann", "Bob"})},
        {"an empty name counts as none",
         {entry("", "ann@example.org", "SMTP"), entry("Bob", "bob@example.org", "SMTP")},
         packed({"ann@example.org", "bob@example.org"}),
         packed({"SMTP", "SMTP"}),
         packed({"Bob"})},
        {"no entry has a name or a type",
         {entry(nullptr, "ann@example.org", nullptr), entry("", "bob@example.org", "")},
         packed({"ann@example.org", "bob@example.org"}),
         std::nullopt,
         std::nullopt},
        {"nothing but empty texts", {entry("", "", "")}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : aCases) {
        contacts.init(nullptr);
        // True even for the entry with nothing but empty texts: success depends on there being
        // entries, not on any list being built.
        EXPECT_TRUE(contacts.setEntries(c.entries.data(), static_cast<LONG>(c.entries.size()))) << c.lpszWhat;
        EXPECT_EQ(listOf(contacts, &CContactList::getAddresses), c.addresses) << c.lpszWhat;
        EXPECT_EQ(listOf(contacts, &CContactList::getAddressTypes), c.types) << c.lpszWhat;
        EXPECT_EQ(listOf(contacts, &CContactList::getNames), c.names) << c.lpszWhat;
        contacts.clear();
    }
}

TEST_F(ContactListTest, NoEntriesGiveNoLists) {
    const RecipientEntryDef ann = entry("Ann", "ann@example.org", "SMTP");
    contacts.init(nullptr);
    // A valid entry is passed with a count of 0, so the count alone causes the refusal.
    EXPECT_FALSE(contacts.setEntries(&ann, 0));
    EXPECT_EQ(listOf(contacts, &CContactList::getAddresses), std::nullopt);
    EXPECT_EQ(listOf(contacts, &CContactList::getAddressTypes), std::nullopt);
    EXPECT_EQ(listOf(contacts, &CContactList::getNames), std::nullopt);
    EXPECT_EQ(count(), 0);
}

TEST_F(ContactListTest, ACountAboveTheRoomTakesOnly256Entries) {
    std::vector<RecipientEntryDef> aEntries(300, entry("X", nullptr, nullptr));
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setEntries(aEntries.data(), 300));
    EXPECT_EQ(count(), 256);
    // 256 names of "X" with their zero take 512 bytes, and the closing zero makes 513.
    EXPECT_EQ(listOf(contacts, &CContactList::getNames)->size(), 256u * 2 + 1);
}

TEST_F(ContactListTest, NoMemoryRaisesAndClearFreesWhatWasBuilt) {
    const RecipientEntryDef ann = entry("Ann", "ann@example.org", "SMTP");
    const Raised noStorage = raisedBy([&] {
        // Armed inside the call that is watched, so the first allocation to fail is the storage
        // init asks for.
        faults::failAllocation();
        contacts.init(nullptr);
    });
    EXPECT_TRUE(noStorage.bRaised);
    EXPECT_EQ(noStorage.nCode, 350);
    EXPECT_EQ(noStorage.hr, MAPI_E_NOT_ENOUGH_MEMORY);
    // The addresses, the address types and the names list in turn.
    for (unsigned nth : {1u, 2u, 3u}) {
        // Runs before the fault is armed, so its own allocation isn't counted and nth points at
        // the lists setEntries builds.
        contacts.init(nullptr);
        faults::failAllocation(nth);
        const Raised raised = raisedBy([&] { contacts.setEntries(&ann, 1); });
        EXPECT_TRUE(raised.bRaised) << nth;
        EXPECT_EQ(raised.nCode, 350);
        faults::clearFaults();
        // For the second and third list the ones before are already built when the raise comes,
        // and clear has to free them.
        EXPECT_TRUE(contacts.clear());
    }
}

// ---- Writing side ----

struct SplitCase {
    const char* lpszText;
    UINT nCodePage;
    // Empty strings are real pieces: they make entries with an empty name, not entries without
    // one.
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.lpszText << "\" in code page " << c.nCodePage;
}

class SplitTest : public ContactListTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, ATextIsCutAtItsSemicolonsAndTheBlanksAfterThem) {
    // Has to be in force before setNames, because the code page decides which bytes are the second
    // half of a character.
    KQ_USE_ANSI_CODE_PAGE(GetParam().nCodePage);
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames(GetParam().lpszText));
    std::vector<std::optional<std::string>> expected(GetParam().pieces.begin(), GetParam().pieces.end());
    EXPECT_EQ(names(), expected);
}

// Blanks are dropped after a semicolon only, so " Ann " keeps both of its own. An empty piece
// counts at the start or between two semicolons, but not after the last one: "Ann;" gives one
// piece, ";Bob" two. The final pair is the same bytes read twice: in code page 932 the 0x3B
// belongs to the character begun by 0x82, in 1252 it is a semicolon and cuts.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTest,
    ::testing::Values(SplitCase{"Ann", 1252, {"Ann"}}, SplitCase{"Ann Lee", 1252, {"Ann Lee"}},
                      SplitCase{"Ann;Bob", 1252, {"Ann", "Bob"}}, SplitCase{"Ann; Bob", 1252, {"Ann", "Bob"}},
                      SplitCase{"Ann;   Bob; Cy", 1252, {"Ann", "Bob", "Cy"}},
                      SplitCase{"Ann;", 1252, {"Ann"}}, SplitCase{"Ann; ", 1252, {"Ann"}},
                      SplitCase{"", 1252, {}}, SplitCase{";Bob", 1252, {"", "Bob"}},
                      SplitCase{"Ann;;Bob", 1252, {"Ann", "", "Bob"}},
                      SplitCase{" Ann ;Bob", 1252, {" Ann ", "Bob"}},
                      // The second byte of a double-byte character is no separator.
                      SplitCase{"\x82\x3B;Bob", 932, {"\x82\x3B", "Bob"}},
                      SplitCase{"\x82\x3B;Bob", 1252, {"\x82", "", "Bob"}}));

TEST_F(ContactListTest, EachTextFillsItsKindOfTheEntriesInOrder) {
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames("Ann; Bob"));
    EXPECT_TRUE(contacts.setAddresses("ann@example.org"));
    EXPECT_TRUE(contacts.setAddressTypes("SMTP"));
    EXPECT_EQ(listOf(contacts, &CContactList::getNames), std::nullopt) << "the host's texts are no lists";
    // The longest text sets the number of entries. Bob has a name but no address or type, and
    // those stay null instead of repeating Ann's.
    const std::vector<Texts> expected = {{"Ann", "ann@example.org", "SMTP"},
                                         {"Bob", std::nullopt, std::nullopt}};
    EXPECT_EQ(entries(), expected);
}

TEST_F(ContactListTest, AddressesAloneMakeTheEntriesToo) {
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setAddresses("a@example.org;b@example.org;c@example.org"));
    // Fills the first of the three entries already made; a shorter text neither removes entries
    // nor touches the names of the others.
    EXPECT_TRUE(contacts.setNames("Ann"));
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(names(), (std::vector<std::optional<std::string>>{"Ann", std::nullopt, std::nullopt}));
}

TEST_F(ContactListTest, EntriesALongerTextAddsHoldNothingOfTheOtherKinds) {
    // A list used before leaves its storage written over; the entries of the next one start empty.
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames("Old1;Old2;Old3"));
    EXPECT_TRUE(contacts.setAddressTypes("X;Y;Z"));
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames("Ann"));
    // Adds entries two and three after the names were set. Their names have to read as null, not
    // as Old2 and Old3 from the earlier use.
    EXPECT_TRUE(contacts.setAddresses("a@example.org;b@example.org;c@example.org"));
    const std::vector<Texts> expected = {{"Ann", "a@example.org", std::nullopt},
                                         {std::nullopt, "b@example.org", std::nullopt},
                                         {std::nullopt, "c@example.org", std::nullopt}};
    EXPECT_EQ(entries(), expected);
}

TEST_F(ContactListTest, PackedListsWrittenBackCountOnlyWithTheirFirstTexts) {
    contacts.init(nullptr);
    // Passed as a C string, "Ann\0Bob\0\0" ends at its first zero, so Bob never reaches the
    // splitter.
    EXPECT_TRUE(contacts.setNames(packed({"Ann", "Bob"}).c_str()));
    EXPECT_TRUE(contacts.setAddresses(packed({"ann@example.org", "bob@example.org"}).c_str()));
    EXPECT_TRUE(contacts.setAddressTypes(packed({"SMTP", "EX"}).c_str()));
    EXPECT_EQ(entries(), (std::vector<Texts>{{"Ann", "ann@example.org", "SMTP"}}));
}

TEST_F(ContactListTest, ASecondTextOfTheSameKindReplacesTheFirstsPieces) {
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames("Ann;Bob;Cy"));
    EXPECT_TRUE(contacts.setNames("Dee"));
    // The count stays at 3 although the new text has one piece. The second and third entries lose
    // their old names instead of keeping Bob and Cy.
    EXPECT_EQ(names(), (std::vector<std::optional<std::string>>{"Dee", std::nullopt, std::nullopt}));
}

TEST_F(ContactListTest, AtMost256PiecesAreTaken) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "N" + std::to_string(i) + ";";
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames(text.c_str()));
    EXPECT_EQ(count(), 256);
    // Numbering starts at N0, so the 256th and last piece taken is N255; the other 44 are dropped.
    EXPECT_EQ(names().back(), "N255");
}

TEST_F(ContactListTest, AnEntryBeyondTheCountCopiesNothing) {
    contacts.init(nullptr);
    EXPECT_TRUE(contacts.setNames("Ann"));
    // With one entry the only valid number is 1: 0 is below the first, 2 just past the last, and
    // -1 checks that a negative number isn't used as an index.
    for (LONG lEntryNo : {0L, 2L, -1L}) {
        RecipientEntryDef copy = entry("untouched", nullptr, nullptr);
        EXPECT_FALSE(contacts.getEntry(lEntryNo, &copy)) << lEntryNo;
        EXPECT_STREQ(copy.lpszName, "untouched");
    }
}

TEST_F(ContactListTest, NoMemoryForATextOrAPieceRaises) {
    // The copy of the text, then its first piece.
    for (unsigned nth : {1u, 2u}) {
        contacts.init(nullptr);
        faults::failAllocation(nth);
        const Raised raised = raisedBy([&] { contacts.setNames("Ann;Bob"); });
        // When the second allocation fails, the copy of the text already exists; clear below has
        // to cope with a list that was left half filled.
        EXPECT_TRUE(raised.bRaised) << nth;
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(raised.hr, MAPI_E_NOT_ENOUGH_MEMORY);
        faults::clearFaults();
        contacts.clear();
    }
}

// ---- One-off entry identifiers ----

TEST_F(ContactListTest, AnEntryGetsItsOneOffIdentifierOnce) {
    openAddressBook();
    contacts.init(lpAddrBook);
    setAnn();

    // Empties the log so that the count at the end covers the two getEntry calls alone.
    faults::clearCallLog();
    RecipientEntryDef first{};
    ASSERT_TRUE(contacts.getEntry(1, &first));
    ASSERT_NE(first.lpEntryID, nullptr);
    // The identifier is binary and has zeros inside, so it is taken with its size before it is
    // searched.
    const std::string id(reinterpret_cast<const char*>(first.lpEntryID), first.cbEntryID);
    // Name, type and address in this order, each with its zero. sizeof counts the literal's own
    // closing zero, so the search covers 4 + 5 + 16 = 25 bytes, including the end of the address.
    constexpr char szTexts[] = "Ann\0SMTP\0ann@example.org";
    EXPECT_NE(id.find(std::string(szTexts, sizeof(szTexts))), std::string::npos);

    RecipientEntryDef second{};
    ASSERT_TRUE(contacts.getEntry(1, &second));
    // The same address, not just equal bytes: the identifier is kept with the entry and handed out
    // again, so a caller's copy shares it and must not free it.
    EXPECT_EQ(second.lpEntryID, first.lpEntryID);
    EXPECT_EQ(second.cbEntryID, first.cbEntryID);
    EXPECT_EQ(faults::callCount("IAddrBook::CreateOneOff"), 1u);
}

TEST_F(ContactListTest, AnIdentifierTheAddressBookCantMakeIsLeftOutSilently) {
    openAddressBook();
    struct Case {
        const char* lpszWhat;
        // Separates a refusal the address book makes by itself, for a contact with only a name,
        // from an error injected into the call.
        bool bFail;
        const char* lpszAddress;
    };
    // The address book refuses a contact without address and type, and fails when told to.
    for (const Case& c : {Case{"name only", false, nullptr}, Case{"failing call", true, "ann@example.org"}}) {
        contacts.init(lpAddrBook);
        EXPECT_TRUE(contacts.setNames("Ann"));
        if (c.lpszAddress != nullptr) {
            EXPECT_TRUE(contacts.setAddresses(c.lpszAddress));
            EXPECT_TRUE(contacts.setAddressTypes("SMTP"));
        }
        if (c.bFail)
            faults::failCall("IAddrBook::CreateOneOff", MAPI_E_CALL_FAILED);
        RecipientEntryDef copy{};
        // getEntry still answers true and delivers the texts; the caller learns of the failure
        // from the null identifier alone. Running out of memory is treated differently and raises.
        const Raised raised = raisedBy([&] { EXPECT_TRUE(contacts.getEntry(1, &copy)) << c.lpszWhat; });
        EXPECT_FALSE(raised.bRaised) << c.lpszWhat;
        EXPECT_EQ(copy.lpEntryID, nullptr) << c.lpszWhat;
        EXPECT_EQ(copy.cbEntryID, 0u) << c.lpszWhat;
        EXPECT_STREQ(copy.lpszName, "Ann");
        contacts.clear();
    }
}

TEST_F(ContactListTest, WithoutAnAddressBookNoIdentifierIsAskedFor) {
    contacts.init(nullptr);
    setAnn();
    faults::clearCallLog();
    RecipientEntryDef copy{};
    EXPECT_TRUE(contacts.getEntry(1, &copy));
    EXPECT_EQ(copy.lpEntryID, nullptr);
    // A null identifier alone could also come from a call that failed, so the log has to show that
    // none was made.
    EXPECT_EQ(faults::callCount("IAddrBook::CreateOneOff"), 0u);
}

TEST_F(ContactListTest, NoMemoryForTheIdentifiersCopyRaisesBeforeAnythingIsCopied) {
    openAddressBook();
    contacts.init(lpAddrBook);
    setAnn();
    // The address book's own identifier, then the copy onto the entries.
    faults::failAllocation(2);
    // The marker name shows whether the caller's struct was written. The identifier has to be
    // stored on the entry before the copy out begins, so a raise leaves the struct as it was.
    RecipientEntryDef copy = entry("untouched", nullptr, nullptr);
    const Raised raised = raisedBy([&] { contacts.getEntry(1, &copy); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.nCode, 350);
    EXPECT_EQ(raised.hr, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_STREQ(copy.lpszName, "untouched");
    // The leak check of the fixture sees that the address book's identifier was freed.
}

} // namespace
} // namespace storetest
