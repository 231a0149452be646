/*
 * Moves the folder's cursor to the record a request asks for, attaches its message to the journal
 * item and runs the field readers in a fixed order. The host gets the values through the request's
 * callback, while the return value tells only whether a record was found: 0, or the code of the
 * failed move.
 */
#include "RecordReader.h"

#include "ContactReader.h"
#include "FieldMap.h"
#include "FieldReaders.h"
#include "JrnlFolder.h"
#include "JrnlItem.h"
#include "MapiHold.h"

namespace {

constexpr SHORT PERCENT_DONE = 100;

// The cursor's navigation code for a request; records are counted from 0 here.
LONG navigationCode(const RecordRequestDef& request) {
    switch (request.nRequest) {
    case REQ_FIRST:
        return 0;
    case REQ_PREVIOUS:
        return NAV_PREVIOUS;
    case REQ_LAST:
        return NAV_LAST;
    case REQ_BY_NUMBER:
        // The host counts from 1, so record 5 becomes 4; 0 and negative numbers lead to the first
        // record.
        return request.nRecordNo >= 1 ? request.nRecordNo - 1 : 0;
    default:
        // A request with any other code also moves on to the next record.
        return NAV_NEXT;
    }
}

const FieldInfoDef* fieldInfo(const FieldInfoDef* aFieldMap, short nFieldNo) {
    // The number isn't checked against the map, so it must be at least 1 and within it.
    return &aFieldMap[nFieldNo - 1];
}

} // namespace

SHORT readRecord(RecordRequestDef* lpRequest, CJournalItem* lpItem, const FieldInfoDef* aFieldMap,
                 CJournalFolder* lpFolder) {
    // Declared before resetAtEnd and so destroyed after it: the item is reset while the message is
    // still held.
    CMAPIObjectHold<IMessage> message;
    const SHORT nMove = lpFolder->moveTo(navigationCode(*lpRequest), &message, &lpRequest->nPercent);
    if (nMove != 0 || message.get() == nullptr) {
        // Replaces whatever percentage moveTo has stored in the request.
        lpRequest->nPercent = PERCENT_DONE;
        // A move that answers 0 but yields no message is reported as KRM_NO_RECORD; other codes
        // pass unchanged.
        return nMove != 0 ? nMove : KRM_NO_RECORD;
    }
    // On every way out the item lets go of what the record loaded, so that the next record starts clean.
    CItemReset resetAtEnd(lpItem);
    lpItem->attach(message.get());
    readFields(lpRequest->lpfnPutField, lpItem, aFieldMap);
    return 0;
}

SHORT readFields(LPPUTFIELD lpfnPutField, CJournalItem* lpItem, const FieldInfoDef* aFieldMap) {
    readSubject(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_SUBJECT));
    readBody(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_BODY));
    readStartDate(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_START_DATE));
    readStartTime(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_START_TIME));
    readDuration(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_DURATION));
    readBilling(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_BILLING));
    readCategories(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_CATEGORIES));
    readCompanies(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_COMPANIES));
    readMileage(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_MILEAGE));
    readPrivate(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_PRIVATE));
    readJournalType(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_JOURNAL_TYPE));
    // Takes the whole map because it delivers three fields, not one.
    readContacts(lpfnPutField, lpItem, aFieldMap);
    readSensitivity(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_SENSITIVITY));
    readPriority(lpfnPutField, lpItem, fieldInfo(aFieldMap, FIELD_PRIORITY));
    return 0;
}
