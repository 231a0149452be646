// Handle memory and assertion boxes.
//
// A handle-memory block is a movable global memory block whose first 4 bytes hold the size of its
// data (signed 32-bit, little-endian); the data follow. "The address of a block" is the address of
// its data, 4 bytes past the locked memory. Every operation clears the system error on success only;
// after a failure GetLastError() still holds the system's reason.
#pragma once

#include <winapi.h>

// The largest data size of a block.
constexpr LONG VLMAXBLOCK = 0x7FFFFFFF;

// A new block of lSize data bytes (not cleared), or null.
HGLOBAL VLMemAlloc(LONG lSize);
// Locks the block (locks nest) and answers the address of its data, or null.
LPVOID VLMemLock(HGLOBAL h);
// The answer of GlobalUnlock.
BOOL VLMemUnlock(HGLOBAL h);
void VLMemFree(HGLOBAL h);
// The data size from the block's header, or 0 when the block can't be locked or is too short to hold a
// header.
LONG VLMemGetSize(HGLOBAL h);
// Appends l bytes from d to the block's data. Answers the handle of the grown block, which replaces
// h, or null when nothing was appended; the block behind h then keeps its size and data. A header
// that disagrees with the block (negative, or more than the block holds past it) is refused.
HGLOBAL VLMemAppend(LPCVOID d, HGLOBAL h, LONG l);

// The assertion box: "Expression < lpszExpr > is FALSE" with the source name and line, under an
// optional message (cut to 255 characters). Abort ends the process with exit code 3, Retry breaks
// into the debugger, Ignore returns.
void VLAssertFailed(LPCSTR lpszExpr, LPCSTR lpszMsg, LPCSTR lpszFile, short nLine);
// The same box for a named error value.
void VLAssertErrorCode(LPCSTR lpszName, LONG lValue, LPCSTR lpszFile, short nLine);

// VL_ASSERT_AT(file, expr): evaluates expr once; when it is false, shows the assertion box with the
// expression's text as written (NULL stays NULL), the given source name and the line. Its value is the
// truth of expr, so a caller can go on as its failure path says:
//     if (!VL_ASSERT_AT(szSource, p != NULL)) return NULL;
#define VL_ASSERT_AT(file, expr) VL_ASSERT_TEXT_AT(file, #expr, expr)

// VL_ASSERT(expr) with the source name of the translation unit, which defines VL_SOURCE_FILE before
// including this header, e.g. #define VL_SOURCE_FILE "LIB\\VLUTIL\\vlmemw32".
#define VL_ASSERT(expr) VL_ASSERT_TEXT_AT(VL_SOURCE_FILE, #expr, expr)

#define VL_ASSERT_TEXT_AT(file, text, expr)                                                                  \
    ((expr) ? true : (VLAssertFailed((text), nullptr, (file), __LINE__), false))
