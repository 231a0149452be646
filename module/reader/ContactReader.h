// The reader of the three contact fields: the item's MAPI_TO recipients as packed lists of addresses,
// address types and names, delivered in that order.
#pragma once

#include <winapi.h>

#include "abi/FieldRecords.h"

class CJournalItem;

// Takes the whole field map; a list that no recipient has a text for is not delivered. Raises CKQError.
void readContacts(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* aFieldMap);
