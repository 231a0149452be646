// The journal folder: the store, folder, Deleted Items folder and contents table behind one open file,
// and the record cursor over the contents table.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "MsgService.h"
#include "abi/ResultCodes.h"

// Navigation codes of moveTo; 0 or more is a row index. moveTo answers KRM_NO_RECORD (501) when no row
// is at the requested place.
enum : LONG {
    NAV_PREVIOUS = -3,
    NAV_NEXT = -2,
    NAV_LAST = -1,
};

// The most items one duplicate search finds.
constexpr ULONG MAX_MATCHES = 255;

// The items a duplicate search found: an entry list whose identifiers point into the rows that own them.
// The identifier array and the row set are MAPI buffers with room for MAX_MATCHES, freed with the list.
class CMatchList {
public:
    CMatchList() = default;
    ~CMatchList();
    CMatchList(const CMatchList&) = delete;
    CMatchList& operator=(const CMatchList&) = delete;

    // Takes the room of the identifiers or of the rows; raises CKQError.
    void allocateEntries();
    void allocateRows();
    // Takes over the one row of lpFound when its first column is an entry identifier; false otherwise.
    bool append(LPSRowSet lpFound);
    ULONG count() const { return entryList.cValues; }
    LPENTRYLIST entries() { return &entryList; }
    LPSRowSet rows() const { return lpRows; }

private:
    ENTRYLIST entryList{0, nullptr};
    LPSRowSet lpRows = nullptr;
};

class CJournalFolder {
public:
    CJournalFolder();
    ~CJournalFolder();
    CJournalFolder(const CJournalFolder&) = delete;
    CJournalFolder& operator=(const CJournalFolder&) = delete;

    // Making the object; both raise CKQError and leave whatever they obtained for the destructor.
    void makeByPath(LPMAPISESSION lpSession, LPCSTR lpszPath);
    void makeByEntryID(LPMAPISESSION lpSession, const SBinary* lpEntryID, LPMSGSERVICE lpService);

    bool isOpen() const { return lpMAPIFolder != nullptr && lpContents != nullptr; }
    LPMAPIFOLDER getFolder() const { return lpMAPIFolder; }
    SHORT getFolderProps(LPSPropTagArray lpTags, ULONG* lpcValues, LPSPropValue* lppValues);
    void openByPath(LPMAPISESSION lpSession, LPCSTR lpszPath);
    // Opens the Deleted Items folder unless it is held already; raises CKQError.
    void openDeletedItems();
    bool close();

    // Contents table and cursor.
    SHORT openContents();
    static HRESULT restrictByClass(LPCSTR lpszContainerClass, LPMAPITABLE lpTable);
    SHORT moveTo(LONG lCode, LPMESSAGE* lppMessage, SHORT* lpnPercent);

    // Creating and finding items. createMessage answers 0, or -1 when the creation reported a problem
    // and still gave a message; it raises CKQError when no message came.
    SHORT createMessage(LPMESSAGE* lppMessage, LPCSTR lpszClass);
    // Up to MAX_MATCHES items whose key properties equal lpKeys, in table order; true when one was found.
    bool findMatching(const SPropValue* lpKeys, LONG lKeyCount, CMatchList& matches);
    // Moves the listed items to Deleted Items, or deletes them where the folder has none; raises CKQError.
    bool deleteMessages(LPENTRYLIST lpEntries);
    // Takes a message saved a moment ago out of the folder again, as far as the store lets it.
    void removeSaved(LPMESSAGE lpMessage);

    // Read-only views for callers and tests.
    LONG getCurrent() const { return lCurrent; }
    LONG getRowCount() const { return lRowCount; }
    LONG getSavedValue() const { return lSavedValue; }
    LPMDB getStore() const { return lpMDB; }
    LPMAPIFOLDER getDeletedItems() const { return lpDeletedItems; }
    LPMAPITABLE getContents() const { return lpContents; }
    LPMSGSERVICE getService() const { return lpService; }

private:
    void openDeletedItemsByService();
    void openDeletedItemsByStore();
    void finishOpening();
    void readSavedValue();
    void writeSavedValue();
    void releaseAll();

    LPMDB lpMDB;
    LPMAPIFOLDER lpMAPIFolder;
    LPMAPIFOLDER lpDeletedItems;
    LPMAPITABLE lpContents;
    LONG lCurrent;
    LONG lRowCount;
    char szMessageClass[256];
    LPMSGSERVICE lpService;
    LONG lSavedValue; // PR_ORDINAL_MOST, read when the folder opens and written back when it closes
};

// Opens the journal folder named by lpszName: a store path without a message service, the folder's
// entry identifier in hexadecimal with one. False when the name is no valid identifier (no object);
// otherwise true with the new open folder, or null when no memory was left for it. MAPI failures raise
// CKQError and make no object.
bool openJournalFolder(LPMAPISESSION lpSession, LPCSTR lpszName, LPMSGSERVICE lpService,
                       CJournalFolder** lppFolder);
