// SYSTEMTIME <-> FILETIME with Windows' range checks, and the current time.
#include <ctime>
#include <mutex>
#include <optional>

#include "calendar.h"
#include "internal.h"
#include "win32_testing.h"

namespace {

// The time a test has set, in FILETIME ticks of 100 ns; empty means that the real clock is read.
struct ClockOverride {
    std::mutex mutex;
    std::optional<std::int64_t> ticks;
};

ClockOverride& clockOverride() {
    static ClockOverride* instance = new ClockOverride;
    return *instance;
}

BOOL invalid() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t ticksOf(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fileTimeOf(std::uint64_t ticks) {
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// The month is checked before the day, so daysInMonth is asked only about months 1 to 12. A leap
// second, wSecond 60, is refused.
bool validSystemTime(const SYSTEMTIME& st) {
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= win32::daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 &&
           st.wSecond < 60 && st.wMilliseconds < 1000;
}

} // namespace

namespace win32 {

// Ticks since the start of 1601. The Unix time is moved forward by the days between 1601 and 1970,
// and nanoseconds below a whole tick are dropped: 1550 ns count as 15 ticks.
std::int64_t currentFileTimeTicks() {
    {
        std::lock_guard lock(clockOverride().mutex);
        if (clockOverride().ticks) {
            return *clockOverride().ticks;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::int64_t>(now.tv_sec) + kDaysFrom1601To1970 * kSecondsPerDay) * kTicksPerSecond +
           now.tv_nsec / 100;
}

void resetTimeHooks() {
    std::lock_guard lock(clockOverride().mutex);
    clockOverride().ticks.reset();
}

} // namespace win32

extern "C" BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
    if (!lpSystemTime || !lpFileTime || !validSystemTime(*lpSystemTime)) { // the weekday is not looked at
        return invalid();
    }
    const SYSTEMTIME& st = *lpSystemTime;
    // Whole seconds since 1601 come first, then ticks: 1601-01-02 00:00:01.500 is 1 day and 1
    // second, so 86,401 seconds, and with its 500 ms 864,015,000,000 ticks.
    std::int64_t seconds = win32::daysFromCivil(st.wYear, st.wMonth, st.wDay) * win32::kSecondsPerDay +
                           st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    *lpFileTime = fileTimeOf(
        static_cast<std::uint64_t>(seconds * win32::kTicksPerSecond + st.wMilliseconds * 10'000LL));
    return TRUE;
}

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    // With the top bit set the value would turn negative as a signed count, and the divisions
    // below rely on a count from zero up.
    if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
        return invalid();
    }
    auto ticks = static_cast<std::int64_t>(ticksOf(*lpFileTime));
    // Splits the count into whole days for the date and a rest for the time of day:
    // 864,015,000,000 ticks give day 1 and a rest of 15,000,000, which is 1 second and 500 ms.
    // Ticks below a millisecond are lost.
    std::int64_t days = ticks / win32::kTicksPerDay;
    std::int64_t rest = ticks % win32::kTicksPerDay;
    win32::CivilDate date = win32::civilFromDays(days);
    lpSystemTime->wYear = static_cast<WORD>(date.year);
    lpSystemTime->wMonth = static_cast<WORD>(date.month);
    lpSystemTime->wDay = static_cast<WORD>(date.day);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(win32::weekdayOfDays(days));
    lpSystemTime->wHour = static_cast<WORD>(rest / (3600 * win32::kTicksPerSecond));
    lpSystemTime->wMinute = static_cast<WORD>(rest / (60 * win32::kTicksPerSecond) % 60);
    lpSystemTime->wSecond = static_cast<WORD>(rest / win32::kTicksPerSecond % 60);
    lpSystemTime->wMilliseconds = static_cast<WORD>(rest / 10'000 % 1000);
    return TRUE;
}

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    *lpSystemTimeAsFileTime = fileTimeOf(static_cast<std::uint64_t>(win32::currentFileTimeTicks()));
}

// Built on the two calls above, so a time set by a test shows here too.
extern "C" void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, lpSystemTime);
}

namespace win32test {

// From here on the clock stands still at this time until the override is cleared.
void setSystemTime(const FILETIME& now) {
    std::lock_guard lock(clockOverride().mutex);
    clockOverride().ticks = static_cast<std::int64_t>(ticksOf(now));
}

void clearSystemTimeOverride() {
    win32::resetTimeHooks();
}

} // namespace win32test
