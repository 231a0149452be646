// Writing through the host's message service: it creates and saves the messages and names Deleted Items.
#include "WriterFixture.h"

#include <cstring>

namespace writertest {
namespace {

// A host's service over MAPI whose create and save can be made to fail.
struct WritingService {
    // Must stay the first member: callers find the table of operations through the pointer at the
    // start of the object, as with a COM interface.
    void* const* lpVtbl;
    admin::Binary deletedItems;
    // Points into the bytes of deletedItems, so it has to be set again whenever that buffer
    // changes.
    SBinary binDeleted{};
    LONG lCreateResult = 0;
    // Separate from lCreateResult, so that a test can combine any result with or without a
    // message, for instance success without one.
    bool bCreateGivesMessage = true;
    LONG lSaveResult = 0;
    int nCreates = 0;
    int nSaves = 0;
    LONG lCreateKind = 0;
    std::string createdClass;
    LPMAPIFOLDER lpSaveFolder = nullptr;

    WritingService();
};

WritingService& serviceOf(void* lpService) {
    return *static_cast<WritingService*>(lpService);
}

// Notes the arguments first, so that they can be checked for failing calls too. It then leaves the
// message pointer untouched or creates a real message with the class set, and returns
// lCreateResult in both cases.
std::int32_t KRM_CALL serviceCreate(void* lpService, IMAPIFolder* lpFolder, std::int32_t lKind,
                                    const char* lpszClass, IMessage** lppMessage, std::int32_t) {
    WritingService& self = serviceOf(lpService);
    ++self.nCreates;
    self.lCreateKind = lKind;
    // A std::string can't be made from null, so a missing class is noted as an empty text.
    self.createdClass = lpszClass != nullptr ? lpszClass : "";
    if (!self.bCreateGivesMessage)
        return self.lCreateResult;
    // A real failure of the store is told apart from the results a test sets: it gives E_FAIL
    // whatever lCreateResult holds.
    if (lpFolder->CreateMessage(nullptr, 0, lppMessage) != S_OK)
        return E_FAIL;
    SPropValue value{};
    value.ulPropTag = PR_MESSAGE_CLASS;
    value.Value.lpszA = const_cast<LPSTR>(lpszClass);
    (*lppMessage)->SetProps(1, &value, nullptr);
    return self.lCreateResult;
}

// With a negative lSaveResult the message is never saved, so the store stays as it was. Otherwise
// the answer is that of the real SaveChanges, and a positive lSaveResult has no effect.
std::int32_t KRM_CALL serviceSave(void* lpService, IMAPIFolder* lpFolder, IMessage* lpMessage, std::int32_t,
                                  std::uint32_t* lpulOut, std::int32_t) {
    WritingService& self = serviceOf(lpService);
    ++self.nSaves;
    self.lpSaveFolder = lpFolder;
    if (self.lSaveResult < 0)
        return self.lSaveResult;
    *lpulOut = 1;
    return lpMessage->SaveChanges(0);
}

// Hands out the address of the service's own member, not a copy, so the service must outlive each
// use of the identifier.
std::int32_t KRM_CALL serviceSpecial(void* lpService, std::int32_t, SBinary** lppEntryID) {
    *lppEntryID = &serviceOf(lpService).binDeleted;
    return 0;
}

// The position is the operation's number: create is 7, save 8 and special 9. The null entries are
// operations that these tests don't expect to be called; a call through one would crash.
void* const aServiceTable[MSGSVC_OPERATION_COUNT] = {nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     reinterpret_cast<void*>(&serviceCreate),
                                                     reinterpret_cast<void*>(&serviceSave),
                                                     reinterpret_cast<void*>(&serviceSpecial)};

WritingService::WritingService() : lpVtbl(aServiceTable) {}

class ServiceWriteTest : public WriterTest {
protected:
    // The base opens the folder without a service, so folder and item are given up and opened
    // again with it. The item goes first because it is bound to the folder, and is bound again
    // only once the new folder is there.
    void SetUp() override {
        WriterTest::SetUp();
        service.deletedItems = mailbox->wastebasket().entryId();
        // Only after deletedItems has its final content, because data() would point to a stale
        // buffer if the vector were assigned later.
        service.binDeleted = {static_cast<ULONG>(service.deletedItems.size()), service.deletedItems.data()};
        item->reset();
        folder->close();
        CJournalFolder* lpFolder = nullptr;
        ASSERT_TRUE(openJournalFolder(lpSession, hexOf(journal().entryId()).c_str(), &service, &lpFolder));
        folder.reset(lpFolder);
        ASSERT_TRUE(item->bind(folder->getFolder(), &service));
    }

    WritingService service;
};

TEST_F(ServiceWriteTest, TheServiceCreatesAndSavesTheItem) {
    HostRecord record = keyed("by service");
    EXPECT_EQ(write(record), 0);
    EXPECT_EQ(service.nCreates, 1);
    EXPECT_EQ(service.lCreateKind, 8);
    EXPECT_EQ(service.createdClass, "IPM.Activity");
    EXPECT_EQ(service.nSaves, 1);
    // The save has to get the very folder the message was created in, compared here as a pointer.
    EXPECT_EQ(service.lpSaveFolder, folder->getFolder());
    const auto messages = saved();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_MESSAGE_CLASS), "IPM.Activity");
    EXPECT_EQ(messages[0].text(PR_SUBJECT), "by service");
    // The one call counted is the one inside serviceSave; a second would mean that the writer
    // saved on its own as well.
    EXPECT_EQ(faults::callCount("IMessage::SaveChanges"), 1u) << "only the service saves";
}

TEST_F(ServiceWriteTest, ACreationThatReportsAProblemWithAMessageStillWrites) {
    // A positive result isn't a failure, and a message was handed out, so the writer goes on.
    service.lCreateResult = 1;
    HostRecord record = keyed("warned");
    EXPECT_EQ(write(record), 0);
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(ServiceWriteTest, ACreationWithoutAMessageEndsTheRecordBeforeAnyField) {
    // A service that claims success without a message fails like one that says it failed.
    const std::pair<LONG, HRESULT> aAnswers[] = {{static_cast<LONG>(MAPI_E_NO_ACCESS), MAPI_E_NO_ACCESS},
                                                 {0, MAPI_E_CALL_FAILED}};
    // The first pair passes the service's own failure through as the raised result; in the second,
    // 0 without a message turns into MAPI_E_CALL_FAILED.
    for (const auto& [lResult, hrRaised] : aAnswers) {
        service.lCreateResult = lResult;
        service.bCreateGivesMessage = false;
        HostRecord record = keyed("no message");
        const Raised raised = writeRaising(record);
        ASSERT_TRUE(raised.bRaised) << lResult;
        EXPECT_EQ(raised.nCode, KRM_ERR_MAPI);
        EXPECT_EQ(raised.hr, hrRaised);
        // No field was asked for, which shows that the message is created before the record is
        // read.
        EXPECT_TRUE(record.asked.empty());
        EXPECT_TRUE(saved().empty());
    }
}

TEST_F(ServiceWriteTest, AFailedSaveEndsTheRecordAndKeepsTheItemsItWouldReplace) {
    HostRecord old = keyed("kept");
    ASSERT_EQ(write(old), 0);
    service.lSaveResult = static_cast<LONG>(MAPI_E_DISK_ERROR);
    // The same subject and start as the stored item, so in replace mode that item is the one to be
    // moved.
    HostRecord record = keyed("kept");
    record.text(FIELD_BODY, "new");
    const Raised raised = writeRaising(record, DUP_REPLACE);
    ASSERT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.hr, MAPI_E_DISK_ERROR);
    EXPECT_EQ(saved().size(), 1u);
    EXPECT_TRUE(deleted().empty());
    // Deleted Items is opened only for a move. Still null here, it shows that the failed save
    // ended the record before the move was prepared.
    EXPECT_EQ(folder->getDeletedItems(), nullptr) << "nothing was to be moved";
}

TEST_F(ServiceWriteTest, ReplaceOpensDeletedItemsThroughTheServiceWhenFirstNeeded) {
    HostRecord old = keyed("moved");
    ASSERT_EQ(write(old), 0);
    // The first write used DUP_ADD, which moves nothing and so has no need of the folder.
    EXPECT_EQ(folder->getDeletedItems(), nullptr);
    HostRecord record = keyed("moved");
    record.text(FIELD_BODY, "new");
    EXPECT_EQ(write(record, DUP_REPLACE), 0);
    EXPECT_NE(folder->getDeletedItems(), nullptr);
    EXPECT_EQ(deleted().size(), 1u);
    const auto messages = saved();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_BODY), "new");
}

} // namespace
} // namespace writertest
