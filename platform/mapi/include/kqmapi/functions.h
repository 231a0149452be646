// MAPI flat functions (stdcall, C names).
#pragma once

#include "kqmapi/interfaces.h"

// Comes before the other MAPI calls; each successful call needs its own MAPIUninitialize.
STDAPI MAPIInitialize(LPVOID lpMapiInit);
STDAPI_(void) MAPIUninitialize(void);
STDAPI MAPILogonEx(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG ulFlags,
                   LPMAPISESSION* lppSession);

STDAPI_(SCODE) MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
// Ties the new block to lpObject, which must come from MAPIAllocateBuffer. Freeing that one frees
// both, so never pass the linked block to MAPIFreeBuffer.
STDAPI_(SCODE) MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
STDAPI_(ULONG) MAPIFreeBuffer(LPVOID lpBuffer);

// Releases each row's property array and then the set; MAPIFreeBuffer on the set alone would leak
// the arrays.
STDAPI_(void) FreeProws(LPSRowSet lpRows);
STDAPI_(void) FreePadrlist(LPADRLIST lpAdrlist);
STDAPI_(BOOL) FBinFromHex(LPSTR lpsz, LPBYTE lpb);
STDAPI_(void) HexFromBin(LPBYTE lpb, int cb, LPSTR lpsz);

// Pointer types for calling these functions by address; keep each in step with its declaration
// above.
typedef HRESULT(STDAPICALLTYPE* LPMAPIINITIALIZE)(LPVOID lpMapiInit);
typedef void(STDAPICALLTYPE* LPMAPIUNINITIALIZE)(void);
typedef HRESULT(STDAPICALLTYPE* LPMAPILOGONEX)(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword,
                                               ULONG ulFlags, LPMAPISESSION* lppSession);
typedef SCODE(STDAPICALLTYPE* LPMAPIALLOCATEBUFFER)(ULONG cbSize, LPVOID* lppBuffer);
typedef SCODE(STDAPICALLTYPE* LPMAPIALLOCATEMORE)(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
typedef ULONG(STDAPICALLTYPE* LPMAPIFREEBUFFER)(LPVOID lpBuffer);
