// The field descriptor, the field value record and the host's map-information record.
// Little-endian with 32-bit addresses; the offsets are the host's and fixed. Members named by their
// offset carry values whose meaning is the host's: the module only sets them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/KrmCall.h"

// Kinds of value a field carries, and what a FieldValueDef of that kind points to.
enum : std::int16_t {
    KIND_TEXT = 1,        // zero-terminated text; length counts the zero
    KIND_DATE = 2,        // DateValueDef, 6 bytes
    KIND_TIME = 3,        // TimeValueDef, 6 bytes
    KIND_LONG = 5,        // signed 32-bit number
    KIND_FLAG = 8,        // one byte, 1 yes, 0 no
    KIND_PACKED_LIST = 15 // texts each ending in a zero byte, closed by one more zero byte
};

constexpr int FIELD_COUNT = 16;
constexpr int FIELD_NAME_SIZE = 128;

// One field descriptor.
struct FieldInfoDef {
    std::int16_t nFieldNo; // 1 to 16, position in the map plus one
    std::int16_t nAttr2;   // 0
    std::int16_t nFieldID; // 5001 to 5019
    std::int16_t nDataKind;
    std::int16_t nAttr8;  // 0
    std::int16_t nAttr10; // -4
    std::int16_t nAttr12; // -4
    std::int16_t nPad14;
    std::int32_t lAttr16; // 1024 for "Body", else 0
    std::int16_t nAttr20; // 0
    std::int16_t nAttr22; // 0
    std::int16_t nAttr24; // 1
    std::int16_t nAttr26; // 1 for "Start Date" and "Journal Type", else 0
    std::int16_t nAttr28; // 1
    std::int16_t nAttr30; // 0
    std::int16_t nAttr32; // 1 for "Body", else 0
    std::int16_t anPad34[3];
    std::int16_t nAttr40; // 0
    std::int16_t nPad42;
    char szName[FIELD_NAME_SIZE];
};

// The bytes of a descriptor that a field value repeats.
constexpr std::size_t FIELD_HEAD_SIZE = 12;

// One field value. A value the module fills is valid only during the host's callback.
struct FieldValueDef {
    std::uint8_t abHead[FIELD_HEAD_SIZE]; // bytes 0 to 11 of the field's descriptor
    std::int16_t nAttr12;                 // 1
    std::int16_t nAttr14;                 // 0
    std::int32_t lLength;                 // length of the value in bytes
    std::uint8_t abZero20[12];
    const void* lpValue;
    std::uint32_t ulZero36;
};

// The host's map-information record, as far as the module touches it.
struct MapInfoDef {
    std::int16_t nHost0;
    std::int16_t nAttr2;  // 0
    std::int16_t nAttr4;  // 0
    std::int16_t nAttr6;  // 255
    std::int16_t nAttr8;  // 0
    std::int16_t nAttr10; // 0
    std::int16_t nHost12;
    std::int16_t nAttr14; // 7
    std::int16_t nAttr16; // 1
    std::int16_t anHost18[6];
    std::int16_t nDupMode; // the duplicate setting, read by putMapInfoKRM
};

// The host's callbacks. Results are ignored except getField's: KRM_NO_FIELD_VALUE (502) when the
// record has no value for the field; otherwise *lppValue names the host's FieldValueDef.
typedef std::int32_t(KRM_CALL* LPMAPCALLBACK)(const FieldInfoDef* lpInfo);
typedef std::int16_t(KRM_CALL* LPPUTFIELD)(const FieldValueDef* lpValue);
typedef std::int16_t(KRM_CALL* LPGETFIELD)(const FieldValueDef** lppValue, std::int16_t nFieldNo,
                                           std::int32_t lZero1, std::int32_t lZero2);

static_assert(sizeof(FieldInfoDef) == 172);
static_assert(offsetof(FieldInfoDef, nFieldNo) == 0);
static_assert(offsetof(FieldInfoDef, nAttr2) == 2);
static_assert(offsetof(FieldInfoDef, nFieldID) == 4);
static_assert(offsetof(FieldInfoDef, nDataKind) == 6);
static_assert(offsetof(FieldInfoDef, nAttr8) == 8);
static_assert(offsetof(FieldInfoDef, nAttr10) == 10);
static_assert(offsetof(FieldInfoDef, nAttr12) == 12);
static_assert(offsetof(FieldInfoDef, lAttr16) == 16);
static_assert(offsetof(FieldInfoDef, nAttr20) == 20);
static_assert(offsetof(FieldInfoDef, nAttr22) == 22);
static_assert(offsetof(FieldInfoDef, nAttr24) == 24);
static_assert(offsetof(FieldInfoDef, nAttr26) == 26);
static_assert(offsetof(FieldInfoDef, nAttr28) == 28);
static_assert(offsetof(FieldInfoDef, nAttr30) == 30);
static_assert(offsetof(FieldInfoDef, nAttr32) == 32);
static_assert(offsetof(FieldInfoDef, nAttr40) == 40);
static_assert(offsetof(FieldInfoDef, szName) == 44);

static_assert(sizeof(FieldValueDef) == 40);
static_assert(offsetof(FieldValueDef, abHead) == 0);
static_assert(offsetof(FieldValueDef, nAttr12) == 12);
static_assert(offsetof(FieldValueDef, nAttr14) == 14);
static_assert(offsetof(FieldValueDef, lLength) == 16);
static_assert(offsetof(FieldValueDef, abZero20) == 20);
static_assert(offsetof(FieldValueDef, lpValue) == 32);
static_assert(offsetof(FieldValueDef, ulZero36) == 36);

static_assert(sizeof(MapInfoDef) == 32);
static_assert(offsetof(MapInfoDef, nAttr2) == 2);
static_assert(offsetof(MapInfoDef, nAttr4) == 4);
static_assert(offsetof(MapInfoDef, nAttr6) == 6);
static_assert(offsetof(MapInfoDef, nAttr8) == 8);
static_assert(offsetof(MapInfoDef, nAttr10) == 10);
static_assert(offsetof(MapInfoDef, nAttr14) == 14);
static_assert(offsetof(MapInfoDef, nAttr16) == 16);
static_assert(offsetof(MapInfoDef, nDupMode) == 30);
