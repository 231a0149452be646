// A fresh default store and a logged-on session for every test, with a leak check at the end: whatever
// the module's objects obtained from the provider must be given back by the time they are gone.
#pragma once

#include <gtest/gtest.h>

#include <kqmapi.h>
#include <kqmapi_admin.h>
#include <kqmapi_faults.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "jumperrs.h"
#include "win32_hooks.h"

namespace storetest {

namespace admin = kqmapi::admin;
namespace faults = kqmapi::faults;

// The CKQError a call raised, or none.
struct Raised {
    bool bRaised = false;
    HRESULT hr = S_OK;
    short nCode = 0;
};

template <class FN> Raised raisedBy(FN&& fn) {
    try {
        fn();
    } catch (const CKQError& e) {
        return {true, e.hr, e.nCode};
    }
    return {};
}

inline std::string hexOf(admin::Binary bytes) {
    std::string text(bytes.size() * 2 + 1, '\0');
    HexFromBin(bytes.data(), static_cast<int>(bytes.size()), text.data());
    return text.substr(0, bytes.size() * 2);
}

struct FreeMAPIBuffer {
    void operator()(void* lpBuffer) const { MAPIFreeBuffer(lpBuffer); }
};
using PropPtr = std::unique_ptr<SPropValue, FreeMAPIBuffer>;

// One property of a store, folder or message as GetProps answers it (PT_ERROR when missing).
inline PropPtr getProp(LPMAPIPROP lpProp, ULONG ulTag) {
    SizedSPropTagArray(1, tags) = {1, {ulTag}};
    ULONG cValues = 0;
    LPSPropValue lpValue = nullptr;
    lpProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpValue);
    return PropPtr(lpValue);
}

// The entry identifier of an open folder or message, as the provider reports it.
inline admin::Binary entryIdOf(LPMAPIPROP lpProp) {
    const PropPtr value = getProp(lpProp, PR_ENTRYID);
    if (!value || PROP_TYPE(value->ulPropTag) != PT_BINARY)
        return {};
    return admin::Binary(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
}

// A host's message service: only the special-folder operation answers, with a configured identifier.
struct TestService {
    void* const* lpVtbl;
    admin::Binary deletedItems;
    SBinary binDeleted{};
    LONG lResult = 0;
    int nCalls = 0;
    LONG lLastFolder = 0;

    TestService();
    void setDeletedItems(admin::Binary id) {
        deletedItems = std::move(id);
        binDeleted.cb = static_cast<ULONG>(deletedItems.size());
        binDeleted.lpb = deletedItems.data();
    }
};

inline std::int32_t KRM_CALL testSpecialFolder(void* lpService, std::int32_t lFolder, SBinary** lppEntryID) {
    auto* lpTest = static_cast<TestService*>(lpService);
    ++lpTest->nCalls;
    lpTest->lLastFolder = lFolder;
    if (lpTest->lResult != 0)
        return lpTest->lResult;
    *lppEntryID = &lpTest->binDeleted;
    return 0;
}

inline void* const aTestServiceTable[MSGSVC_OPERATION_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void*>(&testSpecialFolder)};

inline TestService::TestService() : lpVtbl(aTestServiceTable) {}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin::reset();
        win32test::resetAll();
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(
            MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NO_MAIL, &lpSession),
            S_OK);
        mailbox = std::make_unique<admin::Store>(admin::defaultStore());
        ulBuffers = faults::liveBuffers();
        ulObjects = faults::liveObjects();
    }

    void TearDown() override {
        faults::clearFaults();
        closeAll();
        EXPECT_EQ(faults::liveBuffers(), ulBuffers) << "MAPI buffers left behind";
        EXPECT_EQ(faults::liveObjects(), ulObjects) << "MAPI objects left behind";
        lpSession->Logoff(0, 0, 0);
        lpSession->Release();
        MAPIUninitialize();
        win32test::resetAll();
        admin::reset();
    }

    // Gives back what a test still holds; runs before the leak check.
    virtual void closeAll() {
        if (folder)
            folder->close();
        folder.reset();
    }

    admin::Folder journal() const { return mailbox->folder("Journal"); }

    // Opens by store path; fails the test when no folder results.
    CJournalFolder* openPath(const char* lpszPath) {
        CJournalFolder* lpFolder = nullptr;
        EXPECT_TRUE(openJournalFolder(lpSession, lpszPath, nullptr, &lpFolder));
        folder.reset(lpFolder);
        return lpFolder;
    }

    CJournalFolder* openById(const admin::Folder& target, TestService& service) {
        CJournalFolder* lpFolder = nullptr;
        EXPECT_TRUE(openJournalFolder(lpSession, hexOf(target.entryId()).c_str(), &service, &lpFolder));
        folder.reset(lpFolder);
        return lpFolder;
    }

    LPMAPISESSION lpSession = nullptr;
    std::unique_ptr<admin::Store> mailbox;
    std::unique_ptr<CJournalFolder> folder;
    std::size_t ulBuffers = 0;
    std::size_t ulObjects = 0;
};

} // namespace storetest
