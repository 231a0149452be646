// The error record the module hands to the host's ERRORHANDLERCH: twelve 32-bit little-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

// Report categories. The module sends only category 3 (code and system value from the caller);
// category 1001 carries three caller's extras and marks its record with 1 at offset 8.
constexpr std::int16_t ERR_CATEGORY_SYSTEM_VALUE = 3;
constexpr std::int16_t ERR_CATEGORY_EXTRAS = 1001;

// lSysErr given as exactly this value means "the system error of the moment" (GetLastError).
constexpr std::int32_t ERR_SYSERR_FROM_LAST_ERROR = 1;

struct ErrRecordDef {
    std::int32_t lRecordKind; // always 1
    std::int32_t nCode;       // the result code, sign-extended from 16 bits
    std::int32_t lLayout;     // 2, or 1 in category 1001
    std::int32_t nCategory;   // sign-extended from 16 bits
    std::int32_t lSysErr;     // the system value of the failure (the HRESULT of a CKQError)
    std::int32_t lReserved1;  // 0
    std::int32_t lExtra1;     // 0 in category 3
    std::int32_t lExtra2;     // 0 in category 3
    std::int32_t lExtra3;     // 0 in category 3
    const char* lpszFile;     // zero-terminated name of the reporting source file
    std::int32_t nLine;       // the reporting source line, sign-extended from 16 bits
    std::int32_t lReserved2;  // 0
};

static_assert(sizeof(void*) == 4, "host records carry 32-bit addresses");
static_assert(sizeof(ErrRecordDef) == 48);
static_assert(offsetof(ErrRecordDef, lRecordKind) == 0);
static_assert(offsetof(ErrRecordDef, nCode) == 4);
static_assert(offsetof(ErrRecordDef, lLayout) == 8);
static_assert(offsetof(ErrRecordDef, nCategory) == 12);
static_assert(offsetof(ErrRecordDef, lSysErr) == 16);
static_assert(offsetof(ErrRecordDef, lReserved1) == 20);
static_assert(offsetof(ErrRecordDef, lExtra1) == 24);
static_assert(offsetof(ErrRecordDef, lExtra2) == 28);
static_assert(offsetof(ErrRecordDef, lExtra3) == 32);
static_assert(offsetof(ErrRecordDef, lpszFile) == 36);
static_assert(offsetof(ErrRecordDef, nLine) == 40);
static_assert(offsetof(ErrRecordDef, lReserved2) == 44);
