// The host's message service as the module calls it, working on the MAPI stand-in.
#include "HostFixture.h"
#include "convhost/MessageService.h"

namespace hosttest {
namespace {

class MessageServiceTest : public HostTest {
protected:
    template <class Fn> Fn operation(int n) {
        auto* object = static_cast<const void* const* const*>(service.object());
        return reinterpret_cast<Fn>((*object)[n - 1]);
    }

    convhost::Session session;
    convhost::MessageService service{session.get()};
};

TEST_F(MessageServiceTest, SlotsWithoutAnOperationAnswerNoSupport) {
    using Unsupported = std::int32_t(KRM_CALL*)(void*);
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(operation<Unsupported>(n)(service.object()), MAPI_E_NO_SUPPORT) << "slot " << n;
}

TEST_F(MessageServiceTest, DeletedItemsIsTheDefaultStoresWastebasketAndStaysTheServices) {
    auto special = operation<PFN_MSGSVC_SPECIAL>(MSGSVC_SPECIAL_FOLDER);
    SBinary* lpFirst = nullptr;
    SBinary* lpSecond = nullptr;
    ASSERT_EQ(special(service.object(), MSGSVC_DELETED_ITEMS, &lpFirst), S_OK);
    ASSERT_EQ(special(service.object(), MSGSVC_DELETED_ITEMS, &lpSecond), S_OK);
    ASSERT_NE(lpFirst, nullptr);
    EXPECT_EQ(lpFirst, lpSecond) << "one SBinary, kept by the service";
    EXPECT_GT(lpFirst->cb, 0u);

    ULONG ulType = 0;
    LPUNKNOWN lpFolder = nullptr;
    ASSERT_EQ(session.get()->OpenEntry(lpFirst->cb, reinterpret_cast<LPENTRYID>(lpFirst->lpb), nullptr, 0,
                                       &ulType, &lpFolder),
              S_OK);
    EXPECT_EQ(ulType, static_cast<ULONG>(MAPI_FOLDER));
    lpFolder->Release();
    EXPECT_EQ(service.calls(MSGSVC_SPECIAL_FOLDER), 2);
}

TEST_F(MessageServiceTest, OtherSpecialFoldersAreRefused) {
    auto special = operation<PFN_MSGSVC_SPECIAL>(MSGSVC_SPECIAL_FOLDER);
    SBinary* lpEntryID = nullptr;
    EXPECT_EQ(special(service.object(), 2, &lpEntryID), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(lpEntryID, nullptr);
}

} // namespace
} // namespace hosttest
