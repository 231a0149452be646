// One reader per field of a journal item: each asks its getter and, when the item has a value, hands it
// to the host's field callback in a field value filled from the field's descriptor. What the callback
// answers changes nothing.
#pragma once

#include <winapi.h>

#include "abi/FieldRecords.h"

class CJournalItem;

// Fills a field value from the descriptor, with the value and its length, and calls the callback.
void deliverField(LPPUTFIELD lpfnPutField, const FieldInfoDef* lpInfo, const void* lpValue, LONG lLength);

void readSubject(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readBody(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
// The stored UTC start in local time: its date part, and its time part.
void readStartDate(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readStartTime(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readDuration(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readBilling(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readCategories(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readCompanies(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readMileage(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
// One byte: 1 when the sensitivity is private (2), else 0.
void readPrivate(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
// The journal type description.
void readJournalType(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
// Words from the string resources, "Normal" also when the item has no value; always delivered.
void readSensitivity(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
void readPriority(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo);
