/*
 * Range checks for dates and times, with Gregorian leap years: 2000 has a February 29, 1900 does
 * not. A second of 60 is refused.
 */
#include "Fields.h"

namespace convhost::cli {
namespace {

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

bool isValidDate(const DateValueDef& d) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.nYear < 1 || d.nMonth < 1 || d.nMonth > 12 || d.nDay < 1)
        return false;
    // The month must already be checked, since it indexes DAYS.
    const int days = DAYS[d.nMonth - 1] + (d.nMonth == 2 && isLeapYear(d.nYear) ? 1 : 0);
    return d.nDay <= days;
}

bool isValidTime(const TimeValueDef& t) {
    return t.nHour >= 0 && t.nHour <= 23 && t.nMinute >= 0 && t.nMinute <= 59 && t.nSecond >= 0 &&
           t.nSecond <= 59;
}

} // namespace convhost::cli
