#include "JrnlFolder.h"

#include <cstring>
#include <new>

#include "EntryIDs.h"
#include "MapiHold.h"
#include "PropTags.h"
#include "jumperrs.h"

namespace {

constexpr ULONG MAX_PATH_CHARS = 255;
constexpr int MAX_COMPONENTS = (MAX_PATH_CHARS + 1) / 2;

// A store path split in place: the components are the runs between backslashes; repeated, leading and
// trailing backslashes separate nothing. Double-byte characters are stepped over whole, so that a trail
// byte is never taken for a separator.
struct CPathComponents {
    char szBuffer[MAX_PATH_CHARS + 1];
    LPSTR alpszName[MAX_COMPONENTS];
    int nCount = 0;

    // False when the path is missing, longer than 255 characters or has no component.
    bool split(LPCSTR lpszPath) {
        if (lpszPath == nullptr)
            return false;
        ULONG cch = 0;
        while (lpszPath[cch] != '\0') {
            if (++cch > MAX_PATH_CHARS)
                return false;
        }
        std::memcpy(szBuffer, lpszPath, cch + 1);
        bool bInName = false;
        for (LPSTR p = szBuffer; *p != '\0';) {
            if (*p == '\\') {
                *p++ = '\0';
                bInName = false;
                continue;
            }
            if (!bInName)
                alpszName[nCount++] = p;
            bInName = true;
            p = CharNextA(p);
        }
        return nCount > 0;
    }
};

// Positions lpTable on the first row whose display name the restriction names, reads that row into rows
// and answers its entry identifier; raises when the table has none, so a missing store or folder fails
// like any other MAPI call.
const SBinary& findFirstByName(LPMAPITABLE lpTable, LPSRestriction lpRes, CRowSetHold& rows) {
    CPropTags<2> cols = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    VLThrowIfNotOk(lpTable->SetColumns(cols.get(), 0));
    VLThrowIfNotOk(lpTable->FindRow(lpRes, BOOKMARK_BEGINNING, 0));
    VLThrowIfNotOk(lpTable->QueryRows(1, 0, &rows));
    const SBinary* lpEntryID = firstRowEntryID(rows.get());
    if (lpEntryID == nullptr)
        VLThrowKQError(MAPI_E_NOT_FOUND);
    return *lpEntryID;
}

// Reads one binary property (an entry identifier) of lpProp; raises unless the read succeeds cleanly.
void readEntryID(LPMAPIPROP lpProp, ULONG ulTag, CMAPIBufferHold<SPropValue>& value) {
    CPropTags<1> tags = {1, {ulTag}};
    ULONG cValues = 0;
    VLThrowIfNotOk(lpProp->GetProps(tags.get(), 0, &cValues, &value));
    if (value.get() == nullptr || cValues == 0 || PROP_TYPE(value->ulPropTag) != PT_BINARY)
        VLThrowKQError(MAPI_E_NOT_FOUND);
}

// Opens for writing the folder that bin names, through a session, a store or a folder.
template <class Container>
HRESULT openFolderEntry(Container* lpContainer, const SBinary& bin, ULONG* lpulType,
                        LPMAPIFOLDER* lppFolder) {
    return lpContainer->OpenEntry(bin.cb, entryIDOf(bin), nullptr, MAPI_MODIFY, lpulType,
                                  reinterpret_cast<LPUNKNOWN*>(lppFolder));
}

// An identifier from outside the store's own tables may name a message or a store; using such an object
// through the folder's interface would call the wrong methods.
void requireFolder(ULONG ulType) {
    if (ulType != MAPI_FOLDER)
        VLThrowKQError(MAPI_E_INVALID_ENTRYID);
}

// The entry identifier that lpszName spells in hexadecimal; false when it spells none or no memory was
// left for it.
bool entryIDFromHex(LPCSTR lpszName, CMAPIBufferHold<SBinary>& entryID) {
    // Two digits a byte: an odd count names no identifier, and FBinFromHex must not write past it.
    const size_t cch = lpszName != nullptr ? std::strlen(lpszName) : 1;
    if (cch % 2 != 0)
        return false;
    const ULONG cb = static_cast<ULONG>(cch / 2);
    LPVOID lpb = nullptr;
    if (FAILED(MAPIAllocateBuffer(sizeof(SBinary), reinterpret_cast<LPVOID*>(&entryID))) ||
        FAILED(MAPIAllocateMore(cb > 0 ? cb : 1, entryID.get(), &lpb)))
        return false;
    entryID->cb = cb;
    entryID->lpb = static_cast<LPBYTE>(lpb);
    return FBinFromHex(const_cast<LPSTR>(lpszName), entryID->lpb);
}

} // namespace

CJournalFolder::CJournalFolder()
    : lpMDB(nullptr), lpMAPIFolder(nullptr), lpDeletedItems(nullptr), lpContents(nullptr), lCurrent(-1),
      lRowCount(0), szMessageClass{}, lpService(nullptr), lSavedValue(1) {}

CJournalFolder::~CJournalFolder() {
    releaseAll();
}

void CJournalFolder::makeByPath(LPMAPISESSION lpSession, LPCSTR lpszPath) {
    openByPath(lpSession, lpszPath);
    openDeletedItems();
    finishOpening();
}

void CJournalFolder::makeByEntryID(LPMAPISESSION lpSession, const SBinary* lpEntryID, LPMSGSERVICE lpSvc) {
    lpService = lpSvc;
    ULONG ulType = 0;
    VLThrowIfFailed(openFolderEntry(lpSession, *lpEntryID, &ulType, &lpMAPIFolder));
    requireFolder(ulType);
    finishOpening();
}

void CJournalFolder::finishOpening() {
    openContents();
    readSavedValue();
    ULONG ulRows = 0;
    if (SUCCEEDED(lpContents->GetRowCount(0, &ulRows)))
        lRowCount = static_cast<LONG>(ulRows);
}

void CJournalFolder::openByPath(LPMAPISESSION lpSession, LPCSTR lpszPath) {
    CPathComponents path;
    if (!path.split(lpszPath))
        VLThrowKQError(MAPI_E_NOT_FOUND);

    // One restriction serves every component: only the text it points to changes.
    SPropValue spvName{};
    spvName.ulPropTag = PR_DISPLAY_NAME;
    SRestriction res{};
    res.rt = RES_PROPERTY;
    res.res.resProperty.relop = RELOP_EQ;
    res.res.resProperty.ulPropTag = PR_DISPLAY_NAME;
    res.res.resProperty.lpProp = &spvName;

    CMAPIObjectHold<IMAPITable> stores;
    VLThrowIfNotOk(lpSession->GetMsgStoresTable(0, &stores));
    {
        spvName.Value.lpszA = path.alpszName[0];
        CRowSetHold rows;
        const SBinary& bin = findFirstByName(stores.get(), &res, rows);
        VLThrowIfNotOk(lpSession->OpenMsgStore(0, bin.cb, entryIDOf(bin), nullptr,
                                               MDB_WRITE | MAPI_DEFERRED_ERRORS, &lpMDB));
    }

    CMAPIBufferHold<SPropValue> subtree;
    readEntryID(lpMDB, PR_IPM_SUBTREE_ENTRYID, subtree);
    ULONG ulType = 0;
    VLThrowIfNotOk(openFolderEntry(lpMDB, subtree->Value.bin, &ulType, &lpMAPIFolder));

    for (int i = 1; i < path.nCount; ++i) {
        spvName.Value.lpszA = path.alpszName[i];
        CMAPIObjectHold<IMAPITable> hierarchy;
        VLThrowIfNotOk(lpMAPIFolder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &hierarchy));
        CRowSetHold rows;
        const SBinary& bin = findFirstByName(hierarchy.get(), &res, rows);
        CMAPIObjectHold<IMAPIFolder> child;
        VLThrowIfNotOk(openFolderEntry(lpMAPIFolder, bin, &ulType, &child));
        lpMAPIFolder->Release();
        lpMAPIFolder = child.detach();
    }
}

void CJournalFolder::openDeletedItems() {
    // A folder already held would be overwritten and never released.
    if (lpDeletedItems != nullptr)
        return;
    if (lpService != nullptr)
        openDeletedItemsByService();
    else
        openDeletedItemsByStore();
}

void CJournalFolder::openDeletedItemsByService() {
    if (lpMAPIFolder == nullptr)
        return;
    SBinary* lpEntryID = nullptr;
    VLThrowIfNotOk(msgServiceDeletedItems(lpService, &lpEntryID));
    if (lpEntryID == nullptr)
        VLThrowKQError(MAPI_E_NOT_FOUND);
    ULONG ulType = 0;
    CMAPIObjectHold<IMAPIFolder> deleted;
    VLThrowIfNotOk(openFolderEntry(lpMAPIFolder, *lpEntryID, &ulType, &deleted));
    requireFolder(ulType);
    lpDeletedItems = deleted.detach();
}

void CJournalFolder::openDeletedItemsByStore() {
    if (lpMDB == nullptr)
        return;
    CMAPIBufferHold<SPropValue> wastebasket;
    readEntryID(lpMDB, PR_IPM_WASTEBASKET_ENTRYID, wastebasket);
    ULONG ulType = 0;
    CMAPIObjectHold<IMAPIFolder> deleted;
    VLThrowIfNotOk(openFolderEntry(lpMDB, wastebasket->Value.bin, &ulType, &deleted));
    lpDeletedItems = deleted.detach();
}

SHORT CJournalFolder::getFolderProps(LPSPropTagArray lpTags, ULONG* lpcValues, LPSPropValue* lppValues) {
    *lpcValues = 0;
    *lppValues = nullptr;
    if (lpMAPIFolder == nullptr)
        return -1;
    if (FAILED(lpMAPIFolder->GetProps(lpTags, 0, lpcValues, lppValues)) && *lppValues != nullptr) {
        MAPIFreeBuffer(*lppValues);
        *lpcValues = 0;
        *lppValues = nullptr;
    }
    return 0;
}

void CJournalFolder::readSavedValue() {
    CPropTags<1> tags = {1, {PR_ORDINAL_MOST}};
    ULONG cValues = 0;
    CMAPIBufferHold<SPropValue> value;
    if (getFolderProps(tags.get(), &cValues, &value) != 0 || value.get() == nullptr || cValues == 0)
        return;
    lSavedValue = PROP_TYPE(value->ulPropTag) == PT_LONG ? value->Value.l : 1;
}

void CJournalFolder::writeSavedValue() {
    if (lpMAPIFolder == nullptr)
        return;
    SPropValue spv{};
    spv.ulPropTag = PR_ORDINAL_MOST;
    spv.Value.l = lSavedValue;
    CMAPIBufferHold<SPropProblemArray> problems;
    lpMAPIFolder->SetProps(1, &spv, &problems);
}

bool CJournalFolder::close() {
    writeSavedValue();
    releaseAll();
    return true;
}

void CJournalFolder::releaseAll() {
    auto release = [](auto*& lpObject) {
        if (lpObject != nullptr)
            lpObject->Release();
        lpObject = nullptr;
    };
    release(lpContents);
    release(lpMAPIFolder);
    release(lpDeletedItems);
    release(lpMDB);
}

bool openJournalFolder(LPMAPISESSION lpSession, LPCSTR lpszName, LPMSGSERVICE lpService,
                       CJournalFolder** lppFolder) {
    CMAPIBufferHold<SBinary> entryID;
    if (lpService != nullptr && !entryIDFromHex(lpszName, entryID))
        return false;

    CJournalFolder* lpFolder = new (std::nothrow) CJournalFolder;
    if (lpFolder != nullptr) {
        try {
            if (lpService != nullptr)
                lpFolder->makeByEntryID(lpSession, entryID.get(), lpService);
            else
                lpFolder->makeByPath(lpSession, lpszName);
        } catch (...) {
            delete lpFolder;
            throw;
        }
    }
    *lppFolder = lpFolder;
    return true;
}
