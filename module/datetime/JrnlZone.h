// Conversion between local time and UTC by the daylight rules of the module-wide zone record.
//
// Biases are minutes with UTC = local time + Bias + (DaylightBias in daylight time, else StandardBias).
// A rule (SYSTEMTIME) with wYear non-zero is an absolute date; with wYear 0 it recurs: wMonth,
// wDayOfWeek (0 = Sunday), wDay the occurrence (1-4, 5 = the last), and the local time of the change.
// A rule month of 0 means the zone keeps no daylight time.
#pragma once

#include <winapi.h>

#include "JrnlDateTime.h"

// The zone record. captureZoneRecord reads the system's (a zone the system can't tell is taken as
// UTC without daylight time); disableDaylightShift makes daylight periods shift like standard ones.
// Captured at each initialisation; read-only while a conversion runs.
void captureZoneRecord();
void disableDaylightShift();
void setZoneRecord(const TIME_ZONE_INFORMATION& tzi);
const TIME_ZONE_INFORMATION& zoneRecord();

// The instant a rule names in a year. An absolute rule answers itself; a rule the system can't turn
// into a date answers its first day of the month in that year.
SYSTEMTIME transitionDate(const SYSTEMTIME& stRule, WORD wYear);
// lpFileTime moved by lDays whole days.
FILETIME addDays(const FILETIME* lpFileTime, LONG lDays);
// The local start of daylight time and of standard time in nYear. Answers false, and leaves both
// outputs alone, when the zone keeps no daylight time.
bool daylightTransitions(short nYear, CJournalDateTime* lpDaylightStart, CJournalDateTime* lpStandardStart);

// Replace the value by its UTC or local equivalent. The convert* forms leave the two boundary values
// (JRNL_MIN_MINUTES, JRNL_MAX_MINUTES after the epoch) unchanged. All answer 0.
short localToUtc(CJournalDateTime* lpValue);
short utcToLocal(CJournalDateTime* lpValue);
short convertToUtc(CJournalDateTime* lpValue);
short convertToLocal(CJournalDateTime* lpValue);
