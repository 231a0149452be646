// The module's date-time value and the whole-minute calendar it is computed with.
//
// The calendar is the proleptic Gregorian one counted from 1601-01-01 00:00 (day number 1) and is
// exact from 1601 to 4500. Outside that range every operation still terminates and stays within
// its data, but the dates it produces mean nothing. Minute operations drop seconds.
#pragma once

#include <winapi.h>

#include "abi/DateTimeValues.h"

constexpr LONG JRNL_MINUTES_PER_DAY = 1440;
// 1601-04-01 00:00 and 4500-08-31 23:59, in minutes after the epoch: the bounds of the starts the
// writer accepts, and the two values that are never shifted between local time and UTC.
constexpr LONG JRNL_MIN_MINUTES = 129600;
constexpr LONG JRNL_MAX_MINUTES = 1525076639;

// A zone-less point in time: a time part then a date part, all signed 16-bit. Whether it holds local
// time or UTC is known only from where it is used. Nothing checks that the fields form a real date.
class CJournalDateTime {
public:
    TimeValueDef tvTime{}; // nHour, nMinute, nSecond
    DateValueDef dvDate{}; // nYear, nMonth, nDay

    CJournalDateTime() = default;
    CJournalDateTime(const DateValueDef& dvDateIn, const TimeValueDef& tvTimeIn)
        : tvTime(tvTimeIn), dvDate(dvDateIn) {}
    explicit CJournalDateTime(const LONG* lpMinutes) { setMinutes(lpMinutes); }

    void setDate(const DateValueDef* lpDate) { dvDate = *lpDate; }
    void setTime(const TimeValueDef* lpTime) { tvTime = *lpTime; }
    void getDate(DateValueDef* lpDate) const { *lpDate = dvDate; }
    void getTime(TimeValueDef* lpTime) const { *lpTime = tvTime; }
    short getYear() const { return dvDate.nYear; }

    // Becomes the epoch plus that many minutes.
    void setMinutes(const LONG* lpMinutes);
    // From and to FILETIME, without any zone shift. setFileTime drops milliseconds and leaves the
    // value unchanged for a FILETIME the system can't break down; getFileTime leaves the target
    // unchanged for a value the system can't convert.
    void setFileTime(const FILETIME* lpFileTime);
    void getFileTime(FILETIME* lpFileTime) const;
    // Takes year, month, day, hour, minute and second; weekday and milliseconds are ignored.
    void setSystemTime(const SYSTEMTIME* lpSystemTime);

    // Lexicographic on year, month, day, hour, minute, second; seconds count.
    friend bool operator==(const CJournalDateTime& a, const CJournalDateTime& b);
    friend bool operator!=(const CJournalDateTime& a, const CJournalDateTime& b) { return !(a == b); }
    friend bool operator>(const CJournalDateTime& a, const CJournalDateTime& b);
    friend bool operator<(const CJournalDateTime& a, const CJournalDateTime& b);
};

static_assert(sizeof(CJournalDateTime) == 12);

// t moved by lMinutes; seconds become 0. A date part that is no real date (30 February, month 13,
// day 0) comes out as the real date its day count names.
CJournalDateTime addMinutes(const CJournalDateTime& t, LONG lMinutes);
CJournalDateTime subtractMinutes(const CJournalDateTime& t, LONG lMinutes);
// a minus b in whole minutes, seconds ignored.
LONG minutesBetween(const CJournalDateTime& a, const CJournalDateTime& b);

// False outside 1601 to 4500.
bool isLeapYear(ULONG ulYear);
// Days since 1601-01-01, plus one; a day of 0 names the last day of the previous month.
ULONG dayNumber(const DateValueDef& dvDate);
DateValueDef dateFromDayNumber(ULONG ulDayNumber);
// Hour and minute as minutes of the day; seconds ignored.
LONG minuteOfDay(const TimeValueDef& tvTime);
// Splits a minute count into a day carry (the result) and the time of day, seconds 0.
LONG splitMinutes(LONG lMinutes, TimeValueDef* lpTime);
