// The item setters that split what the host hands them: categories as a packed list whose length the
// host gives apart from the list itself, and companies as one text of pieces between semicolons. The item
// is bound to the journal folder of a memory store; every input leaves no MAPI buffer or object behind.
#include <string>
#include <vector>

#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "FuzzSupport.h"
#include "ProviderLeaks.h"
#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "jumperrs.h"

namespace {

struct World {
    LPMAPISESSION lpSession = nullptr;
    CJournalFolder* lpFolder = nullptr;
    CJournalItem item;
};

// A session on the default store, its journal folder open and the item bound to it, for the whole run.
World& world() {
    static World* made = [] {
        auto* w = new World; // lives as long as the process
        (void)kqmapi::admin::defaultStore();
        FUZZ_CHECK(MAPIInitialize(nullptr) == S_OK);
        FUZZ_CHECK(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_NO_MAIL,
                               &w->lpSession) == S_OK);
        FUZZ_CHECK(openJournalFolder(w->lpSession, "Mailbox\\Journal", nullptr, &w->lpFolder));
        FUZZ_CHECK(w->lpFolder != nullptr && w->item.bind(w->lpFolder->getFolder(), nullptr));
        return w;
    }();
    return *made;
}

// The texts a string-array property of the message holds now.
std::vector<std::string> textsOf(LPMESSAGE lpMessage, ULONG ulTag) {
    SizedSPropTagArray(1, tags) = {1, {ulTag}};
    ULONG cValues = 0;
    LPSPropValue lpValue = nullptr;
    std::vector<std::string> texts;
    if (SUCCEEDED(lpMessage->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpValue)) &&
        lpValue != nullptr && PROP_TYPE(lpValue->ulPropTag) == PT_MV_STRING8)
        texts.assign(lpValue->Value.MVszA.lppszA, lpValue->Value.MVszA.lppszA + lpValue->Value.MVszA.cValues);
    MAPIFreeBuffer(lpValue);
    return texts;
}

// Categories: the texts stored are the list's first texts, each with its zero, all within the length.
void setCategories(CJournalItem& item, LPMESSAGE lpMessage, fuzz::Input& in) {
    const LONG lClaim = in.take<LONG>();
    const std::string_view bytes = in.rest();
    // A length past the buffer would be the host's lie, which no callee can see: any other length goes,
    // and a positive one ends the buffer, so that reading a byte past it is caught.
    const LONG lLength = lClaim > 0 ? static_cast<LONG>(lClaim % (bytes.size() + 1)) : lClaim;
    const std::string_view held = lLength > 0 ? bytes.substr(0, static_cast<std::size_t>(lLength)) : bytes;
    const std::vector<char> list(held.begin(), held.end());
    if (!item.setCategories(list.empty() ? nullptr : list.data(), lLength))
        return;
    std::string packed;
    for (const std::string& text : textsOf(lpMessage, item.getEntry(JP_CATEGORIES).ulPropTag)) {
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        packed += text;
        packed += '\0';
    }
    FUZZ_CHECK(!packed.empty() && packed.size() <= static_cast<std::size_t>(lLength));
    FUZZ_CHECK(std::string_view(list.data(), packed.size()) == packed);
}

// Companies: every piece stored lies in the text, holds no semicolon, and they come in the text's order.
void setCompanies(CJournalItem& item, LPMESSAGE lpMessage, fuzz::Input& in) {
    const std::string_view bytes = in.rest();
    const std::string text(bytes.substr(0, bytes.find('\0')));
    if (!item.setCompanies(text.c_str()))
        return;
    std::size_t nFrom = 0;
    for (const std::string& piece : textsOf(lpMessage, item.getEntry(JP_COMPANIES).ulPropTag)) {
        FUZZ_CHECK(piece.find(';') == std::string::npos);
        const std::size_t nAt = text.find(piece, nFrom);
        FUZZ_CHECK(nAt != std::string::npos);
        nFrom = nAt + piece.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win32test::setMessageBoxEcho(false);
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    fuzz::Input in(data, size);
    const fuzz::ProviderBaseline baseline;

    LPMESSAGE lpMessage = nullptr;
    FUZZ_CHECK(w.lpFolder->getFolder()->CreateMessage(nullptr, 0, &lpMessage) == S_OK);
    FUZZ_CHECK(w.item.attach(lpMessage));
    try {
        if (in.choice(2) == 0)
            setCategories(w.item, lpMessage, in);
        else
            setCompanies(w.item, lpMessage, in);
    } catch (const CKQError&) {
        // A MAPI failure is an answer too; what it left is checked below.
    }
    w.item.reset();
    lpMessage->Release(); // unsaved, the message is gone
    baseline.check();
    return 0;
}
