/*
 * Each reader asks the journal item for one value and passes it through deliverField, which fills
 * a new record from the field's descriptor and calls the host. Plain texts share readText, which
 * takes the item's getter as a member pointer; the start's date and time share a template in the
 * same way. Sensitivity and priority become words from the string resources instead of numbers. A
 * delivered value may be a local of its reader, so the pointer in the record holds only until the
 * callback returns.
 */
#include "FieldReaders.h"

#include <cstring>

#include "FieldMap.h"
#include "JrnlDateTime.h"
#include "JrnlItem.h"
#include "JrnlZone.h"
#include "LoadText.h"
#include "ResourceIds.h"

namespace {

using TextGetter = bool (CJournalItem::*)(LPSTR*);

void deliverText(LPPUTFIELD lpfnPutField, const FieldInfoDef* lpInfo, LPCSTR lpszText) {
    // The length counts the closing zero: "abc" goes out with 4, an empty text with 1.
    deliverField(lpfnPutField, lpInfo, lpszText, static_cast<LONG>(std::strlen(lpszText)) + 1);
}

void readText(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo, TextGetter pfnGet) {
    LPSTR lpszText = nullptr;
    // An empty text is still delivered; only a failed getter or a null pointer skips the field.
    if ((lpItem->*pfnGet)(&lpszText) && lpszText != nullptr)
        deliverText(lpfnPutField, lpInfo, lpszText);
}

// The date or the time part of the start in local time; each part converts the stored UTC on its own.
template <class PART>
void readStartPart(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo,
                   void (CJournalDateTime::*pfnGetPart)(PART*) const, LONG lLength) {
    CJournalDateTime start;
    if (!lpItem->getStart(&start))
        return;
    // The conversion has to come before the part is taken, because it can change the day: 23:30
    // UTC is 01:30 of the next day in a zone two hours ahead.
    convertToLocal(&start);
    PART part{};
    (start.*pfnGetPart)(&part);
    // The length is the constant the caller passes, not sizeof(part), so PART and that constant
    // have to be changed together.
    deliverField(lpfnPutField, lpInfo, &part, lLength);
}

UINT sensitivityWord(LONG lSensitivity) {
    switch (lSensitivity) {
    case SENSITIVITY_PERSONAL:
        return IDS_SENS_PERSONAL;
    case SENSITIVITY_PRIVATE:
        return IDS_SENS_PRIVATE;
    case SENSITIVITY_COMPANY_CONFIDENTIAL:
        return IDS_SENS_CONFIDENTIAL;
    // Catches every value not listed, including the 0 that readSensitivity passes for an item
    // without one.
    default:
        return IDS_SENS_NORMAL;
    }
}

UINT priorityWord(LONG lPriority) {
    switch (lPriority) {
    case PRIO_NONURGENT:
        return IDS_PRIO_LOW;
    case PRIO_URGENT:
        return IDS_PRIO_HIGH;
    // PRIO_NORMAL (0) ends here, and so does any value outside the MAPI set.
    default:
        return IDS_PRIO_NORMAL;
    }
}

// A word that can't be loaded goes to the host as the empty text.
void deliverWord(LPPUTFIELD lpfnPutField, const FieldInfoDef* lpInfo, UINT nWordID) {
    deliverText(lpfnPutField, lpInfo, loadedText(nWordID));
}

} // namespace

void deliverField(LPPUTFIELD lpfnPutField, const FieldInfoDef* lpInfo, const void* lpValue, LONG lLength) {
    // Without a callback nothing is delivered, though the readers have by then already asked the
    // item.
    if (lpfnPutField == nullptr)
        return;
    FieldValueDef value;
    // The descriptor's part is filled in first; the value and its length are set afterwards, so
    // they replace whatever this call put there.
    initFieldValue(lpInfo, &value);
    value.lpValue = lpValue;
    value.lLength = lLength;
    lpfnPutField(&value);
}

void readSubject(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getSubject);
}

void readBody(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getBody);
}

void readStartDate(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readStartPart(lpfnPutField, lpItem, lpInfo, &CJournalDateTime::getDate, DATE_VALUE_LENGTH);
}

void readStartTime(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readStartPart(lpfnPutField, lpItem, lpInfo, &CJournalDateTime::getTime, TIME_VALUE_LENGTH);
}

void readDuration(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    LONG lMinutes = 0;
    if (!lpItem->getDuration(&lMinutes))
        return;
    // The host gets a pointer, so the minutes are first converted to the field's own type, which
    // DURATION_VALUE_LENGTH goes with.
    const DurationValueDef lValue = lMinutes;
    deliverField(lpfnPutField, lpInfo, &lValue, DURATION_VALUE_LENGTH);
}

void readBilling(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getBilling);
}

void readCategories(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    LPSTR lpList = nullptr;
    LONG lLength = 0;
    // The length comes from the getter together with the list; it isn't measured up to the first
    // zero as in deliverText.
    if (lpItem->getCategories(&lpList, &lLength) && lpList != nullptr)
        deliverField(lpfnPutField, lpInfo, lpList, lLength);
}

void readCompanies(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getCompanies);
}

void readMileage(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getMileage);
}

void readPrivate(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    LONG lSensitivity = 0;
    if (!lpItem->getSensitivity(&lSensitivity))
        return;
    // Personal and confidential items give 0 as well. An item without a sensitivity delivers
    // nothing here, while readSensitivity still sends a word for it.
    const BYTE bPrivate = lSensitivity == SENSITIVITY_PRIVATE ? 1 : 0;
    deliverField(lpfnPutField, lpInfo, &bPrivate, sizeof(bPrivate));
}

void readJournalType(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    readText(lpfnPutField, lpItem, lpInfo, &CJournalItem::getJournalTypeDesc);
}

void readSensitivity(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    LONG lSensitivity = 0;
    // Set to 0 again after a failure, so that nothing the getter may have left there can choose
    // the word.
    if (!lpItem->getSensitivity(&lSensitivity))
        lSensitivity = 0;
    deliverWord(lpfnPutField, lpInfo, sensitivityWord(lSensitivity));
}

void readPriority(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* lpInfo) {
    LONG lPriority = 0;
    if (!lpItem->getPriority(&lPriority))
        lPriority = 0;
    deliverWord(lpfnPutField, lpInfo, priorityWord(lPriority));
}
