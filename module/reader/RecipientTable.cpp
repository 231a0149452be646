/*
 * Reads a message's recipients through its MAPI table and adds new ones through the message
 * itself. open comes first: it stores the message pointer without a reference of its own and fixes
 * the column order that readRecipients relies on. The fetched rows stay in lpRows because the
 * entries handed out point into them; the next read or close frees them.
 */
#include "RecipientTable.h"

#include <cstring>

#include "jumperrs.h"

CRecipientTable::CRecipientTable() : lpMessage(nullptr), lpRows(nullptr), lpTable(nullptr) {}

CRecipientTable::~CRecipientTable() {
    close();
}

void CRecipientTable::open(LPMESSAGE lpMsg) {
    // A table still open from an earlier record would leak otherwise.
    close();
    lpMessage = lpMsg;
    VLThrowIfFailed(lpMessage->GetRecipientTable(0, &lpTable));
    // readRecipients takes the values by position: type 0, name 1, address 2, address type 3. A
    // new order here needs the same change there.
    SizedSPropTagArray(5, cols) = {
        5, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID}};
    VLThrowIfFailed(lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
}

bool CRecipientTable::close() {
    if (lpTable != nullptr)
        lpTable->Release();
    // Both pointers are nulled, so a second close, such as the destructor's, does nothing.
    lpTable = nullptr;
    if (lpRows != nullptr)
        FreeProws(lpRows);
    lpRows = nullptr;
    return true;
}

namespace {

constexpr ULONG RECIPIENT_PROP_COUNT = 5;

LPSTR textColumn(const SPropValue& value) {
    // A column the row has no value for comes back with an error type in its tag, which gives null
    // here.
    return PROP_TYPE(value.ulPropTag) == PT_STRING8 ? value.Value.lpszA : nullptr;
}

// cValues moves on only when a text is added, so the array has no gaps: without a name, the
// address takes index 1.
void addText(LPSPropValue lpProps, ULONG& cValues, ULONG ulPropTag, LPSTR lpszText) {
    if (lpszText == nullptr)
        return;
    lpProps[cValues].ulPropTag = ulPropTag;
    lpProps[cValues++].Value.lpszA = lpszText;
}

} // namespace

bool CRecipientTable::readRecipients(RecipientEntryDef* lpEntries, LONG* lpCount, ULONG ulRecipType) {
    *lpCount = 0;
    if (lpTable == nullptr)
        return false;
    SPropValue spvType{};
    spvType.ulPropTag = PR_RECIPIENT_TYPE;
    spvType.Value.l = static_cast<LONG>(ulRecipType);
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty.relop = RELOP_EQ;
    res.res.resProperty.ulPropTag = PR_RECIPIENT_TYPE;
    res.res.resProperty.lpProp = &spvType;
    // Neither answer matters: every row's type is checked again below.
    lpTable->Restrict(&res, 0);

    if (lpRows != nullptr)
        FreeProws(lpRows);
    // Nulled so that a failed fetch can't leave a pointer to freed rows, which close would free a
    // second time.
    lpRows = nullptr;
    ULONG ulRows = 0;
    // Asked after Restrict, so that the count is that of the narrowed table; it stays 0 if the
    // call fails.
    lpTable->GetRowCount(0, &ulRows);
    // A fetch that fails is no error: the message then has no contacts.
    if (SUCCEEDED(lpTable->QueryRows(static_cast<LONG>(ulRows), TBL_NOADVANCE, &lpRows)) &&
        lpRows != nullptr) {
        // Stops at MAX_CONTACTS, the size the caller's array must have; further rows are ignored.
        for (ULONG i = 0; i < lpRows->cRows && *lpCount < MAX_CONTACTS; ++i) {
            const SRow& row = lpRows->aRow[i];
            // The tag is checked before the value is read, because an error value would share the
            // same union.
            if (row.cValues < 4 || PROP_TYPE(row.lpProps[0].ulPropTag) != PT_LONG ||
                static_cast<ULONG>(row.lpProps[0].Value.l) != ulRecipType)
                continue;
            RecipientEntryDef& entry = lpEntries[(*lpCount)++];
            entry = RecipientEntryDef{};
            entry.lpszName = textColumn(row.lpProps[1]);
            entry.lpszAddress = textColumn(row.lpProps[2]);
            entry.lpszAddrType = textColumn(row.lpProps[3]);
        }
    }
    // Lifts the restriction, so that later users of the table, also through getTable, see all rows
    // again.
    lpTable->Restrict(nullptr, 0);
    return true;
}

bool CRecipientTable::addRecipient(const RecipientEntryDef* lpEntry, ULONG ulRecipType) {
    if (lpMessage == nullptr || lpEntry == nullptr)
        return false;
    LPADRLIST lpList = nullptr;
    VLThrowIfFailed(MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<LPVOID*>(&lpList)));
    std::memset(lpList, 0, CbNewADRLIST(1));
    LPSPropValue lpProps = nullptr;
    // The values need an allocation of their own, apart from the list, because ModifyRecipients
    // may free and replace them.
    const HRESULT hrProps =
        MAPIAllocateBuffer(RECIPIENT_PROP_COUNT * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&lpProps));
    if (FAILED(hrProps)) {
        // The raise below leaves the function, so the list has to be freed first.
        MAPIFreeBuffer(lpList);
        VLThrowKQError(hrProps);
    }
    std::memset(lpProps, 0, RECIPIENT_PROP_COUNT * sizeof(SPropValue));

    ULONG cValues = 0;
    lpProps[cValues].ulPropTag = PR_RECIPIENT_TYPE;
    lpProps[cValues++].Value.l = static_cast<LONG>(ulRecipType);
    addText(lpProps, cValues, PR_DISPLAY_NAME, lpEntry->lpszName);
    addText(lpProps, cValues, PR_EMAIL_ADDRESS, lpEntry->lpszAddress);
    addText(lpProps, cValues, PR_ADDRTYPE, lpEntry->lpszAddrType);
    if (lpEntry->lpEntryID != nullptr) {
        lpProps[cValues].ulPropTag = PR_ENTRYID;
        lpProps[cValues].Value.bin.cb = lpEntry->cbEntryID;
        lpProps[cValues++].Value.bin.lpb = reinterpret_cast<LPBYTE>(lpEntry->lpEntryID);
    }
    // The texts and the identifier are only pointed to, so the caller's entry must keep them alive
    // until ModifyRecipients returns.
    lpList->cEntries = 1;
    lpList->aEntries[0].cValues = cValues;
    lpList->aEntries[0].rgPropVals = lpProps;

    const HRESULT hr = lpMessage->ModifyRecipients(MODRECIP_ADD, lpList);
    // The message may have replaced the value array; the list names the one to free.
    MAPIFreeBuffer(lpList->aEntries[0].rgPropVals);
    // Freed last, since the pointer to the values is read from it.
    MAPIFreeBuffer(lpList);
    return SUCCEEDED(hr);
}
