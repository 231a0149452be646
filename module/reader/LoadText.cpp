#include "LoadText.h"

#include "KQJRNLModule.h"

int loadText(LPSTR lpszBuffer, UINT nID) {
    const int cch = LoadStringA(getModuleInstance(), nID, lpszBuffer, LOAD_TEXT_LIMIT);
    if (cch <= 0)
        lpszBuffer[0] = '\0';
    return cch > 0 ? cch : 0;
}
