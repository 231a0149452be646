// The host's instance record, option block, data-source description and format record.
// Little-endian with 32-bit addresses; the offsets are the host's and fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/KrmCall.h"

struct IMAPISession;

// The host's instance record, first argument of every entry point. The module reads only the handle
// of the option block.
struct samINSTDef {
    std::uint8_t abHost[12]; // the host's own
    void* hOptions;          // handle-memory block holding the OptionBlockDef
};

// The data of the option block. The host allocates and frees it; the module locks it for the life of
// an instance.
struct OptionBlockDef {
    std::int16_t nInitArg1; // third argument of initializeKRM
    std::int16_t nInitArg2; // fourth argument of initializeKRM
    std::int16_t nDupMode;  // duplicate setting of the record writer, stored by putMapInfoKRM
    std::int16_t nPad6;
    void* lpService; // the host's message service, or null: the module talks to MAPI alone
};

// The host's description of the data source.
struct FileSpecDef {
    std::uint8_t abHost[32];
    IMAPISession* lpSession; // a session the host logged on, or null: the module logs on itself
    std::uint32_t ulHost36;
    const char* lpszFileName; // names the journal folder
};

// Duplicate settings of the record writer; any value but these two adds without searching.
constexpr std::int16_t DUP_ADD = 0;
constexpr std::int16_t DUP_REPLACE = 1; // equal items go to Deleted Items, the new one is saved
constexpr std::int16_t DUP_SKIP = 3;    // the new item is saved only when no equal item exists

// Four characters as the host's 32-bit codes: first character in the most significant byte.
constexpr std::uint32_t krmFourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

constexpr std::uint32_t FORMAT_CREATOR = krmFourCC("VRLN");
constexpr std::uint32_t FORMAT_TYPE = krmFourCC("Vas ");
static_assert(FORMAT_CREATOR == 0x56524C4E && FORMAT_TYPE == 0x56617320);

// One entry of the host's format list.
struct FormatRecordDef {
    std::uint32_t ulCreator;   // FORMAT_CREATOR
    std::uint32_t aulType[3];  // FORMAT_TYPE, three times
    std::int32_t lHostValue16; // 16
    std::int32_t lHostValue35; // 35
    std::uint8_t abZero[96];
    char szFormatName[64]; // zero-terminated, the rest zero
};

constexpr std::int32_t FORMAT_RECORD_SIZE = 184;

static_assert(sizeof(samINSTDef) == 16);
static_assert(offsetof(samINSTDef, hOptions) == 12);

static_assert(sizeof(OptionBlockDef) == 12);
static_assert(offsetof(OptionBlockDef, nInitArg1) == 0);
static_assert(offsetof(OptionBlockDef, nInitArg2) == 2);
static_assert(offsetof(OptionBlockDef, nDupMode) == 4);
static_assert(offsetof(OptionBlockDef, lpService) == 8);

static_assert(sizeof(FileSpecDef) == 44);
static_assert(offsetof(FileSpecDef, lpSession) == 32);
static_assert(offsetof(FileSpecDef, lpszFileName) == 40);

static_assert(sizeof(FormatRecordDef) == FORMAT_RECORD_SIZE);
static_assert(offsetof(FormatRecordDef, ulCreator) == 0);
static_assert(offsetof(FormatRecordDef, aulType) == 4);
static_assert(offsetof(FormatRecordDef, lHostValue16) == 16);
static_assert(offsetof(FormatRecordDef, lHostValue35) == 20);
static_assert(offsetof(FormatRecordDef, abZero) == 24);
static_assert(offsetof(FormatRecordDef, szFormatName) == 120);
