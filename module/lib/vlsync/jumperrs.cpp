// The error layer.
#define VL_SOURCE_FILE "LIB\\VLSYNC\\jumperrs"

#include "jumperrs.h"

#include "vlmemw32.h"

namespace {

const char szHostLibrary[] = "CONVHOST.DLL";
const char szHandlerExport[] = "ERRORHANDLERCH";

// The calling convention has to match the export's: on a 32-bit target a WINAPI function removes
// its own argument from the stack.
typedef void(WINAPI* ERRORHANDLERPROC)(void* lpErrRecord);

} // namespace

// The result code is the constructor's default, KRM_ERR_MAPI; a failure that needs another code
// has to construct CKQError with it.
void VLThrowKQError(HRESULT hr) {
    throw CKQError(hr);
}

void VLReportError(short nCode, LONG lSysErr, LPCSTR lpszFile, short nLine) {
    VLPostError(ERR_CATEGORY_SYSTEM_VALUE, nCode, lSysErr, 0, 0, 0, lpszFile, nLine);
}

void VLPostError(short nCategory, short nCode, LONG lSysErr, LONG lExtra1, LONG lExtra2, LONG lExtra3,
                 LPCSTR lpszFile, short nLine) {
    if (nCode == 0)
        return;

    // Lives on this stack frame and holds lpszFile as a bare pointer, so the record is valid only
    // until the handler returns.
    ErrRecordDef err{};
    err.lRecordKind = 1;
    err.nCode = nCode;
    err.lLayout = nCategory == ERR_CATEGORY_EXTRAS ? 1 : 2;
    err.nCategory = nCategory;
    err.lpszFile = lpszFile;
    err.nLine = nLine;
    // Read before delivery, because loading the library and looking up the export can both change
    // the last error.
    err.lSysErr = lSysErr == ERR_SYSERR_FROM_LAST_ERROR ? static_cast<LONG>(GetLastError()) : lSysErr;
    err.lExtra1 = lExtra1;
    err.lExtra2 = lExtra2;
    err.lExtra3 = lExtra3;
    VLCallErrorHandler(&err);
}

void VLCallErrorHandler(ErrRecordDef* lpErrRecord) {
    // The host has loaded this library already; this only adds a reference, which is never dropped.
    HMODULE hHost = LoadLibraryA(szHostLibrary);
    if (hHost == NULL) {
        // Abort in this box ends the process; after Ignore the report is dropped and the caller
        // carries on.
        VLAssertFailed("0", "Can not file ConvHost Error Control entry point (from JumpErrs)", VL_SOURCE_FILE,
                       __LINE__);
        return;
    }
    // Through the generic function type, which converts to any other without a cast warning.
    auto lpfnHandler = reinterpret_cast<ERRORHANDLERPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(hHost, szHandlerExport)));
    if (lpfnHandler == NULL)
        return;
    lpfnHandler(lpErrRecord);
}

short VLLastErrorCode() {
    DWORD dwErr = GetLastError();
    short nCode = VLMapSystemError(dwErr);
    // Restored so that a report sent next with ERR_SYSERR_FROM_LAST_ERROR still names the error
    // that was mapped here.
    SetLastError(dwErr);
    return nCode;
}

short VLMapSystemError(DWORD ulSysErr) {
    switch (ulSysErr) {
    case ERROR_SUCCESS:
        return KRM_OK;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return KRM_ERR_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
        return KRM_ERR_ACCESS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return KRM_ERR_NO_MEMORY;
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
        return KRM_ERR_LOCKED;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_OPEN_FAILED:
        return KRM_ERR_IO;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return KRM_ERR_DISK_FULL;
    case ERROR_INVALID_PARAMETER:
        return KRM_ERR_PARAMETER;
    default:
        // The low half is read as signed: 1460 stays 1460, while 40000 becomes -25536. A number
        // whose low half is 0 comes out as 0, for which VLPostError sends nothing.
        return static_cast<short>(ulSysErr & 0xFFFF);
    }
}
