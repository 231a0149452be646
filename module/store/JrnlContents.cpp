// The journal folder's contents table and the record cursor over it.
#include "JrnlFolder.h"

#include <cstring>

#include "EntryIDs.h"
#include "MapiHold.h"
#include "PropTags.h"
#include "jumperrs.h"

namespace {

// Container classes whose folders hold only one message class; any other class restricts nothing.
struct ClassRestriction {
    LPCSTR lpszContainerClass;
    LPCSTR lpszMessageClass;
};
constexpr ClassRestriction aClassRestrictions[] = {
    {"IPF.Appointment", "IPM.Appointment"},
    {"IPF.Contact", "IPM.Contact"},
    {"IPF.Task", "IPM.Task"},
    {"IPF.StickyNote", "IPM.StickyNote"},
};

} // namespace

SHORT CJournalFolder::openContents() {
    // A warning still gives a usable table: it turns the answer into -1, while a failure raises.
    HRESULT hr = lpMAPIFolder->GetContentsTable(0, &lpContents);
    VLThrowIfFailed(hr);
    const SHORT nAnswer = hr != S_OK ? -1 : 0;

    // The entry identifier must stay the first column, because firstRowEntryID looks nowhere else
    // in a row.
    CPropTags<2> cols = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    VLThrowIfFailed(lpContents->SetColumns(cols.get(), 0));

    // A folder without a container class yields an error-typed value rather than a failed call, so
    // the type is checked before the text is used. The answer of restrictByClass is dropped: a
    // class not in the list leaves all rows visible.
    CPropTags<1> tags = {1, {PR_CONTAINER_CLASS}};
    ULONG cValues = 0;
    CMAPIBufferHold<SPropValue> containerClass;
    VLThrowIfFailed(lpMAPIFolder->GetProps(tags.get(), 0, &cValues, &containerClass));
    if (containerClass.get() != nullptr && cValues > 0 && PROP_TYPE(containerClass->ulPropTag) == PT_STRING8)
        restrictByClass(containerClass->Value.lpszA, lpContents);
    return nAnswer;
}

// The comparison is exact and case-sensitive. E_FAIL means that no entry matched, a null class
// included, and that the table was left as it was.
HRESULT CJournalFolder::restrictByClass(LPCSTR lpszContainerClass, LPMAPITABLE lpTable) {
    for (const ClassRestriction& entry : aClassRestrictions) {
        if (lpszContainerClass == nullptr || std::strcmp(lpszContainerClass, entry.lpszContainerClass) != 0)
            continue;
        SPropValue spvClass{};
        spvClass.ulPropTag = PR_MESSAGE_CLASS;
        spvClass.Value.lpszA = const_cast<LPSTR>(entry.lpszMessageClass);
        SRestriction res{};
        res.rt = RES_PROPERTY;
        res.res.resProperty.relop = RELOP_EQ;
        res.res.resProperty.ulPropTag = PR_MESSAGE_CLASS;
        res.res.resProperty.lpProp = &spvClass;
        return lpTable->Restrict(&res, 0);
    }
    return E_FAIL;
}

// The percent is the row index over the row count, rounded down: row 2 of 8 gives 25, and the last
// row, 7, gives 87. It is written only once a row has been read.
SHORT CJournalFolder::moveTo(LONG lCode, LPMESSAGE* lppMessage, SHORT* lpnPercent) {
    LONG lIndex = lCode;
    // Stepping past either end returns before lCurrent is stored, so the cursor stays on its row.
    if (lCode == NAV_PREVIOUS) {
        lIndex = lCurrent - 1;
        if (lIndex < 0)
            return KRM_NO_RECORD;
    } else if (lCode == NAV_NEXT) {
        lIndex = lCurrent + 1;
        if (lIndex >= lRowCount)
            return KRM_NO_RECORD;
    } else if (lCode == NAV_LAST) {
        // An empty table gives -1 here, which the range check below turns into KRM_NO_RECORD.
        lIndex = lRowCount - 1;
    }
    lCurrent = lIndex;
    if (lIndex < 0 || lIndex >= lRowCount || lpContents == nullptr)
        return KRM_NO_RECORD;

    // QueryRows moves the table's own position on, so each move seeks from the beginning by the
    // stored index.
    VLThrowIfNotOk(lpContents->SeekRow(BOOKMARK_BEGINNING, lIndex, nullptr));
    CRowSetHold rows;
    VLThrowIfNotOk(lpContents->QueryRows(1, 0, &rows));

    SHORT nAnswer = KRM_NO_RECORD;
    if (const SBinary* lpEntryID = firstRowEntryID(rows.get())) {
        ULONG ulType = 0;
        CMAPIObjectHold<IMessage> message;
        VLThrowIfNotOk(lpMAPIFolder->OpenEntry(lpEntryID->cb, entryIDOf(*lpEntryID), nullptr,
                                               MAPI_BEST_ACCESS, &ulType,
                                               reinterpret_cast<LPUNKNOWN*>(&message)));
        *lppMessage = message.detach();
        nAnswer = 0;
    }
    // Index times 100 cannot overflow here even for the largest tables.
    *lpnPercent = static_cast<SHORT>(static_cast<long long>(lIndex) * 100 / lRowCount);
    return nAnswer;
}
