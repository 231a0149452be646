#include "RecipientTable.h"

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
    SizedSPropTagArray(5, cols) = {
        5, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID}};
    VLThrowIfFailed(lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
}

bool CRecipientTable::close() {
    if (lpTable != nullptr)
        lpTable->Release();
    lpTable = nullptr;
    if (lpRows != nullptr)
        FreeProws(lpRows);
    lpRows = nullptr;
    return true;
}
