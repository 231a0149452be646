// Creating items in the journal folder, finding the items equal to a new one, and removing them.
#include "JrnlFolder.h"

#include <algorithm>
#include <cstring>

#include "EntryIDs.h"
#include "MapiHold.h"
#include "PropTags.h"
#include "jumperrs.h"

namespace {

// Room for PR_ENTRYID and the keys that a search compares.
constexpr LONG MAX_SEARCH_KEYS = 254;

} // namespace

CMatchList::~CMatchList() {
    if (lpRows != nullptr)
        FreeProws(lpRows);
    if (entryList.lpbin != nullptr)
        MAPIFreeBuffer(entryList.lpbin);
}

void CMatchList::allocateEntries() {
    entryList.cValues = 0;
    VLThrowIfFailed(
        MAPIAllocateBuffer(MAX_MATCHES * sizeof(SBinary), reinterpret_cast<LPVOID*>(&entryList.lpbin)));
}

void CMatchList::allocateRows() {
    VLThrowIfFailed(MAPIAllocateBuffer(CbNewSRowSet(MAX_MATCHES), reinterpret_cast<LPVOID*>(&lpRows)));
    lpRows->cRows = 0;
}

bool CMatchList::append(LPSRowSet lpFound) {
    const SBinary* lpEntryID = firstRowEntryID(lpFound);
    if (lpEntryID == nullptr || entryList.lpbin == nullptr || lpRows == nullptr ||
        lpRows->cRows >= MAX_MATCHES)
        return false;
    // The row's properties move into the list; the identifier keeps pointing into them.
    entryList.lpbin[entryList.cValues++] = *lpEntryID;
    lpRows->aRow[lpRows->cRows++] = lpFound->aRow[0];
    lpFound->cRows = 0;
    return true;
}

SHORT CJournalFolder::createMessage(LPMESSAGE* lppMessage, LPCSTR lpszClass) {
    *lppMessage = nullptr;
    if (lpService != nullptr) {
        LPMESSAGE lpCreated = nullptr;
        const LONG lResult = msgServiceCreate(lpService, lpMAPIFolder, lpszClass, &lpCreated);
        // Without a message nothing of the record could be written anywhere.
        if (lpCreated == nullptr)
            VLThrowKQError(lResult != 0 ? lResult : MAPI_E_CALL_FAILED);
        *lppMessage = lpCreated;
        return lResult != 0 ? -1 : 0;
    }

    CMAPIObjectHold<IMessage> message;
    const HRESULT hr = lpMAPIFolder->CreateMessage(nullptr, 0, &message);
    VLThrowIfFailed(hr);
    if (message.get() == nullptr)
        VLThrowKQError(MAPI_E_CALL_FAILED);

    const size_t cch = std::min(std::strlen(lpszClass), sizeof(szMessageClass) - 1);
    std::memcpy(szMessageClass, lpszClass, cch);
    szMessageClass[cch] = '\0';
    SPropValue spvClass{};
    spvClass.ulPropTag = PR_MESSAGE_CLASS;
    spvClass.Value.lpszA = szMessageClass;
    CMAPIBufferHold<SPropProblemArray> problems;
    VLThrowIfFailed(message->SetProps(1, &spvClass, &problems));
    *lppMessage = message.detach();
    return hr != S_OK ? -1 : 0;
}

bool CJournalFolder::findMatching(const SPropValue* lpKeys, LONG lKeyCount, CMatchList& matches) {
    if (lKeyCount <= 0 || lpContents == nullptr)
        return false;
    const ULONG cKeys = static_cast<ULONG>(std::min(lKeyCount, MAX_SEARCH_KEYS));
    matches.allocateEntries();

    // Only the entries in use are filled: zeroing the whole room cost more than the rest of the setup.
    struct {
        ULONG cValues;
        ULONG aulPropTag[MAX_SEARCH_KEYS + 1];
    } columns;
    SRestriction aKeyRes[MAX_SEARCH_KEYS];
    columns.cValues = cKeys + 1;
    columns.aulPropTag[0] = PR_ENTRYID;
    for (ULONG k = 0; k < cKeys; ++k) {
        columns.aulPropTag[k + 1] = lpKeys[k].ulPropTag;
        aKeyRes[k] = SRestriction{};
        aKeyRes[k].rt = RES_PROPERTY;
        aKeyRes[k].res.resProperty.relop = RELOP_EQ;
        aKeyRes[k].res.resProperty.ulPropTag = lpKeys[k].ulPropTag;
        aKeyRes[k].res.resProperty.lpProp = const_cast<LPSPropValue>(&lpKeys[k]);
    }
    SRestriction resAll{};
    resAll.rt = RES_AND;
    resAll.res.resAnd.cRes = cKeys;
    resAll.res.resAnd.lpRes = aKeyRes;

    VLThrowIfNotOk(lpContents->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0));
    VLThrowIfNotOk(lpContents->SeekRow(BOOKMARK_BEGINNING, 0, nullptr));
    while (matches.count() < MAX_MATCHES) {
        // No further equal row ends the matches; a search that fails raises, since taking it for the end
        // would save a duplicate or keep an item the record replaces.
        const HRESULT hrFind = lpContents->FindRow(&resAll, BOOKMARK_CURRENT, 0);
        if (hrFind == MAPI_E_NOT_FOUND)
            break;
        VLThrowIfFailed(hrFind);
        if (matches.rows() == nullptr)
            matches.allocateRows();
        CRowSetHold found;
        VLThrowIfNotOk(lpContents->QueryRows(1, 0, &found));
        // A row found and gone before it was read ends the search rather than finding it forever.
        if (!matches.append(found.get()))
            break;
    }
    return matches.count() > 0;
}

bool CJournalFolder::deleteMessages(LPENTRYLIST lpEntries) {
    if (lpDeletedItems == nullptr)
        openDeletedItems();
    // A warning tells that some items stayed: they are still equal items, but nothing is lost.
    if (lpDeletedItems != nullptr)
        VLThrowIfFailed(
            lpMAPIFolder->CopyMessages(lpEntries, nullptr, lpDeletedItems, 0, nullptr, MESSAGE_MOVE));
    else
        VLThrowIfFailed(lpMAPIFolder->DeleteMessages(lpEntries, 0, nullptr, 0));
    return true;
}

void CJournalFolder::removeSaved(LPMESSAGE lpMessage) {
    CPropTags<1> tags = {1, {PR_ENTRYID}};
    ULONG cValues = 0;
    CMAPIBufferHold<SPropValue> entryID;
    if (FAILED(lpMessage->GetProps(tags.get(), 0, &cValues, &entryID)) || entryID.get() == nullptr ||
        cValues == 0 || PROP_TYPE(entryID->ulPropTag) != PT_BINARY)
        return;
    ENTRYLIST list{1, &entryID->Value.bin};
    lpMAPIFolder->DeleteMessages(&list, 0, nullptr, 0);
}
