// Result codes in the host's numbering: every entry point answers one of these as a signed 16-bit value.
#pragma once

#include <cstdint>

// Success.
constexpr std::int16_t KRM_OK = 0;
// A MAPI call failed; the code of every CKQError the module raises.
constexpr std::int16_t KRM_ERR_MAPI = 350;
// The constant answer of recognizeFileKRM: the module never claims a file by its contents.
constexpr std::int16_t KRM_NOT_RECOGNIZED = 402;
// The format description string can't be loaded.
constexpr std::int16_t KRM_ERR_NO_DESCRIPTION = 423;
// No record at the requested position.
constexpr std::int16_t KRM_NO_RECORD = 501;
// The host's field callback has no value for the field asked for.
constexpr std::int16_t KRM_NO_FIELD_VALUE = 502;

// The system errors the host knows by its own numbers (VLMapSystemError). The host may show them
// unsigned: -43 is 65493.
constexpr std::int16_t KRM_ERR_NOT_FOUND = -43;  // file or path not found; also: the folder is not open
constexpr std::int16_t KRM_ERR_DISK_FULL = -34;  // disk full
constexpr std::int16_t KRM_ERR_IO = -36;         // read or write fault, open failed
constexpr std::int16_t KRM_ERR_LOCKED = -45;     // write protected, sharing or lock violation
constexpr std::int16_t KRM_ERR_PARAMETER = -50;  // invalid parameter
constexpr std::int16_t KRM_ERR_ACCESS = -54;     // access denied
constexpr std::int16_t KRM_ERR_NO_MEMORY = -108; // not enough memory

// The folder is not open: openFileKRM found no folder to open.
constexpr std::int16_t KRM_ERR_NOT_OPEN = KRM_ERR_NOT_FOUND;
