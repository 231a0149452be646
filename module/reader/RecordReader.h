// The record reader: the host's record request turned into a move of the record cursor, and the journal
// item found there handed to the host field by field, in a fixed order.
#pragma once

#include <winapi.h>

#include "abi/FieldRecords.h"
#include "abi/RecordRequestDef.h"

class CJournalFolder;
class CJournalItem;

// 0 when a record was delivered, else the cursor's answer (KRM_NO_RECORD) with the percent field at 100.
// Whatever ends the read, a CKQError included, the item is reset and the message released first.
SHORT readRecord(RecordRequestDef* lpRequest, CJournalItem* lpItem, const FieldInfoDef* aFieldMap,
                 CJournalFolder* lpFolder);
// Every field reader of the attached item, in the order of delivery; answers 0. Raises CKQError.
SHORT readFields(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* aFieldMap);
