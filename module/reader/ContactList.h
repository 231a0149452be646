// Up to 256 journal contacts for one record, and their conversion to and from the host's three contact
// fields: packed lists of names, addresses and address types when reading, semicolon-separated texts
// when writing.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "RecipientEntry.h"

class CContactList {
public:
    CContactList();
    ~CContactList();
    CContactList(const CContactList&) = delete;
    CContactList& operator=(const CContactList&) = delete;

    // Takes the entry storage; raises CKQError. The address book (or null) makes the one-off
    // entry identifiers of getEntry; it is borrowed.
    void init(LPADRBOOK lpAB);
    // Frees the lists, the texts' copies and the entries with everything that hangs on them.
    bool clear();

    // Reading side: copies the entries and builds the three packed lists, each of the entries that have
    // a non-empty text of its kind. False when there are no entries; raises CKQError.
    bool setEntries(const RecipientEntryDef* lpSource, LONG lEntries);
    // A packed list and its length, closing zero included; false when no entry had a text for it (and
    // on the writing side, whose copies of the host's texts are no lists).
    bool getNames(LPSTR* lppList, LONG* lpLength);
    bool getAddresses(LPSTR* lppList, LONG* lpLength);
    bool getAddressTypes(LPSTR* lppList, LONG* lpLength);

    // Writing side: the host's text, up to its first zero byte, split at semicolons into the names,
    // addresses or address types of entries 1, 2, ...; raises CKQError.
    bool setNames(LPCSTR lpszText);
    bool setAddresses(LPCSTR lpszText);
    bool setAddressTypes(LPCSTR lpszText);
    bool getCount(LONG* lpCount);
    // Copies entry lEntryNo (from 1), after giving it a one-off entry identifier if it has none and the
    // list has an address book; the identifier is made once. False, copying nothing, beyond the count.
    bool getEntry(LONG lEntryNo, RecipientEntryDef* lpEntry);

private:
    using TextField = LPSTR RecipientEntryDef::*;
    void buildList(TextField pText, LPSTR* lppList, LONG* lpLength);
    bool setPieces(LPCSTR lpszText, TextField pText, LPSTR* lppCopy);
    LPSTR copyPiece(LPCSTR lpszStart, ULONG cch);
    void makeOneOff(RecipientEntryDef& entry);
    void freeLists();

    LPSTR lpszNames;
    LONG lNamesLength;
    LPSTR lpszAddresses;
    LONG lAddressesLength;
    LPSTR lpszAddrTypes;
    LONG lAddrTypesLength;
    LONG lCount;
    RecipientEntryDef* lpEntries;
    LPADRBOOK lpAddrBook;
};
