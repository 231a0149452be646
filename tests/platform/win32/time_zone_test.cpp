// GetTimeZoneInformation from TZ: POSIX rules, zone names through their tzdata rule, and the zone id.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "win32_fixture.h"
#include "winapi.h"

namespace {

// Keeps the low byte of each character, which is enough for the ASCII zone names compared here.
// The text must end in a null character.
std::string narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) {
        out += static_cast<char>(*text);
    }
    return out;
}

FILETIME fileTime(unsigned long long value) {
    return {static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Lets a test change TZ and TZDIR freely: the value TZ had is put back afterwards and TZDIR is
// cleared, so neither reaches the next test in the same process.
class Win32TimeZone : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        const char* tz = std::getenv("TZ");
        // Unset and empty are kept apart because they mean different zones: an empty TZ is UTC, an
        // unset one is the system's zone.
        savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override {
        if (savedTz) {
            setenv("TZ", savedTz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        unsetenv("TZDIR");
        Win32Test::TearDown();
    }

    std::optional<std::string> savedTz;
};

// Members follow the order of a POSIX M rule, month.week.weekday/time: M4.1.0/3 is {4, 1, 0, 3,
// 0}. A rule without a time means 2:00.
struct Rule {
    WORD month, week, weekday, hour, minute;
};

// Biases are in minutes and positive to the west, so local time plus bias gives UTC. daylightBias
// is added to bias while daylight time runs: 300 - 60 = 240 for EDT.
struct ZoneCase {
    const char* tz;
    LONG bias, daylightBias;
    const char* standardName;
    const char* daylightName;
    Rule daylightStart; // DaylightDate
    Rule daylightEnd;   // StandardDate
};

// GoogleTest finds this overload through the argument's type and names the failing zone with it,
// instead of dumping the bytes of the struct.
void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << '"' << c.tz << '"';
}

// With year 0 a SYSTEMTIME is no date but a yearly rule: wDay then counts the occurrence of the
// weekday in the month, and 5 means the last one.
void expectRule(const SYSTEMTIME& st, const Rule& rule, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(st.wYear, 0) << "a recurring rule";
    EXPECT_EQ(st.wMonth, rule.month);
    EXPECT_EQ(st.wDay, rule.week);
    EXPECT_EQ(st.wDayOfWeek, rule.weekday);
    EXPECT_EQ(st.wHour, rule.hour);
    EXPECT_EQ(st.wMinute, rule.minute);
    EXPECT_EQ(st.wSecond, 0);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from Win32TimeZone.
class Win32ZoneRecord : public Win32TimeZone, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(Win32ZoneRecord, FollowsTheZoneRuleWithWindowsSigns) {
    const ZoneCase& c = GetParam();
    setenv("TZ", c.tz, 1);
    TIME_ZONE_INFORMATION tzi;
    // Filled with a pattern, so a field the call leaves unwritten can't pass for a zero.
    std::memset(&tzi, 0x55, sizeof tzi);
    DWORD id = GetTimeZoneInformation(&tzi);
    EXPECT_NE(id, TIME_ZONE_ID_INVALID);
    EXPECT_EQ(tzi.Bias, c.bias);
    EXPECT_EQ(tzi.StandardBias, 0);
    EXPECT_EQ(tzi.DaylightBias, c.daylightBias);
    EXPECT_EQ(narrow(tzi.StandardName), c.standardName);
    EXPECT_EQ(narrow(tzi.DaylightName), c.daylightName);
    expectRule(tzi.DaylightDate, c.daylightStart, "DaylightDate");
    expectRule(tzi.StandardDate, c.daylightEnd, "StandardDate");
}

// Month 0 marks a zone without daylight time.
const Rule kNone{0, 0, 0, 0, 0};

// POSIX offsets count west as positive, like Windows' bias: EST5 is 5 * 60 = 300, AEST-10 is -600,
// NST3:30 is 210. Each switch is given in the local time in force before it, so London ends at
// 2:00 BST. Zones without daylight time repeat the standard name and still report a daylight bias
// of -60, as do names that can't be found, which fall back to UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, Win32ZoneRecord,
    ::testing::Values(
        ZoneCase{"EST5EDT,M3.2.0,M11.1.0", 300, -60, "EST", "EDT", {3, 2, 0, 2, 0}, {11, 1, 0, 2, 0}},
        ZoneCase{"America/New_York", 300, -60, "EST", "EDT", {3, 2, 0, 2, 0}, {11, 1, 0, 2, 0}},
        ZoneCase{
            "AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, "AEST", "AEDT", {10, 1, 0, 2, 0}, {4, 1, 0, 3, 0}},
        ZoneCase{"Australia/Sydney", -600, -60, "AEST", "AEDT", {10, 1, 0, 2, 0}, {4, 1, 0, 3, 0}},
        ZoneCase{"Europe/London", 0, -60, "GMT", "BST", {3, 5, 0, 1, 0}, {10, 5, 0, 2, 0}},
        ZoneCase{"NST3:30NDT,M3.2.0,M11.1.0", 210, -60, "NST", "NDT", {3, 2, 0, 2, 0}, {11, 1, 0, 2, 0}},
        // Times outside the day move into the weekday: -1:00 on Sunday is Saturday 23:00.
        ZoneCase{
            "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 120, -60, "-02", "-01", {3, 5, 6, 23, 0}, {10, 5, 0, 0, 0}},
        ZoneCase{"JST-9", -540, -60, "JST", "JST", kNone, kNone},
        ZoneCase{"Asia/Tokyo", -540, -60, "JST", "JST", kNone, kNone},
        ZoneCase{":Asia/Tokyo", -540, -60, "JST", "JST", kNone, kNone},
        ZoneCase{"", 0, -60, "UTC", "UTC", kNone, kNone},
        ZoneCase{"No/Such/Zone", 0, -60, "UTC", "UTC", kNone, kNone}));

struct IdCase {
    const char* tz;
    unsigned long long utc; // FILETIME ticks
    DWORD id;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << '"' << c.tz << "\" at " << c.utc;
}

class Win32ZoneId : public Win32TimeZone, public ::testing::WithParamInterface<IdCase> {};

// The id depends on the clock as well as on TZ, so the instant is fixed through the system time
// override, which the fixture resets afterwards.
TEST_P(Win32ZoneId, TellsDaylightFromStandardTimeAtTheCurrentInstant) {
    const IdCase& c = GetParam();
    setenv("TZ", c.tz, 1);
    win32test::setSystemTime(fileTime(c.utc));
    TIME_ZONE_INFORMATION tzi;
    EXPECT_EQ(GetTimeZoneInformation(&tzi), c.id);
}

// The close pairs are one second, 10'000'000 ticks, apart and straddle a switch: New York starts
// daylight time on 2024-03-10 at 2:00 EST, 07:00 UTC. In Sydney the start month comes after the
// end month, so January lies in daylight time and July outside it.
INSTANTIATE_TEST_SUITE_P(
    Instants, Win32ZoneId,
    ::testing::Values(
        IdCase{"EST5EDT,M3.2.0,M11.1.0", 133642656000000000ULL, TIME_ZONE_ID_DAYLIGHT},       // 2024-07-01
        IdCase{"EST5EDT,M3.2.0,M11.1.0", 133497504000000000ULL, TIME_ZONE_ID_STANDARD},       // 2024-01-15
        IdCase{"EST5EDT,M3.2.0,M11.1.0", 133545275990000000ULL, TIME_ZONE_ID_STANDARD},       // 1:59:59 EST
        IdCase{"America/New_York", 133545276000000000ULL, TIME_ZONE_ID_DAYLIGHT},             // 3:00 EDT
        IdCase{"America/New_York", 133750871990000000ULL, TIME_ZONE_ID_DAYLIGHT},             // 1:59:59 EDT
        IdCase{"EST5EDT,M3.2.0,M11.1.0", 133750872000000000ULL, TIME_ZONE_ID_STANDARD},       // 1:00 EST
        IdCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", 133497504000000000ULL, TIME_ZONE_ID_DAYLIGHT}, // January
        IdCase{"Australia/Sydney", 133642656000000000ULL, TIME_ZONE_ID_STANDARD},             // July
        IdCase{"Australia/Sydney", 133726175990000000ULL, TIME_ZONE_ID_STANDARD},             // 1:59:59 AEST
        IdCase{"Australia/Sydney", 133726176000000000ULL, TIME_ZONE_ID_DAYLIGHT},             // 3:00 AEDT
        IdCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", 133568927990000000ULL, TIME_ZONE_ID_DAYLIGHT}, // 2:59:59 AEDT
        IdCase{"AEST-10AEDT,M10.1.0,M4.1.0/3", 133568928000000000ULL, TIME_ZONE_ID_STANDARD}, // 2:00 AEST
        IdCase{"JST-9", 133642656000000000ULL, TIME_ZONE_ID_UNKNOWN},
        IdCase{"Asia/Tokyo", 133497504000000000ULL, TIME_ZONE_ID_UNKNOWN}));

// The id alone would prove nothing, since an unknown zone name falls back to UTC with the same id.
// The bias of -540 shows that the copied Tokyo file was read.
TEST_F(Win32TimeZone, ReadsZoneNamesFromTheFolderThatTzdirNames) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    auto dir = std::filesystem::temp_directory_path() / ("w32tz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Test");
    std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", dir / "Test" / "Zone",
                               std::filesystem::copy_options::overwrite_existing);
    setenv("TZDIR", dir.c_str(), 1);
    setenv("TZ", "Test/Zone", 1);
    TIME_ZONE_INFORMATION tzi;
    EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
    EXPECT_EQ(tzi.Bias, -540);
    std::filesystem::remove_all(dir);
}

// A TZif header: magic, version, 15 reserved bytes and the six big-endian counts.
std::string tzifHeader(char version, std::uint32_t isUt, std::uint32_t isStd, std::uint32_t leap,
                       std::uint32_t time, std::uint32_t type, std::uint32_t chars) {
    std::string header = std::string("TZif") + version + std::string(15, '\0');
    for (std::uint32_t count : {isUt, isStd, leap, time, type, chars}) {
        // Most significant byte first whatever the machine's byte order: 0x10000000 becomes 10 00
        // 00 00. The finished header is 4 + 1 + 15 + 24 = 44 bytes.
        for (int shift = 24; shift >= 0; shift -= 8) {
            header += static_cast<char>((count >> shift) & 0xFF);
        }
    }
    return header;
}

// Counts whose byte total wraps round to 6 in 32 bits: 0x10000000 transitions (5 bytes each), one
// local time type (6 bytes), 0xB0000000 abbreviation bytes.
std::string wrappingVersion1Header(char version) {
    // In bytes: 0x50000000 + 6 + 0xB0000000 = 0x100000006, of which 32 bits keep 6.
    return tzifHeader(version, 0, 0, 0, 0x10000000, 1, 0xB0000000);
}

// A reader that summed the counts in 32 bits would accept both files. In the second it would skip
// 6 bytes, land on the version 2 body and answer ABC with a bias of -300, so a bias of 0 and the
// name UTC show that it was refused.
TEST_F(Win32TimeZone, ZoneFilesWhoseCountsExceedTheFileAreRefused) {
    // A version 2 body placed where the wrapped size would put it: one type "ABC" and a footer rule.
    const std::string kVersion2Body = tzifHeader('2', 0, 0, 0, 0, 1, 4) + std::string("\0\0\0\0\0\0", 6) +
                                      std::string("ABC\0", 4) + "\nABC-5\n";
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        // Version 1: the data it claims lie far beyond the file.
        {"version 1", wrappingVersion1Header('\0') + std::string(16, '\0')},
        {"version 2", wrappingVersion1Header('2') + std::string(6, '\0') + kVersion2Body},
    };
    auto dir = std::filesystem::temp_directory_path() / ("w32tzif-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = dir / "zone";
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the call reads it. Opening truncates, so the next case replaces the file.
        std::ofstream(path, std::ios::binary) << c.content;
        setenv("TZ", path.c_str(), 1);
        TIME_ZONE_INFORMATION tzi;
        EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
        EXPECT_EQ(tzi.Bias, 0) << "no zone file and no rule: UTC";
        EXPECT_EQ(narrow(tzi.StandardName), "UTC");
    }
    std::filesystem::remove_all(dir);
}

// A version 1 zone file of one local time type with this UTC offset (seconds east) and no transitions.
std::string oneTypeZoneFile(std::uint32_t utcOffset) {
    std::string type;
    for (int shift = 24; shift >= 0; shift -= 8) {
        type += static_cast<char>((utcOffset >> shift) & 0xFF);
    }
    // The length is passed because the literal consists of null characters and would otherwise
    // give an empty string. With the four offset bytes it completes the 6-byte type record.
    type += std::string("\0\0", 2); // standard time, abbreviation at 0
    return tzifHeader('\0', 0, 0, 0, 0, 1, 4) + type + std::string("ABC\0", 4);
}

// Zones that can't be read are UTC without daylight time, whatever TZ names: nothing unwinds out of the
// call, nothing reads without end, and no offset is negated out of range.
TEST_F(Win32TimeZone, ZonesThatCantBeReadAreUtc) {
    auto dir = std::filesystem::temp_directory_path() / ("w32tzbad-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "America");
    // -2^31 has no positive counterpart in 32 bits, so turning it into a bias would overflow.
    std::ofstream(dir / "most-negative", std::ios::binary) << oneTypeZoneFile(0x80000000u);
    // -90000 is 25 hours west, one second past the limit of -89999 that
    // ZoneFileOffsetsAtTheirLimitsAreRead expects to be accepted.
    std::ofstream(dir / "too-far-west", std::ios::binary)
        << oneTypeZoneFile(static_cast<std::uint32_t>(-90000));
    // A well-formed zone followed by 2 MiB of zeros. Had it been read, its offset of one hour east
    // would give a bias of -60, not 0.
    std::ofstream(dir / "huge", std::ios::binary) << oneTypeZoneFile(3600) << std::string(2 << 20, '\0');
    setenv("TZDIR", dir.c_str(), 1);
    // A folder, both by name below TZDIR and by full path, a device that never reaches an end, and
    // the three files written above.
    const std::string zones[] = {
        "America", (dir / "America").string(), "/dev/zero", "most-negative", "too-far-west", "huge"};
    for (const std::string& tz : zones) {
        SCOPED_TRACE(tz);
        setenv("TZ", tz.c_str(), 1);
        TIME_ZONE_INFORMATION tzi;
        std::memset(&tzi, 0x55, sizeof tzi);
        EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
        EXPECT_EQ(tzi.Bias, 0);
        EXPECT_EQ(tzi.DaylightBias, -60)
            << "as Windows' zone records have it for zones without daylight time";
        EXPECT_EQ(tzi.DaylightDate.wMonth, 0) << "no daylight time";
        EXPECT_EQ(narrow(tzi.StandardName), "UTC");
    }
    std::filesystem::remove_all(dir);
}

// The limits of a zone file's offsets are readable: the westernmost and easternmost a zone may have.
TEST_F(Win32TimeZone, ZoneFileOffsetsAtTheirLimitsAreRead) {
    auto dir = std::filesystem::temp_directory_path() / ("w32tzlim-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Bias has the opposite sign and whole minutes, with the fraction dropped toward zero: 89999 /
    // 60 is 1499 and -93599 / 60 is -1559.
    for (const auto& [offset, bias] : {std::pair{-89999, 1499}, std::pair{93599, -1559}}) {
        SCOPED_TRACE(offset);
        std::ofstream(dir / "zone", std::ios::binary) << oneTypeZoneFile(static_cast<std::uint32_t>(offset));
        setenv("TZ", (dir / "zone").c_str(), 1);
        TIME_ZONE_INFORMATION tzi;
        EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
        EXPECT_EQ(tzi.Bias, bias);
        // A refused file would answer UTC, so the abbreviation confirms that this one was read.
        EXPECT_EQ(narrow(tzi.StandardName), "ABC");
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Win32TimeZone, DayOfYearRulesBecomeDatesOfTheCurrentYear) {
    setenv("TZ", "XST5XDT,J60/2,59/3", 1);
    // The rules are resolved in the year of the overridden clock, and the year matters: in 2023
    // day 59 would be 1 March. The answer carries that year in wYear, so it is a single date, not
    // a recurring rule.
    win32test::setSystemTime(fileTime(133497504000000000ULL)); // 2024-01-15, a leap year
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    SYSTEMTIME start{2024, 3, 5, 1, 2, 0, 0, 0}; // J60 never counts 29 February: Friday 1 March
    SYSTEMTIME end{2024, 2, 4, 29, 3, 0, 0, 0};  // 59 counts from 0 with the leap day: Thursday 29 February
    EXPECT_EQ(std::memcmp(&tzi.DaylightDate, &start, sizeof start), 0);
    EXPECT_EQ(std::memcmp(&tzi.StandardDate, &end, sizeof end), 0);
}

// Asks for the system's zone file by name first, then without TZ. The comparison covers whole
// records, including what follows the terminator in the name arrays, so both calls must fill those
// alike.
TEST_F(Win32TimeZone, WithoutTzTheZoneIsTheSystemOne) {
    setenv("TZ", ":/etc/localtime", 1);
    TIME_ZONE_INFORMATION system;
    DWORD systemId = GetTimeZoneInformation(&system);
    unsetenv("TZ");
    TIME_ZONE_INFORMATION unset;
    EXPECT_EQ(GetTimeZoneInformation(&unset), systemId);
    EXPECT_EQ(std::memcmp(&unset, &system, sizeof unset), 0);
}

TEST_F(Win32TimeZone, OverrideAnswersTheGivenRecordAndId) {
    // A zone that differs from the override in bias and id, so the answers show which of the two
    // was used, before and after the override is cleared.
    setenv("TZ", "JST-9", 1);
    TIME_ZONE_INFORMATION given{};
    given.Bias = 300;
    given.DaylightBias = -60;
    // First Sunday of April at 2:00; the line below is the last Sunday of October. The id passed
    // with the record is answered as given.
    given.DaylightDate = {0, 4, 0, 1, 2, 0, 0, 0};
    given.StandardDate = {0, 10, 0, 5, 2, 0, 0, 0};
    win32test::setTimeZoneInformation(given, TIME_ZONE_ID_DAYLIGHT);
    TIME_ZONE_INFORMATION tzi;
    EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_DAYLIGHT));
    EXPECT_EQ(std::memcmp(&tzi, &given, sizeof tzi), 0);
    win32test::clearTimeZoneOverride();
    EXPECT_EQ(GetTimeZoneInformation(&tzi), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
    EXPECT_EQ(tzi.Bias, -540);
}

TEST_F(Win32TimeZone, RefusesANullRecord) {
    SetLastError(0);
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
