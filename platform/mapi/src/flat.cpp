// The flat functions besides memory: initialisation, logon, row sets and hexadecimal text.
#include <cstring>

#include "alloc.h"
#include "calls.h"
#include "objects.h"
#include "restriction.h"
#include "settings.h"

using namespace kqmapi::detail;

namespace kqmapi::detail {

void freeRows(LPSRowSet rows) {
    if (!rows)
        return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        freeBuffer(rows->aRow[i].lpProps);
    freeBuffer(rows);
}

} // namespace kqmapi::detail

// Every flat function that answers a result code ends in a catch-all, so that no exception unwinds into
// a caller; the others cannot throw.
STDAPI MAPIInitialize(LPVOID lpMapiInit) try {
    KQ_FLAT_CALL("MAPIInitialize");
    if (lpMapiInit && static_cast<LPMAPIINIT_0>(lpMapiInit)->ulVersion != MAPI_INIT_VERSION)
        return MAPI_E_VERSION;
    ++profile().initCount;
    return kqCall.done(S_OK);
}
KQ_GUARD

STDAPI_(void) MAPIUninitialize(void) {
    KQ_RECORD_FLAT_CALL("MAPIUninitialize");
    if (profile().initCount > 0)
        --profile().initCount;
}

// There is one profile, named after its default store: no name (or an empty one) or that name logs on to
// it, any other name is an unknown profile.
STDAPI MAPILogonEx(ULONG_PTR, LPSTR lpszProfileName, LPSTR, ULONG, LPMAPISESSION* lppSession) try {
    if (lppSession)
        *lppSession = nullptr;
    KQ_FLAT_CALL("MAPILogonEx");
    if (!lppSession)
        return MAPI_E_INVALID_PARAMETER;
    if (profile().initCount == 0)
        return MAPI_E_NOT_INITIALIZED;
    if (lpszProfileName && *lpszProfileName && compareText(lpszProfileName, effectiveDefaultStoreName()) != 0)
        return MAPI_E_LOGON_FAILED;
    ensureDefaultStore();
    *lppSession = newSessionObject(profile().stores);
    return kqCall.done(S_OK);
}
KQ_GUARD

STDAPI_(void) FreeProws(LPSRowSet lpRows) {
    KQ_RECORD_FLAT_CALL("FreeProws");
    freeRows(lpRows);
}

STDAPI_(void) FreePadrlist(LPADRLIST lpAdrlist) {
    KQ_RECORD_FLAT_CALL("FreePadrlist");
    if (!lpAdrlist)
        return;
    for (ULONG i = 0; i < lpAdrlist->cEntries; ++i)
        freeBuffer(lpAdrlist->aEntries[i].rgPropVals);
    freeBuffer(lpAdrlist);
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Checks the whole text before writing, so a refused text leaves the output untouched.
STDAPI_(BOOL) FBinFromHex(LPSTR lpsz, LPBYTE lpb) {
    KQ_RECORD_FLAT_CALL("FBinFromHex");
    if (kqCall.failed() || !lpsz || !lpb)
        return FALSE;
    std::size_t length = std::strlen(lpsz);
    if (length % 2 != 0)
        return FALSE;
    for (std::size_t i = 0; i < length; ++i)
        if (hexValue(lpsz[i]) < 0)
            return FALSE;
    for (std::size_t i = 0; i < length; i += 2)
        lpb[i / 2] = static_cast<BYTE>(hexValue(lpsz[i]) * 16 + hexValue(lpsz[i + 1]));
    return TRUE;
}

STDAPI_(void) HexFromBin(LPBYTE lpb, int cb, LPSTR lpsz) {
    KQ_RECORD_FLAT_CALL("HexFromBin");
    if (!lpsz)
        return;
    static const char kDigits[] = "0123456789ABCDEF";
    int i = 0;
    for (; lpb && i < cb; ++i) {
        lpsz[2 * i] = kDigits[lpb[i] >> 4];
        lpsz[2 * i + 1] = kDigits[lpb[i] & 0xF];
    }
    lpsz[2 * i] = '\0';
}
