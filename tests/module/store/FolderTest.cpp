// Opening the journal folder by store path and by entry identifier, the Deleted Items folder and the
// folder property written back on close.
#include "StoreFixture.h"

#include <cctype>
#include <functional>
#include <optional>
#include <string>

namespace storetest {
namespace {

using ::testing::TestWithParam;

class FolderTest : public StoreTest {};

// Items are created in the journal folder and moved into Deleted Items, so both must be open for writing.
bool isWritable(LPMAPIFOLDER lpFolder) {
    // Tries a real CreateMessage, which needs write access to the folder. The message is released
    // without being saved, so it never becomes an item and the message counts stay as they were. A
    // null folder counts as not writable.
    LPMESSAGE lpMessage = nullptr;
    if (lpFolder == nullptr || lpFolder->CreateMessage(nullptr, 0, &lpMessage) != S_OK)
        return false;
    lpMessage->Release();
    return true;
}

struct PathCase {
    const char* lpszPath;
    const char* lpszFolder; // below the IPM subtree; "" for the subtree itself
};

// GoogleTest calls this to show the path of a failing case.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.lpszPath << '"';
}

class PathFormTest : public StoreTest, public ::testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override {
        // The base set-up runs before the mailbox is used. Trips then gets one message, so its
        // case compares a row count other than zero.
        StoreTest::SetUp();
        mailbox->createFolder("Journal\\Trips", "IPF.Journal");
        mailbox->folder("Journal\\Trips").addMessage({{PR_SUBJECT, "one"}});
    }
};

// Objects are compared by entry identifier, because the folder under test and the admin helpers
// hold different objects for the same entry.
TEST_P(PathFormTest, OpensTheNamedFolderWithItsStoreAndDeletedItems) {
    const PathCase& c = GetParam();
    const admin::Folder expected = mailbox->folder(c.lpszFolder);
    CJournalFolder* lpFolder = openPath(c.lpszPath);
    ASSERT_NE(lpFolder, nullptr);

    EXPECT_TRUE(lpFolder->isOpen());
    EXPECT_EQ(entryIdOf(lpFolder->getFolder()), expected.entryId());
    EXPECT_EQ(entryIdOf(lpFolder->getStore()), mailbox->entryId());
    ASSERT_NE(lpFolder->getDeletedItems(), nullptr) << "the path form opens Deleted Items at once";
    EXPECT_EQ(entryIdOf(lpFolder->getDeletedItems()), mailbox->wastebasket().entryId());
    EXPECT_TRUE(isWritable(lpFolder->getFolder()));
    EXPECT_TRUE(isWritable(lpFolder->getDeletedItems()));
    EXPECT_EQ(lpFolder->getService(), nullptr);
    // No row is current after opening. That is why a first step to the next row leads to row 0.
    EXPECT_EQ(lpFolder->getCurrent(), -1);
    EXPECT_EQ(lpFolder->getRowCount(), static_cast<LONG>(expected.messageCount()));
}

// Each pair of backslashes in a literal is one in the path. Runs of separators count as one, and
// those at either end are ignored, so the third, fourth, fifth and sixth path name the same
// folder. A store name alone opens its IPM subtree.
INSTANTIATE_TEST_SUITE_P(Paths, PathFormTest,
                         ::testing::Values(PathCase{"Mailbox", ""}, PathCase{"Mailbox\\", ""},
                                           PathCase{"Mailbox\\Journal", "Journal"},
                                           PathCase{"Mailbox\\\\Journal", "Journal"},
                                           PathCase{"\\Mailbox\\Journal\\", "Journal"},
                                           PathCase{"\\\\Mailbox\\\\\\Journal\\\\", "Journal"},
                                           PathCase{"Mailbox\\Journal\\Trips", "Journal\\Trips"}));

// A name that leads to no folder fails like a MAPI call, makes no object and leaves the output alone.
class MissingPathTest : public StoreTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingPathTest, RaisesOneErrorAndMakesNoFolder) {
    // The marker differs from null, so the test also notices an opening that clears the output
    // before it fails.
    CJournalFolder* const lpUntouched = reinterpret_cast<CJournalFolder*>(0x1234);
    CJournalFolder* lpFolder = lpUntouched;
    const std::string path = GetParam();
    const Raised raised = raisedBy([&] { openJournalFolder(lpSession, path.c_str(), nullptr, &lpFolder); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.nCode, 350);
    // The result only has to be a failure, because the cases fail at different steps.
    EXPECT_TRUE(FAILED(raised.hr));
    EXPECT_EQ(lpFolder, lpUntouched);
}

// Mailbox\Inbox\Journal fails although the mailbox has a Journal: each name is looked up only
// directly below the folder before it. The last path has 8 + 300 = 308 characters, more than the
// 255 a path may have.
INSTANTIATE_TEST_SUITE_P(Names, MissingPathTest,
                         ::testing::Values("Nobody\\Journal", "Nobody", "Mailbox\\Nothing",
                                           "Mailbox\\Journal\\Nothing", "Mailbox\\Inbox\\Journal", "", "\\",
                                           "\\\\\\", "Mailbox\\" + std::string(300, 'x')));

TEST_F(FolderTest, ARowFoundButNotReadNamesNoStoreOrFolder) {
    // The first QueryRows reads the stores table, the second the subtree's hierarchy table.
    for (unsigned nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        // The search still finds the row, but reading it yields none. The opening must treat this
        // as a name that wasn't found, not use a row it doesn't have.
        faults::emptyQueryRows(nth);
        CJournalFolder* const lpUntouched = reinterpret_cast<CJournalFolder*>(0x1234);
        CJournalFolder* lpFolder = lpUntouched;
        const Raised raised =
            raisedBy([&] { openJournalFolder(lpSession, "Mailbox\\Journal", nullptr, &lpFolder); });
        // Faults are cleared in each round, so one that was not reached can't strike in the next.
        faults::clearFaults();
        EXPECT_TRUE(raised.bRaised);
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_TRUE(FAILED(raised.hr));
        EXPECT_EQ(lpFolder, lpUntouched);
        // The live counts return to those of the fixture in each round. In the second round the
        // store is already open when the read fails, so it has to be released on the way out.
        EXPECT_EQ(faults::liveObjects(), ulObjects);
        EXPECT_EQ(faults::liveBuffers(), ulBuffers);
    }
}

// The prefix has 8 characters, so the two names have 247 and 248 and the paths 255 and 256. Both
// folders exist, which leaves the length as the only reason for the second path to fail.
TEST_F(FolderTest, APathOf255CharactersIsTheLongestThatCanNameAFolder) {
    const std::string prefix = "Mailbox\\";
    const std::string fits(255 - prefix.size(), 'f');
    const std::string tooLong(256 - prefix.size(), 'g');
    mailbox->createFolder(fits, "IPF.Journal");
    mailbox->createFolder(tooLong, "IPF.Journal");

    ASSERT_NE(openPath((prefix + fits).c_str()), nullptr);
    EXPECT_EQ(entryIdOf(folder->getFolder()), mailbox->folder(fits).entryId());
    folder->close();
    folder.reset();

    // The first opening has called GetMsgStoresTable, so the log is emptied before the long path
    // is tried.
    faults::clearCallLog();
    CJournalFolder* lpFolder = nullptr;
    const Raised raised =
        raisedBy([&] { openJournalFolder(lpSession, (prefix + tooLong).c_str(), nullptr, &lpFolder); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.nCode, 350);
    EXPECT_EQ(lpFolder, nullptr);
    EXPECT_EQ(faults::callCount("IMAPISession::GetMsgStoresTable"), 0u)
        << "a path too long asks the store nothing";
}

// Paths made of nothing but separators are refused before any MAPI call, yet they raise the same
// code 350 as a name that isn't found.
TEST_F(FolderTest, APathWithoutAComponentAsksTheStoreNothing) {
    for (const char* lpszPath : {"", "\\", "\\\\\\"}) {
        faults::clearCallLog();
        CJournalFolder* lpFolder = nullptr;
        const Raised raised = raisedBy([&] { openJournalFolder(lpSession, lpszPath, nullptr, &lpFolder); });
        EXPECT_TRUE(raised.bRaised) << '"' << lpszPath << '"';
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(faults::callCount(faults::kAnyMethod), 0u);
    }
}

TEST_F(FolderTest, TheFirstOfTwoStoresOfOneNameIsTaken) {
    admin::Store first = admin::createStore("Twin");
    admin::Store second = admin::createStore("Twin");
    admin::addToProfile(first);
    admin::addToProfile(second);
    admin::addToSession(lpSession, first);
    admin::addToSession(lpSession, second);

    ASSERT_NE(openPath("Twin\\Journal"), nullptr);
    EXPECT_EQ(entryIdOf(folder->getStore()), first.entryId());
    // Both stores have a folder named Journal, so this also shows that the search goes on in the
    // store that was taken.
    EXPECT_EQ(entryIdOf(folder->getFolder()), first.folder("Journal").entryId());
}

TEST_F(FolderTest, TheFirstOfTwoFoldersOfOneNameIsTaken) {
    admin::Folder first = mailbox->ipmSubtree().createFolder("Twin", "IPF.Journal");
    // A client may rename a folder to a name its sibling has.
    admin::Folder second = mailbox->ipmSubtree().createFolder("Other", "IPF.Journal");
    second.setProp({PR_DISPLAY_NAME, "Twin"});
    // Both twins get an Inner folder, so the longer path would succeed through either one. Only
    // the identifier tells which of them was followed.
    first.createFolder("Inner", "IPF.Journal");
    second.createFolder("Inner", "IPF.Journal");
    // Confirms the rename. If it had failed there would be a single Twin, and the rest of the test
    // would prove nothing.
    ASSERT_EQ(second.name(), "Twin");

    ASSERT_NE(openPath("Mailbox\\Twin"), nullptr);
    EXPECT_EQ(entryIdOf(folder->getFolder()), first.entryId());
    folder->close();
    ASSERT_NE(openPath("Mailbox\\Twin\\Inner"), nullptr);
    EXPECT_EQ(entryIdOf(folder->getFolder()), first.subfolder("Inner").entryId());
}

TEST_F(FolderTest, ATrailByteThatLooksLikeABackslashDoesNotSplitAName) {
    // In code page 932 the two bytes 0x95 0x5C are one character.
    KQ_USE_ANSI_CODE_PAGE(932);
    // The second byte, 0x5C, is also the code of a backslash. Splitting byte by byte would cut the
    // character in two and search for a folder named by 0x95 alone, so the walk must step by whole
    // characters of the code page.
    const std::string name = "\x95\x5C";
    const admin::Folder target = mailbox->ipmSubtree().createFolder(name, "IPF.Journal");
    ASSERT_NE(openPath(("Mailbox\\" + name).c_str()), nullptr);
    EXPECT_EQ(entryIdOf(folder->getFolder()), target.entryId());
}

// PR_ORDINAL_MOST goes back on close with the value it had when the folder opened, or 1.
struct SavedValueCase {
    // Empty means that the folder has no such property when it is opened.
    std::optional<LONG> initial;
    LONG lExpected;
};

class SavedValueTest : public StoreTest, public ::testing::WithParamInterface<SavedValueCase> {};

// With 7 on the folder, opening keeps 7, the other client sets 99, and closing puts 7 back.
TEST_P(SavedValueTest, TheValueReadOnOpenIsWrittenBackOnClose) {
    const SavedValueCase& c = GetParam();
    admin::Folder target = journal();
    // Any value the folder already has is removed first, so the case without an initial value
    // really starts without the property.
    target.deleteProp(PR_ORDINAL_MOST);
    if (c.initial)
        target.setProp({PR_ORDINAL_MOST, *c.initial});

    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    EXPECT_EQ(folder->getSavedValue(), c.lExpected);
    // Another client's change while the folder is open is overwritten.
    target.setProp({PR_ORDINAL_MOST, 99});
    folder->close();

    // Read through the admin handle, since the folder object has released its MAPI folder by now.
    const std::optional<admin::Value> value = target.prop(PR_ORDINAL_MOST);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(std::get<LONG>(*value), c.lExpected);
}

// The values 0 and -5 are kept as they are: only a missing property is replaced by 1.
INSTANTIATE_TEST_SUITE_P(Values, SavedValueTest,
                         ::testing::Values(SavedValueCase{std::nullopt, 1}, SavedValueCase{7, 7},
                                           SavedValueCase{0, 0}, SavedValueCase{-5, -5}));

// The object outlives its close, so its destructor later runs on a closed folder and must not
// release anything twice. The live count is compared while the object still exists, which shows
// that close did the releasing.
TEST_F(FolderTest, CloseReleasesEverythingAndTheDestructorAfterIt) {
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    EXPECT_TRUE(folder->close());
    EXPECT_FALSE(folder->isOpen());
    EXPECT_EQ(folder->getFolder(), nullptr);
    EXPECT_EQ(folder->getStore(), nullptr);
    EXPECT_EQ(folder->getDeletedItems(), nullptr);
    EXPECT_EQ(folder->getContents(), nullptr);
    EXPECT_EQ(faults::liveObjects(), ulObjects);
}

TEST_F(FolderTest, GetFolderPropsReadsTheFolderAndAnswersMinusOneWithoutOne) {
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    SizedSPropTagArray(1, tags) = {1, {PR_CONTAINER_CLASS}};
    // The count starts at 7, a value the call must replace, as one tag was asked for.
    ULONG cValues = 7;
    LPSPropValue lpValues = nullptr;
    EXPECT_EQ(folder->getFolderProps(reinterpret_cast<LPSPropTagArray>(&tags), &cValues, &lpValues), 0);
    ASSERT_EQ(cValues, 1u);
    EXPECT_STREQ(lpValues[0].Value.lpszA, "IPF.Journal");
    // The value array belongs to the caller, who frees it with MAPIFreeBuffer.
    MAPIFreeBuffer(lpValues);

    folder->close();
    cValues = 7;
    // A non-null marker proves that the call on a closed folder clears the output itself. The
    // caller then finds no values and nothing to free.
    lpValues = reinterpret_cast<LPSPropValue>(0x1234);
    EXPECT_EQ(folder->getFolderProps(reinterpret_cast<LPSPropTagArray>(&tags), &cValues, &lpValues), -1);
    EXPECT_EQ(cValues, 0u);
    EXPECT_EQ(lpValues, nullptr);
}

// ---- The entry-identifier form ----

TEST_F(FolderTest, AnIdentifierOpensTheFolderAloneAndDeletedItemsOnlyWhenAsked) {
    TestService service;
    // The service only has to know the Deleted Items identifier. It isn't asked for it until
    // openDeletedItems is called.
    service.setDeletedItems(mailbox->wastebasket().entryId());
    journal().addMessage({{PR_SUBJECT, "one"}});
    journal().addMessage({{PR_SUBJECT, "two"}});

    CJournalFolder* lpFolder = openById(journal(), service);
    ASSERT_NE(lpFolder, nullptr);
    EXPECT_TRUE(lpFolder->isOpen());
    EXPECT_EQ(entryIdOf(lpFolder->getFolder()), journal().entryId());
    // This form opens the folder directly from the session, so it has neither a store nor Deleted
    // Items, unlike the path form, which has both at once.
    EXPECT_EQ(lpFolder->getStore(), nullptr);
    EXPECT_EQ(lpFolder->getDeletedItems(), nullptr);
    EXPECT_EQ(lpFolder->getService(), &service);
    EXPECT_EQ(lpFolder->getRowCount(), 2);
    // Opening the folder must not consult the service, so the single call counted below belongs to
    // openDeletedItems.
    EXPECT_EQ(service.nCalls, 0);

    lpFolder->openDeletedItems();
    EXPECT_EQ(service.nCalls, 1);
    EXPECT_EQ(service.lLastFolder, 3);
    ASSERT_NE(lpFolder->getDeletedItems(), nullptr);
    EXPECT_EQ(entryIdOf(lpFolder->getDeletedItems()), mailbox->wastebasket().entryId());
    EXPECT_TRUE(isWritable(lpFolder->getFolder()));
    EXPECT_TRUE(isWritable(lpFolder->getDeletedItems()));
}

TEST_F(FolderTest, OpeningDeletedItemsAgainKeepsTheFolderItHas) {
    TestService service;
    service.setDeletedItems(mailbox->wastebasket().entryId());
    for (bool bById : {false, true}) {
        SCOPED_TRACE(bById ? "by identifier" : "by path");
        ASSERT_NE(bById ? openById(journal(), service) : openPath("Mailbox\\Journal"), nullptr);
        // For the path form this call is already a repeat, because the opening filled the pointer.
        // For the identifier form it is the one that asks the service.
        folder->openDeletedItems();
        const LPMAPIFOLDER lpDeleted = folder->getDeletedItems();
        ASSERT_NE(lpDeleted, nullptr);
        // Taken after the first call, so one more live object afterwards can only come from the
        // second.
        const std::size_t ulHeld = faults::liveObjects();
        const int nServiceCalls = service.nCalls;

        folder->openDeletedItems();
        EXPECT_EQ(folder->getDeletedItems(), lpDeleted);
        EXPECT_EQ(faults::liveObjects(), ulHeld) << "a second folder object would leak";
        EXPECT_EQ(service.nCalls, nServiceCalls);
        folder->close();
        folder.reset();
    }
}

TEST_F(FolderTest, LowerCaseHexNamesTheSameFolder) {
    TestService service;
    std::string hex = hexOf(journal().entryId());
    // The upper-case digits are turned into lower case; both spellings must convert to the same
    // bytes.
    for (char& ch : hex)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    CJournalFolder* lpFolder = nullptr;
    ASSERT_TRUE(openJournalFolder(lpSession, hex.c_str(), &service, &lpFolder));
    folder.reset(lpFolder);
    ASSERT_NE(lpFolder, nullptr);
    EXPECT_EQ(entryIdOf(lpFolder->getFolder()), journal().entryId());
}

// Says what the identifier answered by the service refers to: the real folder, no object at all,
// or an object that is not a folder.
enum class Named { Wastebasket, Nothing, Message };

struct DeletedItemsFailure {
    const char* lpszWhat;
    // Anything but 0 counts as a failure, even the positive value 1, although FAILED would be
    // false for it.
    LONG lServiceResult;
    Named named;
};

class DeletedItemsFailureTest : public StoreTest,
                                public ::testing::WithParamInterface<DeletedItemsFailure> {};

TEST_P(DeletedItemsFailureTest, RaisesAndLeavesTheJournalFolderOpen) {
    const DeletedItemsFailure& c = GetParam();
    TestService service;
    service.lResult = c.lServiceResult;
    // The message lies in Deleted Items, so its identifier is valid in this mailbox and can be
    // opened. The call must still fail, because what it gets is no folder.
    const admin::Binary message = mailbox->wastebasket().addMessage({{PR_SUBJECT, "deleted"}});
    service.setDeletedItems(c.named == Named::Wastebasket ? mailbox->wastebasket().entryId()
                            : c.named == Named::Message   ? message
                                                          : admin::Binary{1, 2, 3, 4});
    // Opening succeeds in every case, since the service's result and identifier matter only once
    // Deleted Items are asked for.
    ASSERT_NE(openById(journal(), service), nullptr);

    const Raised raised = raisedBy([&] { folder->openDeletedItems(); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.nCode, 350);
    // A result from the service is passed on unchanged in the error. When the service answered 0,
    // the failure arises later and its exact result is left open.
    if (c.lServiceResult != 0) {
        EXPECT_EQ(raised.hr, c.lServiceResult);
    }
    EXPECT_EQ(folder->getDeletedItems(), nullptr);
    // The failure concerns Deleted Items only; the journal folder stays open.
    EXPECT_TRUE(folder->isOpen());
}

// The cases are named by index, because the descriptions hold spaces, which a test name may not
// have.
INSTANTIATE_TEST_SUITE_P(Failures, DeletedItemsFailureTest,
                         ::testing::Values(DeletedItemsFailure{"service fails", static_cast<LONG>(E_FAIL),
                                                               Named::Wastebasket},
                                           DeletedItemsFailure{"service warns", 1, Named::Wastebasket},
                                           DeletedItemsFailure{"unknown folder", 0, Named::Nothing},
                                           DeletedItemsFailure{"a message", 0, Named::Message}),
                         [](const auto& info) { return std::to_string(info.index); });

// A name that is no even run of hex digits makes no object and asks the store nothing.
class BadHexTest : public StoreTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BadHexTest, AnswersFalseAndLeavesTheOutputAlone) {
    TestService service;
    // The marker stands for the journal's identifier with one digit too many. It is replaced here
    // because the identifier is known only once the test has its mailbox.
    std::string name = GetParam();
    if (name == "<odd id>")
        name = hexOf(journal().entryId()) + "0";
    CJournalFolder* const lpUntouched = reinterpret_cast<CJournalFolder*>(0x1234);
    CJournalFolder* lpFolder = lpUntouched;
    faults::clearCallLog();
    // Starts as true, so the false checked below must come from the call.
    bool bAnswer = true;
    const Raised raised =
        raisedBy([&] { bAnswer = openJournalFolder(lpSession, name.c_str(), &service, &lpFolder); });
    EXPECT_FALSE(raised.bRaised);
    EXPECT_FALSE(bAnswer);
    EXPECT_EQ(lpFolder, lpUntouched);
    EXPECT_EQ(faults::callCount("IMAPISession::OpenEntry"), 0u);
}

// A store path is no identifier when a service is given. ABC has an odd length, 0G and G0 put a
// wrong character in either half of a byte, and the last name ends in a space.
INSTANTIATE_TEST_SUITE_P(Names, BadHexTest,
                         ::testing::Values("Mailbox\\Journal", "ABC", "0G", "G0", "<odd id>", "0 "));

TEST_F(FolderTest, AConversionThatFailsAnswersFalseWithoutAnError) {
    TestService service;
    // The digits are fetched before a fault is set, so the allocation counts start with the
    // conversion.
    const std::string hex = hexOf(journal().entryId());
    // The first allocation is the SBinary, the second its bytes; then FBinFromHex converts into them.
    const std::pair<const char*, std::function<void()>> aFailures[] = {
        {"no memory for the SBinary", [] { faults::failAllocation(1); }},
        {"no memory for its bytes", [] { faults::failAllocation(2); }},
        {"conversion refused", [] { faults::failCall("FBinFromHex", E_FAIL); }},
    };
    for (const auto& [lpszWhat, fnInject] : aFailures) {
        SCOPED_TRACE(lpszWhat);
        CJournalFolder* const lpUntouched = reinterpret_cast<CJournalFolder*>(0x1234);
        CJournalFolder* lpFolder = lpUntouched;
        faults::clearCallLog();
        fnInject();
        bool bAnswer = true;
        const Raised raised =
            raisedBy([&] { bAnswer = openJournalFolder(lpSession, hex.c_str(), &service, &lpFolder); });
        // Cleared before the checks, so that a fault left over can't reach the next round.
        faults::clearFaults();
        EXPECT_FALSE(raised.bRaised);
        EXPECT_FALSE(bAnswer);
        EXPECT_EQ(lpFolder, lpUntouched);
        EXPECT_EQ(faults::callCount("IMAPISession::OpenEntry"), 0u);
        // When the second allocation fails or the conversion is refused, the memory obtained
        // before it has to be freed again.
        EXPECT_EQ(faults::liveBuffers(), ulBuffers);
    }
}

TEST_F(FolderTest, AnIdentifierOfNoFolderRaisesAndMakesNoObject) {
    TestService service;
    // The identifiers of a message and of the store itself are well formed and name existing
    // objects, but neither is a folder.
    const std::string message = hexOf(journal().addMessage({{PR_SUBJECT, "not a folder"}}));
    // These names pass the conversion to bytes, so they raise code 350, where a name that isn't
    // hex only answers false. The output stays null in each case.
    for (const std::string& name :
         {std::string("00112233445566778899"), std::string(), message, hexOf(mailbox->entryId())}) {
        CJournalFolder* lpFolder = nullptr;
        const Raised raised =
            raisedBy([&] { openJournalFolder(lpSession, name.c_str(), &service, &lpFolder); });
        EXPECT_TRUE(raised.bRaised) << name;
        EXPECT_EQ(raised.nCode, 350);
        EXPECT_EQ(lpFolder, nullptr);
    }
}

} // namespace
} // namespace storetest
