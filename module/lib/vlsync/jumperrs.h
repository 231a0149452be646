// The error layer: the module's one exception, the report to the host's error handler and the
// mapping of system error numbers to the host's result codes.
#pragma once

#include <type_traits>

#include <winapi.h>

#include "abi/ErrRecordDef.h"
#include "abi/ResultCodes.h"

// The one exception type the module raises. A plain value: copied bitwise, destroyed without work.
// Raised at the failing call, caught only by the entry points, which report it and return nCode.
struct CKQError {
    HRESULT hr;  // the result of the failed call
    short nCode; // the result code for the host

    explicit CKQError(HRESULT hrFailed, short nCodeForHost = KRM_ERR_MAPI)
        : hr(hrFailed), nCode(nCodeForHost) {}
};

static_assert(std::is_trivially_copyable_v<CKQError> && std::is_trivially_destructible_v<CKQError>);

// Raising from an HRESULT. Every MAPI call the module counts as failed goes through one of these:
//   VLThrowIfFailed(lpFolder->GetProps(...));   // a negative result raises CKQError(hr, 350)
//   VLThrowIfNotOk(lpTable->SeekRow(...));      // any result but S_OK raises (warnings included)
//   VLThrowKQError(MAPI_E_NOT_FOUND);           // raise unconditionally
[[noreturn]] void VLThrowKQError(HRESULT hr);

inline void VLThrowIfFailed(HRESULT hr) {
    if (hr < 0)
        VLThrowKQError(hr);
}

inline void VLThrowIfNotOk(HRESULT hr) {
    if (hr != 0)
        VLThrowKQError(hr);
}

// The report every entry point sends for a caught CKQError: category 3 with nCode and lSysErr
// (an lSysErr of exactly 1 reports GetLastError() instead). Nothing is sent when nCode is 0.
// A report is never a failure of its own: whether or not the host got it, the caller goes on.
void VLReportError(short nCode, LONG lSysErr, LPCSTR lpszFile, short nLine);

// Builds an error record of any category on the stack and delivers it; nothing when nCode is 0.
void VLPostError(short nCategory, short nCode, LONG lSysErr, LONG lExtra1, LONG lExtra2, LONG lExtra3,
                 LPCSTR lpszFile, short nLine);

// Delivers a record to ERRORHANDLERCH of CONVHOST.DLL, looked up afresh for every report. When the
// library can't be loaded an assertion box says so; when it lacks the export nothing happens.
void VLCallErrorHandler(ErrRecordDef* lpErrRecord);

// The current system error mapped to the host's numbering, 0 when there is none. GetLastError()
// answers the same value afterwards.
short VLLastErrorCode();

// System error number to host result code; numbers the host doesn't know pass as their low 16 bits.
short VLMapSystemError(DWORD ulSysErr);
