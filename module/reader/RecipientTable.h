// The recipient table of the message attached to a journal item: opened per record, closed by reset.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

struct RecipientEntryDef;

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

    // Reading and adding recipients (the contact reader and writer).
    bool readRecipients(RecipientEntryDef* lpEntries, LONG* lpCount, ULONG ulRecipType);
    bool addRecipient(const RecipientEntryDef* lpEntry, ULONG ulRecipType);

    LPMAPITABLE getTable() const { return lpTable; }

private:
    LPMESSAGE lpMessage;
    LPSRowSet lpRows;
    LPMAPITABLE lpTable;
};
