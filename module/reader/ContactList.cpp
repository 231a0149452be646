#include "ContactList.h"

#include <algorithm>
#include <cstring>

#include "jumperrs.h"

namespace {

constexpr ULONG ENTRY_STORAGE_BYTES = MAX_CONTACTS * sizeof(RecipientEntryDef);

ULONG textLength(LPCSTR lpsz) {
    return lpsz != nullptr ? static_cast<ULONG>(std::strlen(lpsz)) : 0;
}

template <class T> void freeBuffer(T*& lpBuffer) {
    if (lpBuffer != nullptr)
        MAPIFreeBuffer(lpBuffer);
    lpBuffer = nullptr;
}

// Only the reading side gives a list a length; the writing side's copies of the host's texts are none.
bool getList(LPSTR lpList, LONG lLength, LPSTR* lppList, LONG* lpLength) {
    if (lpList == nullptr || lLength <= 0)
        return false;
    *lppList = lpList;
    *lpLength = lLength;
    return true;
}

} // namespace

CContactList::CContactList()
    : lpszNames(nullptr), lNamesLength(0), lpszAddresses(nullptr), lAddressesLength(0),
      lpszAddrTypes(nullptr), lAddrTypesLength(0), lCount(0), lpEntries(nullptr), lpAddrBook(nullptr) {}

CContactList::~CContactList() {
    // A record that ended in an error leaves its list to be freed here.
    clear();
}

void CContactList::init(LPADRBOOK lpAB) {
    clear();
    lpAddrBook = lpAB;
    // Only the first lCount entries are ever read: each is written whole before it counts, so the
    // storage needs no clearing here.
    VLThrowIfFailed(MAPIAllocateBuffer(ENTRY_STORAGE_BYTES, reinterpret_cast<LPVOID*>(&lpEntries)));
}

void CContactList::freeLists() {
    freeBuffer(lpszNames);
    freeBuffer(lpszAddresses);
    freeBuffer(lpszAddrTypes);
    lNamesLength = lAddressesLength = lAddrTypesLength = 0;
}

bool CContactList::clear() {
    freeLists();
    freeBuffer(lpEntries);
    lCount = 0;
    return true;
}

// ---- Reading side ----

bool CContactList::setEntries(const RecipientEntryDef* lpSource, LONG lEntries) {
    freeLists();
    lCount = std::clamp<LONG>(lEntries, 0, MAX_CONTACTS);
    if (lCount == 0 || lpSource == nullptr || lpEntries == nullptr)
        return false;
    std::memcpy(lpEntries, lpSource, lCount * sizeof(RecipientEntryDef));
    // Each list on its own: an entry without a text of one kind is missing from that list only.
    buildList(&RecipientEntryDef::lpszAddress, &lpszAddresses, &lAddressesLength);
    buildList(&RecipientEntryDef::lpszAddrType, &lpszAddrTypes, &lAddrTypesLength);
    buildList(&RecipientEntryDef::lpszName, &lpszNames, &lNamesLength);
    return true;
}

void CContactList::buildList(TextField pText, LPSTR* lppList, LONG* lpLength) {
    ULONG cb = 1;
    for (LONG i = 0; i < lCount; ++i) {
        const ULONG cch = textLength(lpEntries[i].*pText);
        if (cch > 0)
            cb += cch + 1;
    }
    if (cb == 1)
        return;
    VLThrowIfFailed(MAPIAllocateBuffer(cb, reinterpret_cast<LPVOID*>(lppList)));
    std::memset(*lppList, 0, cb);
    LPSTR p = *lppList;
    for (LONG i = 0; i < lCount; ++i) {
        const ULONG cch = textLength(lpEntries[i].*pText);
        if (cch == 0)
            continue;
        std::memcpy(p, lpEntries[i].*pText, cch);
        p += cch + 1;
    }
    *lpLength = static_cast<LONG>(cb);
}

bool CContactList::getNames(LPSTR* lppList, LONG* lpLength) {
    return getList(lpszNames, lNamesLength, lppList, lpLength);
}

bool CContactList::getAddresses(LPSTR* lppList, LONG* lpLength) {
    return getList(lpszAddresses, lAddressesLength, lppList, lpLength);
}

bool CContactList::getAddressTypes(LPSTR* lppList, LONG* lpLength) {
    return getList(lpszAddrTypes, lAddrTypesLength, lppList, lpLength);
}

// ---- Writing side ----

bool CContactList::setNames(LPCSTR lpszText) {
    return setPieces(lpszText, &RecipientEntryDef::lpszName, &lpszNames);
}

bool CContactList::setAddresses(LPCSTR lpszText) {
    return setPieces(lpszText, &RecipientEntryDef::lpszAddress, &lpszAddresses);
}

bool CContactList::setAddressTypes(LPCSTR lpszText) {
    return setPieces(lpszText, &RecipientEntryDef::lpszAddrType, &lpszAddrTypes);
}

bool CContactList::setPieces(LPCSTR lpszText, TextField pText, LPSTR* lppCopy) {
    if (lpszText == nullptr || lpEntries == nullptr)
        return false;
    freeBuffer(*lppCopy);
    const ULONG cb = textLength(lpszText) + 1;
    VLThrowIfFailed(MAPIAllocateBuffer(cb, reinterpret_cast<LPVOID*>(lppCopy)));
    std::memcpy(*lppCopy, lpszText, cb);
    // A second text of the same kind replaces the first one's pieces.
    for (LONG i = 0; i < lCount; ++i)
        lpEntries[i].*pText = nullptr;

    // A piece runs up to its semicolon, which it does not keep; blanks after a semicolon are passed
    // over. The walk goes by characters, so the second byte of a double-byte one is no separator.
    LONG cPieces = 0;
    LPCSTR p = *lppCopy;
    while (*p != '\0' && cPieces < MAX_CONTACTS) {
        LPCSTR lpEnd = p;
        while (*lpEnd != '\0' && *lpEnd != ';')
            lpEnd = CharNextA(lpEnd);
        RecipientEntryDef& entry = lpEntries[cPieces];
        if (cPieces++ >= lCount)
            entry = RecipientEntryDef{}; // a new entry: nothing of the other kinds yet
        entry.*pText = copyPiece(p, static_cast<ULONG>(lpEnd - p));
        if (*lpEnd == '\0')
            break;
        p = lpEnd + 1;
        while (*p == ' ')
            ++p;
    }
    lCount = std::max(lCount, cPieces);
    return true;
}

LPSTR CContactList::copyPiece(LPCSTR lpszStart, ULONG cch) {
    LPSTR lpszPiece = nullptr;
    VLThrowIfFailed(MAPIAllocateMore(cch + 1, lpEntries, reinterpret_cast<LPVOID*>(&lpszPiece)));
    std::memcpy(lpszPiece, lpszStart, cch);
    lpszPiece[cch] = '\0';
    return lpszPiece;
}

bool CContactList::getCount(LONG* lpCount) {
    *lpCount = lCount;
    return true;
}

bool CContactList::getEntry(LONG lEntryNo, RecipientEntryDef* lpEntry) {
    if (lpEntries == nullptr || lEntryNo < 1 || lEntryNo > lCount)
        return false;
    RecipientEntryDef& entry = lpEntries[lEntryNo - 1];
    if (entry.lpEntryID == nullptr && lpAddrBook != nullptr)
        makeOneOff(entry);
    *lpEntry = entry;
    return true;
}

// An identifier the address book can't make is no error: the entry goes on without one.
void CContactList::makeOneOff(RecipientEntryDef& entry) {
    ULONG cbOneOff = 0;
    LPENTRYID lpOneOff = nullptr;
    if (FAILED(lpAddrBook->CreateOneOff(entry.lpszName, entry.lpszAddrType, entry.lpszAddress, 0, &cbOneOff,
                                        &lpOneOff)))
        return;
    if (lpOneOff == nullptr || cbOneOff == 0) {
        freeBuffer(lpOneOff);
        return;
    }
    LPVOID lpCopy = nullptr;
    const HRESULT hr = MAPIAllocateMore(cbOneOff, lpEntries, &lpCopy);
    if (FAILED(hr)) {
        // The address book's identifier is ours to free, also when the copy fails.
        freeBuffer(lpOneOff);
        VLThrowKQError(hr);
    }
    std::memcpy(lpCopy, lpOneOff, cbOneOff);
    freeBuffer(lpOneOff);
    entry.cbEntryID = cbOneOff;
    entry.lpEntryID = static_cast<LPENTRYID>(lpCopy);
}
