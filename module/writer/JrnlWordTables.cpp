// "Sensitivity" and "Priority": words of the module's string table, each standing for a stored value.
#include "FieldMap.h"
#include "JrnlFieldValue.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "LoadText.h"
#include "ResourceIds.h"

namespace {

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

// Stores the value of the word the field holds. With a word that loads empty the field is neither asked
// for nor written: it could match nothing sound. The words are loaded once a start of the module.
template <size_t N>
void writeWord(LPGETFIELD lpfnGetField, SHORT nFieldNo, const WordDef (&aWords)[N], CJournalItem* lpItem,
               bool (CJournalItem::*pfnSet)(LONG)) {
    for (const WordDef& word : aWords)
        if (*loadedText(word.nResource) == '\0')
            return;
    LPCSTR lpszValue = askText(lpfnGetField, nFieldNo);
    if (lpszValue == nullptr)
        return;
    for (const WordDef& word : aWords) {
        if (equalIgnoringCase(lpszValue, loadedText(word.nResource))) {
            (lpItem->*pfnSet)(word.lValue);
            return;
        }
    }
}

} // namespace

void writeSensitivity(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeWord(lpfnGetField, FIELD_SENSITIVITY, aSensitivityWords, lpItem, &CJournalItem::setSensitivity);
}

void writePriority(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeWord(lpfnGetField, FIELD_PRIORITY, aPriorityWords, lpItem, &CJournalItem::setPriority);
}
