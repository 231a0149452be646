// The journal folder of the default store opened by path, an item bound to it, and one message at a time
// attached to the item.
#pragma once

#include "StoreFixture.h"

#include "JrnlDateTime.h"

#include <optional>
#include <string>
#include <vector>

namespace storetest {

// Property sets of the journal item's named properties, written out here on their own.
inline constexpr GUID guidLog = {0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID guidCommon = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A property of a message as GetProps answers it for one tag.
struct RawProp {
    ULONG ulTag = 0;
    std::optional<std::string> text;
    std::optional<LONG> number;
    std::optional<std::vector<std::string>> texts;
    std::optional<FILETIME> time;
    bool bMissing = true;
};

inline RawProp rawProp(LPMESSAGE lpMessage, ULONG ulTag) {
    const PropPtr value = getProp(lpMessage, ulTag);
    RawProp raw;
    if (!value)
        return raw;
    const LPSPropValue lpValue = value.get();
    raw.ulTag = lpValue->ulPropTag;
    raw.bMissing = PROP_TYPE(lpValue->ulPropTag) == PT_ERROR;
    switch (PROP_TYPE(lpValue->ulPropTag)) {
    case PT_STRING8:
        raw.text = lpValue->Value.lpszA;
        break;
    case PT_LONG:
        raw.number = lpValue->Value.l;
        break;
    case PT_SYSTIME:
        raw.time = lpValue->Value.ft;
        break;
    case PT_MV_STRING8:
        raw.texts.emplace(lpValue->Value.MVszA.lppszA,
                          lpValue->Value.MVszA.lppszA + lpValue->Value.MVszA.cValues);
        break;
    default:
        break;
    }
    return raw;
}

class ItemTestBase : public StoreTest {
protected:
    void closeAll() override {
        if (item)
            item->reset();
        releaseMessage();
        item.reset();
        StoreTest::closeAll();
    }

    // Opens Mailbox\Journal and binds a new item to it.
    void openAndBind() {
        ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
        item = std::make_unique<CJournalItem>();
        ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));
    }

    void releaseMessage() {
        if (lpMessage != nullptr)
            lpMessage->Release();
        lpMessage = nullptr;
    }

    // Saves a message with these properties and recipients in the journal folder and opens it, without
    // attaching.
    void openSaved(const admin::Props& props, const std::vector<admin::Recipient>& recipients = {}) {
        const admin::Binary id = journal().addMessage(props, recipients);
        ULONG ulType = 0;
        releaseMessage();
        ASSERT_EQ(folder->getFolder()->OpenEntry(static_cast<ULONG>(id.size()),
                                                 reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())),
                                                 nullptr, MAPI_BEST_ACCESS, &ulType,
                                                 reinterpret_cast<LPUNKNOWN*>(&lpMessage)),
                  S_OK);
    }

    void attachSaved(const admin::Props& props) {
        openSaved(props);
        ASSERT_TRUE(item->attach(lpMessage));
    }

    void attachNew() {
        releaseMessage();
        ASSERT_EQ(folder->getFolder()->CreateMessage(nullptr, 0, &lpMessage), S_OK);
        ASSERT_TRUE(item->attach(lpMessage));
    }

    ULONG tagOf(JrnlProp eProp) const { return item->getEntry(eProp).ulPropTag; }
    ULONG logTag(LONG lLid, ULONG ulType) { return mailbox->namedTag(guidLog, lLid, ulType); }
    ULONG commonTag(LONG lLid, ULONG ulType) { return mailbox->namedTag(guidCommon, lLid, ulType); }
    ULONG keywordsTag() { return mailbox->namedTag(PS_PUBLIC_STRINGS, "Keywords", PT_MV_STRING8); }
    ULONG startTag() { return logTag(0x8706, PT_SYSTIME); }
    ULONG endTag() { return logTag(0x8708, PT_SYSTIME); }
    ULONG durationTag() { return logTag(0x8707, PT_LONG); }
    ULONG journalTypeTag() { return logTag(0x8700, PT_STRING8); }
    ULONG journalTypeDescTag() { return logTag(0x8712, PT_STRING8); }
    ULONG billingTag() { return commonTag(0x8535, PT_STRING8); }
    ULONG mileageTag() { return commonTag(0x8534, PT_STRING8); }
    ULONG companiesTag() { return commonTag(0x8539, PT_MV_STRING8); }

    LPMESSAGE lpMessage = nullptr;
    std::unique_ptr<CJournalItem> item;
};

} // namespace storetest
