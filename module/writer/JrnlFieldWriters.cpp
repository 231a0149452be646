// The writers of the fields that go straight into one property each.
#include "FieldMap.h"
#include "JrnlFieldValue.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"

namespace {

// A text field stored by one setter when the record has it.
void writeText(LPGETFIELD lpfnGetField, SHORT nFieldNo, CJournalItem* lpItem,
               bool (CJournalItem::*pfnSet)(LPCSTR)) {
    // A missing field leaves its property untouched, while an empty text still reaches the setter.
    // The setter's result is dropped, so a property that wasn't written doesn't stop the record.
    if (LPCSTR lpszText = askText(lpfnGetField, nFieldNo))
        (lpItem->*pfnSet)(lpszText);
}

} // namespace

void writeBody(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeText(lpfnGetField, FIELD_BODY, lpItem, &CJournalItem::setBody);
}

void writeBilling(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeText(lpfnGetField, FIELD_BILLING, lpItem, &CJournalItem::setBilling);
}

void writeCompanies(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeText(lpfnGetField, FIELD_COMPANIES, lpItem, &CJournalItem::setCompanies);
}

void writeMileage(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    writeText(lpfnGetField, FIELD_MILEAGE, lpItem, &CJournalItem::setMileage);
}

void writeCategories(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    // Asks for the whole field value, not just its text, because the setter takes the length the
    // host reports.
    if (const FieldValueDef* lpValue = askField(lpfnGetField, FIELD_CATEGORIES))
        lpItem->setCategories(static_cast<LPCSTR>(lpValue->lpValue), lpValue->lLength);
}

void writePrivate(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    // Only the first byte counts: 0 gives SENSITIVITY_NONE, 1 or any other value
    // SENSITIVITY_PRIVATE. Without the field, the sensitivity isn't set here.
    if (const FieldValueDef* lpValue = askField(lpfnGetField, FIELD_PRIVATE))
        lpItem->setSensitivity(*static_cast<const BYTE*>(lpValue->lpValue) != 0 ? SENSITIVITY_PRIVATE
                                                                                : SENSITIVITY_NONE);
}

void writeSubject(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    // Every item has a subject: the duplicate search compares it.
    LPCSTR lpszSubject = askText(lpfnGetField, FIELD_SUBJECT);
    // A missing subject is passed on as empty text, unlike the other text fields. With fewer than
    // JRNL_KEY_COUNT keys, applyDupMode would let the item through without searching.
    lpItem->setSubject(lpszSubject != nullptr ? lpszSubject : "");
}

void writeJournalType(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    if (LPCSTR lpszType = askText(lpfnGetField, FIELD_JOURNAL_TYPE)) {
        // One host text feeds both properties, so they change together.
        lpItem->setJournalTypeDesc(lpszType);
        lpItem->setJournalType(lpszType);
    }
}
