// The host's record request, second argument of getRecordKRM; valid for one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/FieldRecords.h"

// Request kinds; any other value asks for the next record.
enum : std::int16_t {
    REQ_FIRST = 1,
    REQ_NEXT = 2,
    REQ_PREVIOUS = 3,
    REQ_LAST = 4,
    REQ_BY_NUMBER = 5 // nRecordNo, counted from 1
};

struct RecordRequestDef {
    LPPUTFIELD lpfnPutField; // receives one field value per call
    std::int16_t nRequest;
    std::int16_t nRecordNo;
    std::int16_t nHost8;
    std::int16_t nPercent; // written by the module: 0 to 100
};

static_assert(sizeof(RecordRequestDef) == 12);
static_assert(offsetof(RecordRequestDef, lpfnPutField) == 0);
static_assert(offsetof(RecordRequestDef, nRequest) == 4);
static_assert(offsetof(RecordRequestDef, nRecordNo) == 6);
static_assert(offsetof(RecordRequestDef, nHost8) == 8);
static_assert(offsetof(RecordRequestDef, nPercent) == 10);
