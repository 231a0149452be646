// The start, end and duration of written items, stored in UTC by the example zone.
#include "WriterFixture.h"

namespace writertest {
namespace {

// An empty optional means that the host has no value for the field, which differs from a value of
// zero: no duration gives 30 minutes, a duration of 0 stays 0. When bWritten is false the three
// expected values aren't looked at.
struct TimesCase {
    const char* lpszName;
    DateValueDef dvStart;
    std::optional<TimeValueDef> tvStart;
    std::optional<LONG> lDuration;
    bool bWritten;
    std::uint64_t ullStart; // UTC
    std::uint64_t ullEnd;   // UTC
    LONG lStoredDuration;
};

class WriteTimesTest : public WriterTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(WriteTimesTest, StoresStartEndAndDurationInUtc) {
    const TimesCase& c = GetParam();
    HostRecord record;
    record.date(c.dvStart.nYear, c.dvStart.nMonth, c.dvStart.nDay);
    // Left out, the field is answered with KRM_NO_FIELD_VALUE and the start falls on midnight.
    if (c.tvStart)
        record.time(c.tvStart->nHour, c.tvStart->nMinute, c.tvStart->nSecond);
    if (c.lDuration)
        record.duration(*c.lDuration);

    // The result is 0 for records that are skipped too, so only the store tells whether something
    // was written.
    EXPECT_EQ(write(record), 0);

    const auto messages = saved();
    // The cases outside the range do supply a duration, yet it isn't asked for: the start alone
    // decides, before anything else is read.
    if (!c.bWritten) {
        EXPECT_TRUE(messages.empty());
        // Nothing is asked beyond what decided it.
        EXPECT_EQ(record.asked, (std::vector<short>{FIELD_START_DATE, FIELD_START_TIME}));
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    const admin::MessageData& message = messages[0];
    // Ticks are compared exactly, so a leftover second would fail: 12:00:10 local has to be stored
    // as 16:00:00.
    EXPECT_EQ(ticksOf(message, startTag()), c.ullStart);
    EXPECT_EQ(ticksOf(message, endTag()), c.ullEnd);
    EXPECT_EQ(message.number(durationTag()), c.lStoredDuration);
}

// The end is reckoned in local time and then shifted by itself. In EndAcrossTheStandardChange
// 01:30 is four hours behind and gives 05:30, while 02:30 is five behind and gives 07:30: two
// hours apart, with 60 minutes stored. FirstBoundary keeps 00:00 unshifted, but its end, 00:30, is
// no boundary and becomes 05:30. The range is checked on the local value with its seconds: 23:59
// on 31 March 1601 is refused although its shifted time would lie inside, and 23:59:01 on the last
// day is refused although the seconds would be dropped later.
INSTANTIATE_TEST_SUITE_P(
    Records, WriteTimesTest,
    ::testing::Values(
        // Summer time: four hours behind; the seconds go with the zone shift.
        TimesCase{"WorkedExample",
                  {1999, 7, 1},
                  TimeValueDef{12, 0, 10},
                  90,
                  true,
                  utc(1999, 7, 1, 16, 0),
                  utc(1999, 7, 1, 17, 30),
                  90},
        // Winter, midnight, the default duration.
        TimesCase{"OnlyAStartDate",
                  {2000, 1, 15},
                  std::nullopt,
                  std::nullopt,
                  true,
                  utc(2000, 1, 15, 5, 0),
                  utc(2000, 1, 15, 5, 30),
                  30},
        TimesCase{"NegativeDurationIsThirty",
                  {2000, 1, 15},
                  TimeValueDef{9, 0, 0},
                  -5,
                  true,
                  utc(2000, 1, 15, 14, 0),
                  utc(2000, 1, 15, 14, 30),
                  30},
        TimesCase{"ZeroDuration",
                  {2000, 1, 15},
                  TimeValueDef{9, 0, 0},
                  0,
                  true,
                  utc(2000, 1, 15, 14, 0),
                  utc(2000, 1, 15, 14, 0),
                  0},
        // The end crosses the change back to standard time: 01:30 daylight plus 60 minutes is 02:30 local.
        TimesCase{"EndAcrossTheStandardChange",
                  {1999, 10, 31},
                  TimeValueDef{1, 30, 0},
                  60,
                  true,
                  utc(1999, 10, 31, 5, 30),
                  utc(1999, 10, 31, 7, 30),
                  60},
        TimesCase{"DurationOverTheYearEnd",
                  {1999, 12, 31},
                  TimeValueDef{23, 0, 0},
                  120,
                  true,
                  utc(2000, 1, 1, 4, 0),
                  utc(2000, 1, 1, 6, 0),
                  120},
        // The boundaries are stored as they are.
        TimesCase{"FirstBoundary",
                  {1601, 4, 1},
                  std::nullopt,
                  std::nullopt,
                  true,
                  utc(1601, 4, 1, 0, 0),
                  utc(1601, 4, 1, 5, 30),
                  30},
        TimesCase{"LastBoundary",
                  {4500, 8, 31},
                  TimeValueDef{23, 59, 0},
                  0,
                  true,
                  utc(4500, 8, 31, 23, 59),
                  utc(4500, 8, 31, 23, 59),
                  0},
        // Seconds make it another value than the boundary: shifted, seconds dropped.
        TimesCase{"FirstBoundaryWithSeconds",
                  {1601, 4, 1},
                  TimeValueDef{0, 0, 30},
                  30,
                  true,
                  utc(1601, 4, 1, 5, 0),
                  utc(1601, 4, 1, 5, 30),
                  30},
        TimesCase{
            "OneMinuteBeforeTheFirstBoundary", {1601, 3, 31}, TimeValueDef{23, 59, 0}, 30, false, 0, 0, 0},
        TimesCase{"OneMinuteAfterTheLastBoundary", {4500, 9, 1}, std::nullopt, 30, false, 0, 0, 0},
        TimesCase{"LastBoundaryWithSeconds", {4500, 8, 31}, TimeValueDef{23, 59, 1}, 30, false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TimesCase>& info) { return std::string(info.param.lpszName); });

TEST_F(WriterTest, ARecordWithoutAStartDateWritesNothingAndAsksNothingElse) {
    HostRecord record;
    // Time, duration and subject are all supplied, so the single number in asked shows that the
    // writer stopped by itself, not for want of values.
    record.time(10, 0).duration(60).text(FIELD_SUBJECT, "no date");
    EXPECT_EQ(write(record), 0);
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(record.asked, (std::vector<short>{FIELD_START_DATE}));
}

} // namespace
} // namespace writertest
