// "Sensitivity" and "Priority": words of the module's string table, each standing for a stored value.
#include <iterator>

#include "FieldMap.h"
#include "JrnlFieldValue.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "KQJRNLModule.h"
#include "LoadText.h"
#include "ResourceIds.h"

namespace {

constexpr int WORD_SIZE = LOAD_TEXT_SIZE;

struct WordDef {
    UINT nResource;
    LONG lValue;
};

constexpr WordDef aSensitivityWords[] = {
    {IDS_SENS_PERSONAL, SENSITIVITY_PERSONAL},
    {IDS_SENS_PRIVATE, SENSITIVITY_PRIVATE},
    {IDS_SENS_CONFIDENTIAL, SENSITIVITY_COMPANY_CONFIDENTIAL},
    {IDS_SENS_NORMAL, SENSITIVITY_NONE},
};

// "Normal" is no priority word: a normal priority leaves the property unset.
constexpr WordDef aPriorityWords[] = {
    {IDS_PRIO_LOW, PRIO_NONURGENT},
    {IDS_PRIO_HIGH, PRIO_URGENT},
};

// Equal but for the case of ASCII letters, the whole text against the whole word.
bool equalIgnoringCase(LPCSTR lpszA, LPCSTR lpszB) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *lpszA != '\0' && *lpszB != '\0'; ++lpszA, ++lpszB) {
        if (lower(*lpszA) != lower(*lpszB))
            return false;
    }
    return *lpszA == *lpszB;
}

// The texts of a table's words as the string table has them, loaded at the first record after each start
// of the module rather than for every record, where the loading took most of the words' time.
template <size_t N> struct LoadedWordsDef {
    bool bLoaded;
    ULONG ulStart;
    // Every word loaded with some text: a word that loads empty could match nothing sound.
    bool bUsable;
    char aszWords[N][WORD_SIZE];
};

template <size_t N> const LoadedWordsDef<N>& loadWords(const WordDef (&aWords)[N], LoadedWordsDef<N>& words) {
    if (words.bLoaded && words.ulStart == getModuleStarts())
        return words;
    words = LoadedWordsDef<N>{};
    words.bUsable = true;
    for (size_t i = 0; i < N && words.bUsable; ++i) {
        loadText(words.aszWords[i], aWords[i].nResource);
        words.bUsable = words.aszWords[i][0] != '\0';
    }
    words.bLoaded = true;
    words.ulStart = getModuleStarts();
    return words;
}

// Stores the value of the word the field holds. With a word that loads empty the field is neither asked
// for nor written.
template <size_t N>
void writeWord(LPGETFIELD lpfnGetField, SHORT nFieldNo, const WordDef (&aWords)[N], LoadedWordsDef<N>& loaded,
               CJournalItem* lpItem, bool (CJournalItem::*pfnSet)(LONG)) {
    const LoadedWordsDef<N>& words = loadWords(aWords, loaded);
    if (!words.bUsable)
        return;
    LPCSTR lpszValue = askText(lpfnGetField, nFieldNo);
    if (lpszValue == nullptr)
        return;
    for (size_t i = 0; i < N; ++i) {
        if (equalIgnoringCase(lpszValue, words.aszWords[i])) {
            (lpItem->*pfnSet)(aWords[i].lValue);
            return;
        }
    }
}

LoadedWordsDef<std::size(aSensitivityWords)> loadedSensitivityWords;
LoadedWordsDef<std::size(aPriorityWords)> loadedPriorityWords;

} // namespace

void writeSensitivity(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeWord(lpfnGetField, FIELD_SENSITIVITY, aSensitivityWords, loadedSensitivityWords, lpItem,
              &CJournalItem::setSensitivity);
}

void writePriority(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeWord(lpfnGetField, FIELD_PRIORITY, aPriorityWords, loadedPriorityWords, lpItem,
              &CJournalItem::setPriority);
}
