// Reading journal items through CONVHOST.DLL: every field of a seeded item in the fixed order with the
// start in local time, the percent field over a folder, and a read that a failing MAPI call ends.
#include <stdexcept>

#include "JournalConversion.h"

namespace hosttest {
namespace {

// Property sets of the journal item's named properties, written out here on their own.
constexpr GUID guidCommon = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Properties in this set are looked up by name, such as "Keywords", while those in guidCommon are
// looked up by number.
constexpr GUID guidPublicStrings = {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The journal is opened after the items are seeded: the folder counts its rows when it opens.
class ReadRecordTest : public JournalConversionTest {
protected:
    // Adds the item straight to the store, without the conversion, so that reading is tested
    // independently of writing.
    void seed(const admin::Props& props, const std::vector<admin::Recipient>& recipients = {}) {
        journal().addMessage(props, recipients);
    }

    // Clearing first means that delivered holds the values of this read alone, even when it fails
    // halfway. The number matters for REQ_BY_NUMBER; the other requests leave it at 0.
    KRMRESULT read(std::int16_t nKind, std::int16_t nNumber = 0) {
        delivered.clear();
        return conversion->readRecord(nKind, nNumber, delivered);
    }

    // Keeps the order of delivery, so one comparison covers missing fields, extra fields and wrong
    // order.
    std::vector<std::int16_t> fieldNumbers() const {
        std::vector<std::int16_t> numbers;
        for (const convhost::DeliveredValue& d : delivered)
            numbers.push_back(d.value.nFieldNo);
        return numbers;
    }

    // A missing field throws, which fails the test with the field's number in the message instead
    // of reading a wrong value. The reference points into delivered and is valid until the next
    // read.
    const convhost::FieldValue& value(std::int16_t nFieldNo) const {
        for (const convhost::DeliveredValue& d : delivered)
            if (d.value.nFieldNo == nFieldNo)
                return d.value;
        throw std::out_of_range("field " + std::to_string(nFieldNo) + " not delivered");
    }

    // Tags of named properties are assigned by the store, so the tag has to be asked for and can't
    // be written as a constant.
    ULONG commonTag(LONG lid, ULONG type) { return store->namedTag(guidCommon, lid, type); }

    // The item with every field, two contacts and a carbon copy.
    void seedFullItem() {
        // The start, 16:30 UTC in July, is 12:30 local time at four hours behind UTC, and the end
        // lies 45 minutes later, in line with the duration. Cy is a carbon copy and must not show
        // up among the contacts. Bob's address is of type EX, so the address types can be told
        // apart. Sensitivity 3 reads as "Confidential" and priority -1 as "Low".
        seed({{PR_SUBJECT, "Call with Ann"},
              {PR_BODY, "Agenda"},
              {logTag(0x8706, PT_SYSTIME), admin::fileTime(1999, 7, 1, 16, 30)},
              {logTag(0x8708, PT_SYSTIME), admin::fileTime(1999, 7, 1, 17, 15)},
              {logTag(0x8707, PT_LONG), 45},
              {commonTag(0x8535, PT_STRING8), "Acct 7"},
              {store->namedTag(guidPublicStrings, "Keywords", PT_MV_STRING8), admin::Strings{"x", "y"}},
              {commonTag(0x8539, PT_MV_STRING8), admin::Strings{"A", "B"}},
              {commonTag(0x8534, PT_STRING8), "12 km"},
              {PR_SENSITIVITY, 3},
              {logTag(0x8700, PT_STRING8), "Phone call"},
              {logTag(0x8712, PT_STRING8), "Phone call"},
              {PR_PRIORITY, -1}},
             {admin::recipient("Ann", "ann@example.org", "SMTP"),
              admin::recipient("Bob", "/o=Org/cn=bob", "EX"),
              admin::recipient("Cy", "cy@example.org", "SMTP", MAPI_CC)});
    }

    std::vector<convhost::DeliveredValue> delivered;
};

TEST_F(ReadRecordTest, DeliversEveryFieldInTheFixedOrderWithTheLocalStart) {
    seedFullItem();
    open();
    std::vector<FieldInfoDef> fields;
    MapInfoDef info{};
    ASSERT_EQ(conversion->mapInfo(fields, info), KRM_OK);
    // Has to hold before the loop below, which uses field numbers 1 to 16 as positions 0 to 15 in
    // this vector.
    ASSERT_EQ(fields.size(), 16u);

    ASSERT_EQ(read(REQ_FIRST), KRM_OK);
    // The order is part of the contract with the host and isn't numeric: the subject, field 10,
    // comes first.
    EXPECT_EQ(fieldNumbers(),
              (std::vector<std::int16_t>{10, 1, 8, 9, 5, 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(value(10).asText(), "Call with Ann");
    EXPECT_EQ(value(1).asText(), "Agenda");
    const DateValueDef dvDate = *value(8).asDate();
    EXPECT_EQ((std::vector<int>{dvDate.nYear, dvDate.nMonth, dvDate.nDay}), (std::vector<int>{1999, 7, 1}));
    const TimeValueDef tvTime = *value(9).asTime();
    // 16:30 UTC less the four hours of daylight time.
    EXPECT_EQ((std::vector<int>{tvTime.nHour, tvTime.nMinute, tvTime.nSecond}),
              (std::vector<int>{12, 30, 0}));
    EXPECT_EQ(value(5).asNumber(), 45);
    EXPECT_EQ(value(2).asText(), "Acct 7");
    EXPECT_EQ(value(3).asPackedList(), (std::vector<std::string>{"x", "y"}));
    // The two strings of the multi-valued property are joined into one text with "; ", while the
    // keywords in field 3 stay a packed list.
    EXPECT_EQ(value(4).asText(), "A; B");
    EXPECT_EQ(value(6).asText(), "12 km");
    // Field 7 is delivered although it is false, because the sensitivity isn't normal; field 15
    // carries the exact word.
    EXPECT_EQ(value(7).asFlag(), false);
    EXPECT_EQ(value(11).asText(), "Phone call");
    // Fields 12, 13 and 14 are parallel lists: the second entry of each belongs to Bob.
    EXPECT_EQ(value(12).asPackedList(), (std::vector<std::string>{"ann@example.org", "/o=Org/cn=bob"}));
    EXPECT_EQ(value(13).asPackedList(), (std::vector<std::string>{"SMTP", "EX"}));
    EXPECT_EQ(value(14).asPackedList(), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(value(15).asText(), "Confidential");
    EXPECT_EQ(value(16).asText(), "Low");

    // Each value record repeats the head of its descriptor: number, identifier and kind.
    for (const convhost::DeliveredValue& d : delivered) {
        // Field numbers start at 1, so field 10 has its descriptor at index 9.
        const FieldInfoDef& field = fields[static_cast<std::size_t>(d.value.nFieldNo - 1)];
        EXPECT_EQ(std::memcmp(d.def.abHead, &field, FIELD_HEAD_SIZE), 0) << d.value.nFieldNo;
        EXPECT_EQ(d.value.nDataKind, field.nDataKind);
        // The length is the size of the value's own bytes, so it varies with the content and isn't
        // part of the compared head.
        EXPECT_EQ(d.def.lLength, static_cast<std::int32_t>(d.value.bytes.size()));
    }
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(ReadRecordTest, ThePercentFieldFollowsTheRecordsAndEndsAt100) {
    for (const char* lpszSubject : {"S1", "S2", "S3", "S4"})
        seed({{PR_SUBJECT, lpszSubject}});
    open();
    // The percentage counts the records before the current one: with four items, the third has two
    // before it and gives 2 * 100 / 4 = 50.
    const std::pair<std::int16_t, const char*> aExpected[] = {{0, "S1"}, {25, "S2"}, {50, "S3"}, {75, "S4"}};
    std::int16_t nKind = REQ_FIRST;
    for (const auto& [nPercent, lpszSubject] : aExpected) {
        ASSERT_EQ(read(nKind), KRM_OK);
        EXPECT_EQ(conversion->percent(), nPercent);
        EXPECT_EQ(value(10).asText(), lpszSubject);
        nKind = REQ_NEXT;
    }
    // Running past the last record is what brings the percentage to 100; the last record itself
    // still shows 75.
    EXPECT_EQ(read(REQ_NEXT), KRM_NO_RECORD);
    EXPECT_EQ(conversion->percent(), 100);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(read(REQ_BY_NUMBER, 9), KRM_NO_RECORD);
    EXPECT_TRUE(delivered.empty());
    // Reaching the end doesn't spoil the cursor: a read by number still works afterwards, and
    // numbers count from 1.
    EXPECT_EQ(read(REQ_BY_NUMBER, 2), KRM_OK);
    EXPECT_EQ(value(10).asText(), "S2");
    EXPECT_TRUE(convhost::reports().empty()) << "no record is no error";
}

TEST_F(ReadRecordTest, AFailingCallEndsTheRecordWithOneReportAndTheNextReadsWhole) {
    // nth says which call of the method fails, counting from 1. deliveredBefore lists the fields
    // that reach the host before that call, since values already handed over aren't taken back.
    struct Case {
        const char* lpszMethod;
        unsigned nth;
        HRESULT hr;
        std::vector<std::int16_t> deliveredBefore;
    };
    const Case aCases[] = {
        {"IMessage::GetRecipientTable", 1, MAPI_E_NO_ACCESS, {}},
        {"IMAPITable::SetColumns", 1, MAPI_E_BUSY, {}},
        // The subject and the body load; the start does not.
        {"IMessage::GetProps", 3, MAPI_E_CALL_FAILED, {10, 1}},
    };
    // One pair per case: full items land on numbers 1, 3 and 5, and the short item that follows
    // each on 2, 4 and 6.
    for (std::size_t i = 0; i < std::size(aCases); ++i) {
        seedFullItem();
        seed({{PR_SUBJECT, "second"}, {PR_BODY, "short"}}, {admin::recipient("Bob", "bob@example.org")});
    }
    open();
    // Taken after open(), so that everything the open conversion holds is part of the baseline.
    const std::size_t ulObjects = faults::liveObjects();
    const std::size_t ulBuffers = faults::liveBuffers();

    std::int16_t nFullItem = 1;
    for (const Case& c : aCases) {
        convhost::clearReports();
        faults::failCall(c.lpszMethod, c.hr, c.nth);
        EXPECT_EQ(read(REQ_BY_NUMBER, nFullItem), KRM_ERR_MAPI) << c.lpszMethod;
        EXPECT_EQ(fieldNumbers(), c.deliveredBefore) << c.lpszMethod;
        const std::vector<convhost::Report> reports = convhost::reports();
        ASSERT_EQ(reports.size(), 1u) << c.lpszMethod;
        EXPECT_EQ(reports[0].record.nCategory, ERR_CATEGORY_SYSTEM_VALUE);
        EXPECT_EQ(reports[0].record.nCode, KRM_ERR_MAPI);
        // nCode carries the general error, the same for each case, and lSysErr the result of the
        // MAPI call that failed.
        EXPECT_EQ(reports[0].record.lSysErr, c.hr) << c.lpszMethod;
        EXPECT_EQ(reports[0].file, "KQJRNL");
        // Disarms anything left over, so that the following read meets no fault.
        faults::clearFaults();
        EXPECT_EQ(faults::liveObjects(), ulObjects) << c.lpszMethod << ": the message is released";
        EXPECT_EQ(faults::liveBuffers(), ulBuffers)
            << c.lpszMethod << ": the item kept nothing of the record";

        convhost::clearReports();
        // The failed record counts as read: REQ_NEXT goes on to the short item instead of trying
        // the full one again.
        ASSERT_EQ(read(REQ_NEXT), KRM_OK) << c.lpszMethod;
        // The short item has no start, so fields 8, 9 and 5 are left out. Fields 15 and 16 come
        // even though neither sensitivity nor priority was seeded.
        EXPECT_EQ(fieldNumbers(), (std::vector<std::int16_t>{10, 1, 12, 13, 14, 15, 16}));
        EXPECT_EQ(value(10).asText(), "second");
        EXPECT_EQ(value(14).asPackedList(), (std::vector<std::string>{"Bob"}));
        EXPECT_TRUE(convhost::reports().empty());
        nFullItem += 2;
    }
}

TEST_F(ReadRecordTest, RecipientsThatCantBeFetchedCostOnlyTheContacts) {
    seedFullItem();
    open();
    // The cursor's row, then the recipients.
    faults::failCall("IMAPITable::QueryRows", MAPI_E_CALL_FAILED, 2);
    ASSERT_EQ(read(REQ_FIRST), KRM_OK);
    // Compared with the full order, just 12, 13 and 14 are missing, and the read still answers
    // KRM_OK without a report.
    EXPECT_EQ(fieldNumbers(), (std::vector<std::int16_t>{10, 1, 8, 9, 5, 2, 3, 4, 6, 7, 11, 15, 16}));
    EXPECT_TRUE(convhost::reports().empty());
}

} // namespace
} // namespace hosttest
