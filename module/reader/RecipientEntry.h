// One journal contact as the recipient table reads it and the contact list hands it on.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

// The most contacts one record carries, read or written.
constexpr LONG MAX_CONTACTS = 256;

// An entry owns none of its texts: they point into the rows of the recipient table that read them, or
// into the storage of the contact list that split them.
struct RecipientEntryDef {
    LPSTR lpszName;     // PR_DISPLAY_NAME, or null
    LPSTR lpszAddress;  // PR_EMAIL_ADDRESS, or null
    LPSTR lpszAddrType; // PR_ADDRTYPE, or null
    ULONG cbEntryID;
    LPENTRYID lpEntryID; // null when the entry has no identifier
};
