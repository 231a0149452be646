// The host's message service as the module calls it, working on the MAPI stand-in.
#include <kqmapi_admin.h>

#include "HostFixture.h"
#include "convhost/MessageService.h"

namespace hosttest {
namespace {

// Fetches functions from the service's table by slot number, calls them with the service object as
// first argument, and checks the answers against folder contents, call counters and counts of live
// objects and buffers. The fixture builds the service on the session's MAPI pointer, so the
// session has to exist first and outlive it. Tests that work on a folder get it from journal(),
// which leaves the reference in lpJournal for TearDown. Failure tests arm a fault just before the
// call that should meet it. One test instead looks at the service a conversion creates for itself.
class MessageServiceTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        session = std::make_unique<convhost::Session>();
        service = std::make_unique<convhost::MessageService>(session->get());
    }
    void TearDown() override {
        // Teardown runs against the order of creation: the folder came from the session and the
        // service holds the session's pointer, so both go before the session does.
        if (lpJournal != nullptr)
            lpJournal->Release();
        service.reset();
        session.reset();
        HostTest::TearDown();
    }

    // The default store's journal folder, opened through the session as the module would have it.
    LPMAPIFOLDER journal() {
        // A local copy keeps the entry id's bytes in place while OpenEntry reads them through the
        // cast pointer.
        const kqmapi::admin::Binary eid = kqmapi::admin::defaultStore().folder("Journal").entryId();
        ULONG ulType = 0;
        LPUNKNOWN lpUnknown = nullptr;
        // MAPI_MODIFY asks for write access, which creating messages in the folder needs. On
        // failure lpUnknown stays null, so callers assert on the returned pointer before using it.
        EXPECT_EQ(session->get()->OpenEntry(static_cast<ULONG>(eid.size()),
                                            reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(eid.data())),
                                            nullptr, MAPI_MODIFY, &ulType, &lpUnknown),
                  S_OK);
        // The fixture keeps the one reference and tests must not release it. Call journal() once
        // per test, because lpJournal has room for a single folder.
        lpJournal = static_cast<LPMAPIFOLDER>(lpUnknown);
        return lpJournal;
    }

    // Slots count from 1 and the table from 0, so slot 7 is read at index 6. The cast checks
    // nothing: Fn must match the slot's real signature and calling convention.
    template <class Fn> Fn operation(int n) {
        // The object begins with a pointer to its function table, as a COM object does, hence one
        // dereference to reach the table and an index to reach the function.
        auto* object = static_cast<const void* const* const*>(service->object());
        return reinterpret_cast<Fn>((*object)[n - 1]);
    }

    std::unique_ptr<convhost::Session> session;
    std::unique_ptr<convhost::MessageService> service;
    LPMAPIFOLDER lpJournal = nullptr;
};

TEST_F(MessageServiceTest, CreatedMessageCarriesItsClassAndJoinsTheFolderWhenSaved) {
    LPMAPIFOLDER lpFolder = journal();
    ASSERT_NE(lpFolder, nullptr);
    auto create = operation<PFN_MSGSVC_CREATE>(MSGSVC_CREATE_MESSAGE);
    auto save = operation<PFN_MSGSVC_SAVE>(MSGSVC_SAVE_MESSAGE);
    IMessage* lpMessage = nullptr;
    ASSERT_EQ(create(service->object(), lpFolder, MSGSVC_CREATE_KIND, "IPM.Activity", &lpMessage, 0), S_OK);
    ASSERT_NE(lpMessage, nullptr);
    kqmapi::admin::Folder folder = kqmapi::admin::defaultStore().folder("Journal");
    EXPECT_EQ(folder.messageCount(), 0u) << "nothing is visible before the save";

    // Starts at a value the save does not answer with, so the 0 expected below proves that the
    // save wrote it.
    std::uint32_t ulOut = 0xFFFFFFFF;
    EXPECT_EQ(save(service->object(), lpFolder, lpMessage, 0, &ulOut, 0), S_OK);
    // Saving doesn't take over the caller's reference; the message from create still has to be
    // released here.
    lpMessage->Release();

    const std::vector<kqmapi::admin::MessageData> saved = folder.messages();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text(PR_MESSAGE_CLASS), "IPM.Activity");
    EXPECT_EQ(ulOut, 0u);
    EXPECT_EQ(service->calls(MSGSVC_CREATE_MESSAGE), 1);
    EXPECT_EQ(service->calls(MSGSVC_SAVE_MESSAGE), 1);
}

// Whether the folder refuses the message or the message its class, the caller gets none and none is left.
TEST_F(MessageServiceTest, FailedCreationGivesNoMessage) {
    LPMAPIFOLDER lpFolder = journal();
    ASSERT_NE(lpFolder, nullptr);
    auto create = operation<PFN_MSGSVC_CREATE>(MSGSVC_CREATE_MESSAGE);
    // Counted after the journal is open, so the folder belongs to the baseline and only a leftover
    // message could raise the number.
    const std::size_t objectsBefore = kqmapi::faults::liveObjects();
    // The first fault strikes before a message exists. The second strikes when the new message is
    // given its class, so the service already holds an object that it must release itself.
    for (const char* method : {"IMAPIFolder::CreateMessage", "IMessage::SetProps"}) {
        kqmapi::faults::failCall(method, MAPI_E_NO_ACCESS);
        IMessage* lpMessage = nullptr;
        EXPECT_EQ(create(service->object(), lpFolder, MSGSVC_CREATE_KIND, "IPM.Activity", &lpMessage, 0),
                  MAPI_E_NO_ACCESS)
            << method;
        EXPECT_EQ(lpMessage, nullptr) << method;
        EXPECT_EQ(kqmapi::faults::liveObjects(), objectsBefore) << method << ": the new message is released";
    }
}

TEST_F(MessageServiceTest, FailedSaveIsAnswered) {
    LPMAPIFOLDER lpFolder = journal();
    ASSERT_NE(lpFolder, nullptr);
    auto create = operation<PFN_MSGSVC_CREATE>(MSGSVC_CREATE_MESSAGE);
    auto save = operation<PFN_MSGSVC_SAVE>(MSGSVC_SAVE_MESSAGE);
    IMessage* lpMessage = nullptr;
    ASSERT_EQ(create(service->object(), lpFolder, MSGSVC_CREATE_KIND, "IPM.Activity", &lpMessage, 0), S_OK);
    // Armed after the creation has succeeded, so that the save is the call that meets it.
    kqmapi::faults::failCall("IMessage::SaveChanges", MAPI_E_NOT_ENOUGH_MEMORY);
    std::uint32_t ulOut = 0;
    EXPECT_EQ(save(service->object(), lpFolder, lpMessage, 0, &ulOut, 0), MAPI_E_NOT_ENOUGH_MEMORY);
    // A failed save leaves the reference with the caller too, and releasing it must not store the
    // message, as the count of 0 then shows.
    lpMessage->Release();
    EXPECT_EQ(kqmapi::admin::defaultStore().folder("Journal").messageCount(), 0u);
}

TEST_F(MessageServiceTest, ConversionOffersTheServiceInTheOptionBlock) {
    convhost::ConversionOptions options;
    options.session = session->get();
    options.messageService = true;
    convhost::Conversion conversion(module(), options);
    ASSERT_EQ(conversion.initResult(), KRM_OK);
    ASSERT_NE(conversion.service(), nullptr);
    // The conversion has a service of its own, separate from the fixture's; the module must be
    // given the object of exactly that one.
    EXPECT_EQ(conversion.options().lpService, conversion.service()->object());
}

TEST_F(MessageServiceTest, SlotsWithoutAnOperationAnswerNoSupport) {
    using Unsupported = std::int32_t(KRM_CALL*)(void*);
    // Reads table indexes 0 to 6. Unused slots still need a callable function, since a null entry
    // would crash a caller instead of answering it.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(operation<Unsupported>(n)(service->object()), MAPI_E_NO_SUPPORT) << "slot " << n;
}

TEST_F(MessageServiceTest, DeletedItemsIsTheDefaultStoresWastebasketAndStaysTheServices) {
    auto special = operation<PFN_MSGSVC_SPECIAL>(MSGSVC_SPECIAL_FOLDER);
    SBinary* lpFirst = nullptr;
    SBinary* lpSecond = nullptr;
    ASSERT_EQ(special(service->object(), MSGSVC_DELETED_ITEMS, &lpFirst), S_OK);
    ASSERT_EQ(special(service->object(), MSGSVC_DELETED_ITEMS, &lpSecond), S_OK);
    ASSERT_NE(lpFirst, nullptr);
    // Because the pointer is shared between calls, the caller must neither free nor change what it
    // points to.
    EXPECT_EQ(lpFirst, lpSecond) << "one SBinary, kept by the service";
    EXPECT_GT(lpFirst->cb, 0u);

    ULONG ulType = 0;
    LPUNKNOWN lpFolder = nullptr;
    // Opening the entry id proves that it is usable through the session, not just that its bytes
    // look right. The opened folder, unlike the SBinary, belongs to the caller.
    ASSERT_EQ(session->get()->OpenEntry(lpFirst->cb, reinterpret_cast<LPENTRYID>(lpFirst->lpb), nullptr, 0,
                                        &ulType, &lpFolder),
              S_OK);
    EXPECT_EQ(ulType, static_cast<ULONG>(MAPI_FOLDER));
    lpFolder->Release();
    EXPECT_EQ(kqmapi::admin::Binary(lpFirst->lpb, lpFirst->lpb + lpFirst->cb),
              kqmapi::admin::defaultStore().wastebasket().entryId());
    // The second call is counted as well, although it hands out the same SBinary.
    EXPECT_EQ(service->calls(MSGSVC_SPECIAL_FOLDER), 2);
}

// A store that can't be asked answers the failure, hands out nothing and is asked again next time.
TEST_F(MessageServiceTest, DeletedItemsThatCannotBeFoundAreAnsweredAndNotRemembered) {
    auto special = operation<PFN_MSGSVC_SPECIAL>(MSGSVC_SPECIAL_FOLDER);
    const std::size_t buffersBefore = kqmapi::faults::liveBuffers();
    const std::size_t objectsBefore = kqmapi::faults::liveObjects();
    // Each round fails a different step of the lookup. Both counts must return to their baselines
    // whichever step it was, so that nothing opened or allocated on the way is kept.
    for (const char* method :
         {"IMAPISession::GetMsgStoresTable", "IMAPISession::OpenMsgStore", "IMsgStore::GetProps"}) {
        kqmapi::faults::failCall(method, MAPI_E_NO_ACCESS);
        SBinary* lpEntryID = nullptr;
        EXPECT_EQ(special(service->object(), MSGSVC_DELETED_ITEMS, &lpEntryID), MAPI_E_NO_ACCESS) << method;
        EXPECT_EQ(lpEntryID, nullptr) << method;
        EXPECT_EQ(kqmapi::faults::liveBuffers(), buffersBefore) << method;
        EXPECT_EQ(kqmapi::faults::liveObjects(), objectsBefore) << method;
    }
    // No fault is cleared before this call: a fault is used up by the call it fails. Success here
    // therefore shows that the three failures weren't remembered as the answer.
    SBinary* lpEntryID = nullptr;
    ASSERT_EQ(special(service->object(), MSGSVC_DELETED_ITEMS, &lpEntryID), S_OK);
    ASSERT_NE(lpEntryID, nullptr);
    EXPECT_EQ(kqmapi::admin::Binary(lpEntryID->lpb, lpEntryID->lpb + lpEntryID->cb),
              kqmapi::admin::defaultStore().wastebasket().entryId());
}

TEST_F(MessageServiceTest, OtherSpecialFoldersAreRefused) {
    auto special = operation<PFN_MSGSVC_SPECIAL>(MSGSVC_SPECIAL_FOLDER);
    SBinary* lpEntryID = nullptr;
    // A folder number the service doesn't know is answered as a bad parameter, not as a missing
    // operation, and the output stays null.
    EXPECT_EQ(special(service->object(), 2, &lpEntryID), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(lpEntryID, nullptr);
}

} // namespace
} // namespace hosttest
