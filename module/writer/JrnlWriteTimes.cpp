// The start, end and duration of a new item, from the host's start date, start time and duration.
#include "FieldMap.h"
#include "JrnlDateTime.h"
#include "JrnlFieldValue.h"
#include "JrnlItem.h"
#include "JrnlWriter.h"
#include "JrnlZone.h"

namespace {

// Minutes used when the host gives no duration or a negative one; an answered 0 is kept as 0.
constexpr LONG DEFAULT_DURATION = 30;

} // namespace

bool writeTimes(LPGETFIELD lpfnGetField, CJournalItem* lpItem) {
    const LONG lMinMinutes = JRNL_MIN_MINUTES;
    const LONG lMaxMinutes = JRNL_MAX_MINUTES;
    const CJournalDateTime first(&lMinMinutes);
    const CJournalDateTime last(&lMaxMinutes);

    // No start date means no item: the record is dropped here, while a missing time or duration is
    // tolerated below.
    const FieldValueDef* lpDate = askField(lpfnGetField, FIELD_START_DATE);
    if (lpDate == nullptr)
        return false;
    CJournalDateTime start;
    start.setDate(static_cast<const DateValueDef*>(lpDate->lpValue));
    if (const FieldValueDef* lpTime = askField(lpfnGetField, FIELD_START_TIME))
        start.setTime(static_cast<const TimeValueDef*>(lpTime->lpValue));
    // The calendar arithmetic holds only between the two boundaries.
    if (start < first || start > last)
        return false;

    LONG lDuration = DEFAULT_DURATION;
    if (const FieldValueDef* lpDuration = askField(lpfnGetField, FIELD_DURATION)) {
        const LONG lAsked = *static_cast<const DurationValueDef*>(lpDuration->lpValue);
        if (lAsked >= 0)
            lDuration = lAsked;
    }
    CJournalDateTime end = addMinutes(start, lDuration);
    // Measured back from the computed end, so the stored duration agrees with the stored start and
    // end even where addMinutes did not add the full amount.
    lDuration = minutesBetween(end, start);

    // Converted only now: the boundary check and both minute calculations must see the same
    // unconverted clock.
    convertToUtc(&start);
    convertToUtc(&end);
    // The first write to the item. Each return of false lies above, which keeps the promise of
    // writeFields that nothing is written then.
    lpItem->setStart(start);
    lpItem->setEnd(end);
    lpItem->setDuration(lDuration);
    return true;
}
