/*
 * Loads string resources and keeps up to 16 of them in a static table, each marked with the module
 * start it was loaded at. After a new start the old marks no longer match, so their slots are
 * filled again.
 */
#include "LoadText.h"

#include "KQJRNLModule.h"

int loadText(LPSTR lpszBuffer, UINT nID) {
    const int cch = LoadStringA(getModuleInstance(), nID, lpszBuffer, LOAD_TEXT_LIMIT);
    if (cch <= 0)
        lpszBuffer[0] = '\0';
    return cch > 0 ? cch : 0;
}

namespace {

struct LoadedTextDef {
    ULONG ulStart; // the module start it was loaded at; 0: none
    UINT nID;
    char szText[LOAD_TEXT_SIZE];
};

constexpr int LOADED_TEXT_COUNT = 16;
LoadedTextDef aLoadedTexts[LOADED_TEXT_COUNT];
char szUncachedText[LOAD_TEXT_SIZE];

} // namespace

LPCSTR loadedText(UINT nID) {
    const ULONG ulStart = getModuleStarts();
    LoadedTextDef* lpFree = nullptr;
    for (LoadedTextDef& entry : aLoadedTexts) {
        if (entry.ulStart == ulStart && entry.nID == nID)
            return entry.szText;
        // Only remembered for now: the wanted word may still sit in a later slot.
        if (lpFree == nullptr && entry.ulStart != ulStart)
            lpFree = &entry;
    }
    if (lpFree == nullptr) { // more words than the table holds: loaded each time
        loadText(szUncachedText, nID);
        // This one buffer is shared, so the next uncached word overwrites the text.
        return szUncachedText;
    }
    loadText(lpFree->szText, nID);
    lpFree->ulStart = ulStart;
    lpFree->nID = nID;
    return lpFree->szText;
}
