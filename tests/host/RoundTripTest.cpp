// Records written through putRecordKRM read back through getRecordKRM field for field: texts, lists,
// words and local times on both sides of both zone changes.
#include "JournalConversion.h"

namespace hosttest {
namespace {

using convhost::FieldValue;

// Writes a record, checks the UTC times in the stored item, then opens the folder again and
// compares what is read with an expected list, byte for byte. Each RoundTripCase supplies both
// lists and both times, and the one test body runs once per case. The lists differ on purpose,
// because writing fills in defaults and normalises words and lists. The small functions here only
// shorten the case table.
FieldValue list(short nFieldNo, const std::vector<std::string>& items) {
    return FieldValue::packedList(nFieldNo, items);
}
FieldValue flag(short nFieldNo, bool bValue) {
    return FieldValue::flag(nFieldNo, bValue);
}

struct RoundTripCase {
    const char* lpszName;
    // May be in any order and leave fields out. A missing time becomes 0:00 and a missing duration
    // 30 minutes.
    std::vector<FieldValue> written;
    // Holds the normalised form: "Ann;Bob" comes back as a packed list, "A;B" as "A; B", "LOW" as
    // "Low". Field 10 is expected even when empty, and field 7 is left out when the sensitivity is
    // "Normal".
    std::vector<FieldValue> read; // in the order the reader delivers them
    std::uint64_t ullStartUtc;
    // The duration is added on the local clock and the sum is converted with its own offset. On 31
    // October 1999, 1:30 plus 60 minutes is 2:30; the start is four hours behind UTC and gives
    // 5:30, the end is five hours behind and gives 7:30. The duration is stored separately, so it
    // still reads back as 60.
    std::uint64_t ullEndUtc;
};

class RoundTripTest : public JournalConversionTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ReadsBackWhatWasWritten) {
    const RoundTripCase& c = GetParam();
    open();
    ASSERT_EQ(conversion->writeRecord({c.written}), KRM_OK);

    const auto messages = journal().messages();
    ASSERT_EQ(messages.size(), 1u);
    // Takes for granted that the item has the property as a FILETIME; the writer sets both times
    // in each case here.
    const auto utcOf = [&](LONG lLid) {
        return admin::fileTicks(std::get<FILETIME>(*messages[0].find(logTag(lLid, PT_SYSTIME))));
    };
    EXPECT_EQ(utcOf(0x8706), c.ullStartUtc);
    EXPECT_EQ(utcOf(0x8708), c.ullEndUtc);

    // The folder counts its rows when it is opened, so the new item is read through a fresh
    // opening.
    reopen();
    std::vector<convhost::DeliveredValue> delivered;
    ASSERT_EQ(conversion->readRecord(REQ_FIRST, 0, delivered), KRM_OK);
    // Stops the test on a different count, because the loop indexes c.read by the position in
    // delivered.
    ASSERT_EQ(delivered.size(), c.read.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].value.nFieldNo, c.read[i].nFieldNo) << i;
        EXPECT_EQ(delivered[i].value.nDataKind, c.read[i].nDataKind) << "field " << c.read[i].nFieldNo;
        EXPECT_EQ(delivered[i].value.bytes, c.read[i].bytes) << "field " << c.read[i].nFieldNo;
    }
    EXPECT_TRUE(convhost::reports().empty());
}

// Turns a UTC date and time into a single integer, so that a stored time can be compared with ==.
std::uint64_t utc(int y, int mo, int d, int h, int mi) {
    return admin::fileTicks(admin::fileTime(y, mo, d, h, mi));
}

// In summer 12:00 local time is stored as 16:00 UTC, in winter 0:00 as 5:00. The 10 seconds
// written in "EveryField" are dropped. On 4 April 1999 the offset changes from five hours to four,
// so 1:30 is stored as 6:30 and 4:00 as 8:00. A true field 7 reads back with "Private" in field
// 15, while "personal" and "Confidential" give a false one. "TheFirstBoundary" uses 1 April 1601,
// stored without any shift, and a duration of 0, which must not turn into the default of 30.
INSTANTIATE_TEST_SUITE_P(
    Records, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"EveryField",
                      {startDate(1999, 7, 1), startTime(12, 0, 10), duration(90), text(10, "Call with Ann"),
                       text(1, "Agenda"), text(2, "Acct 7"), list(3, {"x", "y"}), text(4, "A;B"),
                       text(6, "12 km"), flag(7, true), text(11, "Phone call"), text(14, "Ann;Bob"),
                       text(12, "ann@example.org;bob@example.org"), text(13, "SMTP;SMTP"), text(16, "high")},
                      {text(10, "Call with Ann"), text(1, "Agenda"), startDate(1999, 7, 1), startTime(12, 0),
                       duration(90), text(2, "Acct 7"), list(3, {"x", "y"}), text(4, "A; B"),
                       text(6, "12 km"), flag(7, true), text(11, "Phone call"),
                       list(12, {"ann@example.org", "bob@example.org"}), list(13, {"SMTP", "SMTP"}),
                       list(14, {"Ann", "Bob"}), text(15, "Private"), text(16, "High")},
                      utc(1999, 7, 1, 16, 0),
                      utc(1999, 7, 1, 17, 30)},
        RoundTripCase{"OnlyAStartDateInWinter",
                      {startDate(2000, 1, 15)},
                      {text(10, ""), startDate(2000, 1, 15), startTime(0, 0), duration(30),
                       text(15, "Normal"), text(16, "Normal")},
                      utc(2000, 1, 15, 5, 0),
                      utc(2000, 1, 15, 5, 30)},
        RoundTripCase{"BeforeTheDaylightChange",
                      {startDate(1999, 4, 4), startTime(1, 30), duration(60), text(15, "personal")},
                      {text(10, ""), startDate(1999, 4, 4), startTime(1, 30), duration(60), flag(7, false),
                       text(15, "Personal"), text(16, "Normal")},
                      utc(1999, 4, 4, 6, 30),
                      utc(1999, 4, 4, 6, 30)},
        RoundTripCase{"AfterTheDaylightChange",
                      {startDate(1999, 4, 4), startTime(4, 0), duration(45), text(16, "LOW")},
                      {text(10, ""), startDate(1999, 4, 4), startTime(4, 0), duration(45), text(15, "Normal"),
                       text(16, "Low")},
                      utc(1999, 4, 4, 8, 0),
                      utc(1999, 4, 4, 8, 45)},
        RoundTripCase{"BeforeTheStandardChange",
                      {startDate(1999, 10, 31), startTime(1, 30), duration(60), text(15, "Confidential")},
                      {text(10, ""), startDate(1999, 10, 31), startTime(1, 30), duration(60), flag(7, false),
                       text(15, "Confidential"), text(16, "Normal")},
                      utc(1999, 10, 31, 5, 30),
                      utc(1999, 10, 31, 7, 30)},
        RoundTripCase{"AfterTheStandardChange",
                      {startDate(1999, 10, 31), startTime(3, 0), text(10, "late")},
                      {text(10, "late"), startDate(1999, 10, 31), startTime(3, 0), duration(30),
                       text(15, "Normal"), text(16, "Normal")},
                      utc(1999, 10, 31, 8, 0),
                      utc(1999, 10, 31, 8, 30)},
        RoundTripCase{"TheFirstBoundary",
                      {startDate(1601, 4, 1), duration(0)},
                      {text(10, ""), startDate(1601, 4, 1), startTime(0, 0), duration(0), text(15, "Normal"),
                       text(16, "Normal")},
                      utc(1601, 4, 1, 0, 0),
                      utc(1601, 4, 1, 0, 0)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.lpszName); });

} // namespace
} // namespace hosttest
