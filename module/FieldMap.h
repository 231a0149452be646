// The field map: the sixteen field descriptors the module offers, and the field value records that
// the reader fills from them.
#pragma once

#include <winapi.h>

#include "abi/FieldRecords.h"

// Builds the sixteen descriptors into aFieldMap (zero-filled by the caller), names from the module's
// string resources; a missing name leaves szName empty.
void buildFieldMap(FieldInfoDef* aFieldMap);
// Loads string resource nID of the module into a descriptor's szName (128 bytes).
void loadFieldName(char* lpszName, UINT nID);
// The defaults of the host's map-information record.
void initMapInfo(MapInfoDef* lpMapInfo);
// Hands each descriptor, in map order, to the host's map callback; nothing when either is null.
void enumFieldMap(const FieldInfoDef* aFieldMap, LPMAPCALLBACK lpfnMapCallback);
// A field value headed by its descriptor, with no length and no value yet.
void initFieldValue(const FieldInfoDef* lpInfo, FieldValueDef* lpValue);

// Field numbers, 1 to 16: a descriptor's position in the map plus one.
enum : short {
    FIELD_BODY = 1,
    FIELD_BILLING = 2,
    FIELD_CATEGORIES = 3,
    FIELD_COMPANIES = 4,
    FIELD_DURATION = 5,
    FIELD_MILEAGE = 6,
    FIELD_PRIVATE = 7,
    FIELD_START_DATE = 8,
    FIELD_START_TIME = 9,
    FIELD_SUBJECT = 10,
    FIELD_JOURNAL_TYPE = 11,
    FIELD_CONTACT_ADDRESS = 12,
    FIELD_CONTACT_ADDRESS_TYPE = 13,
    FIELD_CONTACT_NAME = 14,
    FIELD_SENSITIVITY = 15,
    FIELD_PRIORITY = 16
};
