// The recipient table of the message attached to a journal item: opened per record, closed by reset.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "RecipientEntry.h"

class CRecipientTable {
public:
    CRecipientTable();
    ~CRecipientTable();
    CRecipientTable(const CRecipientTable&) = delete;
    CRecipientTable& operator=(const CRecipientTable&) = delete;

    // Remembers the message and opens its recipient table with the five columns; raises CKQError.
    void open(LPMESSAGE lpMsg);
    // Gives back the table and frees the rows of the last read.
    bool close();

    // Fills up to MAX_CONTACTS entries with the recipients of that type, in table order. Their texts
    // stay valid until the next read or close. Rows that can't be fetched give no entries.
    bool readRecipients(RecipientEntryDef* lpEntries, LONG* lpCount, ULONG ulRecipType);
    // Adds one recipient of that type to the message; false when the message refuses it. Raises
    // CKQError when no memory is left for the address list.
    bool addRecipient(const RecipientEntryDef* lpEntry, ULONG ulRecipType);

    LPMAPITABLE getTable() const { return lpTable; }

private:
    LPMESSAGE lpMessage;
    LPSRowSet lpRows;
    LPMAPITABLE lpTable;
};
