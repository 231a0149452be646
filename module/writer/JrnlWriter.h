// The record writer: one record of the host becomes one new journal item in the open journal folder.
#pragma once

#include <winapi.h>
#include <kqmapi.h>

#include "abi/FieldRecords.h"

class CJournalFolder;
class CJournalItem;
class CMatchList;

// The class of every item the writer creates.
constexpr char JRNL_MESSAGE_CLASS[] = "IPM.Activity";

// Writes the record that lpfnGetField answers for as a new item: 0, also when the record is dropped
// (no usable start, or the duplicate setting declines it). Failures raise CKQError; the new message is
// then never saved.
SHORT writeRecord(LPGETFIELD lpfnGetField, CJournalItem* lpItem, CJournalFolder* lpFolder, SHORT nDupMode);
// Asks for every field in the fixed order and stores it in the attached message; false, with nothing
// written, when the record has no usable start.
bool writeFields(LPGETFIELD lpfnGetField, CJournalItem* lpItem);

// The field writers, each asking for its own fields.
bool writeTimes(LPGETFIELD lpfnGetField, CJournalItem* lpItem); // start date, start time, duration
void writeBody(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeBilling(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeCategories(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeCompanies(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeContacts(LPGETFIELD lpfnGetField, CJournalItem* lpItem); // name, address, address type
void writeMileage(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writePrivate(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeSensitivity(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writePriority(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeSubject(LPGETFIELD lpfnGetField, CJournalItem* lpItem);
void writeJournalType(LPGETFIELD lpfnGetField, CJournalItem* lpItem);

// The duplicate policy for the item whose keys are lpKeys: true when the item is to be saved. In replace
// mode the equal items found are left in replaced, to be removed once the new item is saved.
bool applyDupMode(CJournalFolder* lpFolder, SHORT nDupMode, const SPropValue* lpKeys, LONG lKeyCount,
                  CMatchList& replaced);
