// Handle memory and assertion boxes.
#define VL_SOURCE_FILE "LIB\\VLUTIL\\vlmemw32"

#include "vlmemw32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr LONG lHeaderSize = sizeof(LONG);
constexpr size_t nMaxMessageChars = 255;
constexpr UINT uBoxStyle = MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_SETFOREGROUND;
constexpr int nAbortExitCode = 3;

const char szTail[] = "\r\rRetry breaks to the Debugger";

// Shows an assertion box and acts on the answer. The system error is kept across the box, so that a
// failure's reason survives the box that reports it.
void showAssertBox(const std::string& strText, LPCSTR lpszCaption) {
    DWORD dwSaved = GetLastError();
    int nAnswer = MessageBoxA(NULL, strText.c_str(), lpszCaption, uBoxStyle);
    if (nAnswer == IDABORT)
        std::_Exit(nAbortExitCode);
    if (nAnswer == IDRETRY)
        DebugBreak();
    SetLastError(dwSaved);
}

std::string textOrEmpty(LPCSTR lpsz) {
    return lpsz ? std::string(lpsz) : std::string();
}

std::string fileAndLine(LPCSTR lpszFile, short nLine) {
    return "\r\rin File:  " + textOrEmpty(lpszFile) + "\r@ Line:  " + std::to_string(nLine) + szTail;
}

void writeHeader(LPVOID p, LONG lSize) {
    std::memcpy(p, &lSize, sizeof lSize);
}

LONG readHeader(LPCVOID p) {
    LONG lSize;
    std::memcpy(&lSize, p, sizeof lSize);
    return lSize;
}

LPBYTE dataOf(LPVOID p) {
    return static_cast<LPBYTE>(p) + lHeaderSize;
}

} // namespace

HGLOBAL VLMemAlloc(LONG lSize) {
    bool bNotNegative = VL_ASSERT(lSize >= 0);
    bool bNotTooLarge = VL_ASSERT(lSize <= VLMAXBLOCK);
    if (!bNotNegative || !bNotTooLarge)
        return NULL;

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(lSize) + lHeaderSize);
    if (h == NULL)
        return NULL;

    LPVOID p = GlobalLock(h);
    if (!VL_ASSERT(p != NULL)) {
        // A block without its header is of no use to anyone: give it back, keep the lock's reason.
        DWORD dwReason = GetLastError();
        GlobalFree(h);
        SetLastError(dwReason);
        return NULL;
    }
    writeHeader(p, lSize);
    GlobalUnlock(h);

    SetLastError(0);
    return h;
}

LPVOID VLMemLock(HGLOBAL h) {
    VL_ASSERT(h != NULL);
    LPVOID p = GlobalLock(h);
    if (!VL_ASSERT(p != NULL))
        return NULL;
    return dataOf(p);
}

BOOL VLMemUnlock(HGLOBAL h) {
    VL_ASSERT(h != NULL);
    return GlobalUnlock(h);
}

void VLMemFree(HGLOBAL h) {
    VL_ASSERT(h != NULL);
    HGLOBAL hFreeSuccess = GlobalFree(h);
    VL_ASSERT(hFreeSuccess == NULL);
}

namespace {

// VLMemGetSize, telling a size of 0 from a block whose header couldn't be read, and answering how many
// data bytes the block has room for. A block too short for its header has none to read.
LONG sizeOfBlock(HGLOBAL h, bool* lpbRead, LONG* lplRoom) {
    *lpbRead = false;
    *lplRoom = 0;
    VL_ASSERT(h != NULL);
    LPVOID pb = GlobalLock(h);
    if (!VL_ASSERT(pb != NULL))
        return 0;
    const SIZE_T cbBlock = GlobalSize(h);
    if (!VL_ASSERT(cbBlock >= sizeof(LONG))) {
        GlobalUnlock(h);
        return 0;
    }
    LONG lSize = readHeader(pb);
    GlobalUnlock(h);
    SetLastError(0);
    *lpbRead = true;
    const SIZE_T cbRoom = cbBlock - lHeaderSize;
    *lplRoom = cbRoom > static_cast<SIZE_T>(VLMAXBLOCK) ? VLMAXBLOCK : static_cast<LONG>(cbRoom);
    return lSize;
}

} // namespace

LONG VLMemGetSize(HGLOBAL h) {
    bool bRead;
    LONG lRoom;
    return sizeOfBlock(h, &bRead, &lRoom);
}

HGLOBAL VLMemAppend(LPCVOID d, HGLOBAL h, LONG l) {
    VL_ASSERT(h != NULL);
    bool bHaveData = VL_ASSERT(d != NULL);
    bool bCountValid = VL_ASSERT(l >= 0);
    // Nothing to read from, or a count that would shrink the block and copy a negative length.
    if ((!bHaveData && l > 0) || !bCountValid)
        return NULL;

    bool bSizeRead;
    LONG lRoom;
    LONG lOldSize = sizeOfBlock(h, &bSizeRead, &lRoom);
    // Grown from a size of 0, a block whose header couldn't be read would keep only the new bytes.
    // A null handle goes on: the reallocation refuses it and says so.
    if (!bSizeRead && h != NULL)
        return NULL;
    // The header is the block owner's word: copied to where it points, a size the block doesn't hold
    // would write outside it (a negative one in front of it, a huge one far past it).
    if (bSizeRead && !VL_ASSERT(lOldSize >= 0 && lOldSize <= lRoom))
        return NULL;
    std::int64_t llNewSize = std::int64_t{lOldSize} + l;
    if (llNewSize < 0 || static_cast<std::uint64_t>(llNewSize) + lHeaderSize >= 0x7FFFFFFFu)
        return NULL;
    LONG lNewSize = static_cast<LONG>(llNewSize);

    HGLOBAL hNew = GlobalReAlloc(h, static_cast<SIZE_T>(lNewSize) + lHeaderSize, 0);
    if (!VL_ASSERT(hNew != NULL))
        return NULL;

    LPVOID pb = GlobalLock(hNew);
    if (!VL_ASSERT(pb != NULL)) {
        // Grown but not written: the header still names the old size, so the block holds exactly
        // the old data and stays usable under its movable handle.
        return NULL;
    }
    writeHeader(pb, lNewSize);
    if (l > 0)
        std::memcpy(dataOf(pb) + lOldSize, d, static_cast<size_t>(l));
    GlobalUnlock(hNew);

    SetLastError(0);
    return hNew;
}

void VLAssertFailed(LPCSTR lpszExpr, LPCSTR lpszMsg, LPCSTR lpszFile, short nLine) {
    std::string strText;
    if (lpszMsg != NULL) {
        size_t nChars = 0;
        while (nChars < nMaxMessageChars && lpszMsg[nChars] != '\0')
            ++nChars;
        strText.assign(lpszMsg, nChars);
        strText += "\r\r";
    }
    strText += "Expression  < " + textOrEmpty(lpszExpr) + " >  is FALSE" + fileAndLine(lpszFile, nLine);
    showAssertBox(strText, "Vorelin VL ASSERT:");
}

void VLAssertErrorCode(LPCSTR lpszName, LONG lValue, LPCSTR lpszFile, short nLine) {
    std::string strText = "Error Code:  " + textOrEmpty(lpszName) + " = " + std::to_string(lValue) +
                          fileAndLine(lpszFile, nLine);
    showAssertBox(strText, "Vorelin VL ASSERT ERROR CODE:");
}
