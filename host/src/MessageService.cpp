/*
 * Answers the message operations the module calls through a table of function pointers. A call
 * arrives with the address of object_, from which of() gets back to the C++ object; the operation
 * then works on MAPI and reports by result code, since no exception may leave it. Creating and
 * saving act on the folder or message passed in. Only the special folder request needs the
 * session: it looks up Deleted Items in the default store once and keeps the answer for later
 * requests.
 */
#include "convhost/MessageService.h"

namespace convhost {
namespace {

// An operation's slot takes only a function of the operation's own type, so none can fill a slot with
// another arity (a stdcall callee pops what it was declared to take).
typedef std::int32_t(KRM_CALL* PFN_MSGSVC_UNSUPPORTED)(void* lpService);

template <class Pfn> const void* slot(Pfn fn) {
    return reinterpret_cast<const void*>(fn);
}

// The default store of the session.
HRESULT openDefaultStore(IMAPISession* lpSession, LPMDB* lppStore) {
    LPMAPITABLE lpTable = nullptr;
    HRESULT hr = lpSession->GetMsgStoresTable(0, &lpTable);
    if (FAILED(hr))
        return hr;
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
    LPSRowSet lpRows = nullptr;
    hr = lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
    if (SUCCEEDED(hr))
        hr = lpTable->QueryRows(0x7FFFFFFF, 0, &lpRows);
    lpTable->Release();
    if (FAILED(hr))
        return hr;
    // Stands as the answer when no row is the default store; opening one replaces it.
    hr = MAPI_E_NOT_FOUND;
    for (ULONG i = 0; i < lpRows->cRows; ++i) {
        const SRow& row = lpRows->aRow[i];
        // A missing property comes under an error tag, so both tags are checked before the values
        // are read.
        if (row.cValues < 2 || row.lpProps[0].ulPropTag != PR_ENTRYID ||
            row.lpProps[1].ulPropTag != PR_DEFAULT_STORE || !row.lpProps[1].Value.b)
            continue;
        const SBinary& eid = row.lpProps[0].Value.bin;
        hr = lpSession->OpenMsgStore(0, eid.cb, reinterpret_cast<LPENTRYID>(eid.lpb), nullptr, MDB_WRITE,
                                     lppStore);
        break;
    }
    // The entry ID points into these rows, so they are freed only after the store has been opened.
    FreeProws(lpRows);
    return hr;
}

} // namespace

// Operation n sits at index n - 1: the first seven entries are 1 to 7, and createMessage,
// operation 8, is at index 7. Callers go by position, so the order must not change.
const void* const MessageService::vtable_[MSGSVC_OPERATION_COUNT] = {
    slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported), slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported),
    slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported), slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported),
    slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported), slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported),
    slot<PFN_MSGSVC_UNSUPPORTED>(&unsupported), slot<PFN_MSGSVC_CREATE>(&createMessage),
    slot<PFN_MSGSVC_SAVE>(&saveMessage),        slot<PFN_MSGSVC_SPECIAL>(&specialFolder),
};

// Nothing is asked of MAPI yet. A null session is accepted here and shows only when Deleted Items
// is requested, as MAPI_E_NOT_INITIALIZED.
MessageService::MessageService(IMAPISession* session) : object_{vtable_, this}, session_(session) {}

MessageService::~MessageService() {
    if (deletedItems_ != nullptr)
        MAPIFreeBuffer(deletedItems_);
}

int MessageService::calls(int operation) const {
    // Operations are numbered from 1 and calls_ has one entry more than there are operations, so
    // the number is the index. Other numbers answer 0.
    return operation >= 1 && operation <= MSGSVC_OPERATION_COUNT ? calls_[operation] : 0;
}

MessageService& MessageService::of(void* lpService) noexcept {
    // lpService is the address of the inner Object, not of the MessageService, so a direct cast to
    // the class would be wrong; self leads back.
    return *static_cast<Object*>(lpService)->self;
}

std::int32_t KRM_CALL MessageService::unsupported(void*) noexcept {
    return MAPI_E_NO_SUPPORT;
}

// The message is created but not saved; that is left to saveMessage. The caller gets its one
// reference and must release it. On failure *lppMessage is left untouched.
std::int32_t KRM_CALL MessageService::createMessage(void* lpService, IMAPIFolder* lpFolder, std::int32_t,
                                                    const char* lpszClass, IMessage** lppMessage,
                                                    std::int32_t) noexcept {
    ++of(lpService).calls_[MSGSVC_CREATE_MESSAGE];
    if (lpFolder == nullptr || lppMessage == nullptr)
        return MAPI_E_INVALID_PARAMETER;
    LPMESSAGE lpMessage = nullptr;
    HRESULT hr = lpFolder->CreateMessage(nullptr, 0, &lpMessage);
    if (FAILED(hr))
        return hr;
    if (lpszClass != nullptr) {
        SPropValue value{};
        value.ulPropTag = PR_MESSAGE_CLASS;
        // The cast is needed because SPropValue has no const text member; SetProps only reads the
        // text.
        value.Value.lpszA = const_cast<LPSTR>(lpszClass);
        LPSPropProblemArray lpProblems = nullptr;
        hr = lpMessage->SetProps(1, &value, &lpProblems);
        if (lpProblems != nullptr)
            MAPIFreeBuffer(lpProblems);
        if (FAILED(hr)) {
            // A message that didn't get its class is given up rather than handed out.
            lpMessage->Release();
            return hr;
        }
    }
    *lppMessage = lpMessage;
    return S_OK;
}

std::int32_t KRM_CALL MessageService::saveMessage(void* lpService, IMAPIFolder*, IMessage* lpMessage,
                                                  std::int32_t, std::uint32_t* lpulOut,
                                                  std::int32_t) noexcept {
    ++of(lpService).calls_[MSGSVC_SAVE_MESSAGE];
    if (lpMessage == nullptr)
        return MAPI_E_INVALID_PARAMETER;
    // The result goes out twice, as the return value and through lpulOut when given. With a null
    // message lpulOut is not written.
    const HRESULT hr = lpMessage->SaveChanges(0);
    if (lpulOut != nullptr)
        *lpulOut = static_cast<std::uint32_t>(hr);
    return hr;
}

std::int32_t KRM_CALL MessageService::specialFolder(void* lpService, std::int32_t lFolder,
                                                    SBinary** lppEntryID) noexcept {
    MessageService& self = of(lpService);
    ++self.calls_[MSGSVC_SPECIAL_FOLDER];
    if (lFolder != MSGSVC_DELETED_ITEMS || lppEntryID == nullptr)
        return MAPI_E_INVALID_PARAMETER;
    // Loaded at the first request. A failure leaves the pointer null, so the next request tries
    // again. The SBinary handed out belongs to the service: callers must not free it or use it
    // after the service is gone.
    if (self.deletedItems_ == nullptr) {
        const HRESULT hr = self.loadDeletedItems();
        if (FAILED(hr))
            return hr;
    }
    *lppEntryID = &self.deletedItems_->Value.bin;
    return S_OK;
}

HRESULT MessageService::loadDeletedItems() {
    if (session_ == nullptr)
        return MAPI_E_NOT_INITIALIZED;
    LPMDB lpStore = nullptr;
    HRESULT hr = openDefaultStore(session_, &lpStore);
    if (FAILED(hr))
        return hr;
    SizedSPropTagArray(1, tags) = {1, {PR_IPM_WASTEBASKET_ENTRYID}};
    ULONG cValues = 0;
    LPSPropValue lpValue = nullptr;
    hr = lpStore->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpValue);
    lpStore->Release();
    // GetProps reports a missing property by a warning, which is not a failure code, so anything
    // but S_OK is refused. The warning becomes MAPI_E_NOT_FOUND below, as returning it would look
    // like success to specialFolder.
    if (hr != S_OK || lpValue == nullptr || lpValue->ulPropTag != PR_IPM_WASTEBASKET_ENTRYID) {
        if (lpValue != nullptr)
            MAPIFreeBuffer(lpValue);
        return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
    }
    // The buffer now belongs to the object, and the destructor frees it.
    deletedItems_ = lpValue;
    return S_OK;
}

} // namespace convhost
