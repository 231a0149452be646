// Writing records through CONVHOST.DLL: the item in the store, the duplicate setting from the host, the
// message service, and writes that a failing call ends with one report.
#include "JournalConversion.h"

#include "convhost/MessageService.h"

namespace hosttest {
namespace {

// Passes records to an open conversion and checks its answer, the reports, and the contents of the
// journal and the wastebasket. example() gives the same record each time for the same subject, so
// writing it twice makes a duplicate, which putMapInfo then tells the module to skip, replace or
// add. The answer alone doesn't show that an item was stored, because a dropped or skipped record
// also answers KRM_OK; the tests therefore count messages as well. Opening with true brings in the
// message service for creating, saving and finding the deleted items.
class WriteRecordTest : public JournalConversionTest {
protected:
    static convhost::Record example(const std::string& subject = "Call") {
        return {{startDate(1999, 7, 1), startTime(12, 0, 10), duration(90), text(10, subject)}};
    }
    // The property has to be present as a FILETIME, because the result of find is dereferenced
    // unchecked.
    std::uint64_t stored(const admin::MessageData& message, LONG lLid) {
        return admin::fileTicks(std::get<FILETIME>(*message.find(logTag(lLid, PT_SYSTIME))));
    }
};

TEST_F(WriteRecordTest, TheWorkedExampleIsStoredInUtc) {
    open();
    EXPECT_EQ(conversion->writeRecord(example()), KRM_OK);
    // The module asks for all sixteen fields, although the record holds four, and in an order of
    // its own: start and duration first, and the contact names in 14 before their addresses in 12
    // and 13.
    EXPECT_EQ(conversion->askedFields(),
              (std::vector<std::int16_t>{8, 9, 5, 1, 2, 3, 4, 14, 12, 13, 6, 7, 15, 16, 10, 11}));
    const auto messages = journal().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_MESSAGE_CLASS), "IPM.Activity");
    // 12:00:10 local time in July is 16:00 UTC once the seconds are dropped; 90 minutes later
    // gives the end at 17:30.
    EXPECT_EQ(stored(messages[0], 0x8706), admin::fileTicks(admin::fileTime(1999, 7, 1, 16, 0)));
    EXPECT_EQ(stored(messages[0], 0x8708), admin::fileTicks(admin::fileTime(1999, 7, 1, 17, 30)));
    EXPECT_EQ(messages[0].number(logTag(0x8707, PT_LONG)), 90);
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(WriteRecordTest, ARecordWithoutAUsableStartAnswersZeroAndWritesNothing) {
    open();
    EXPECT_EQ(conversion->writeRecord({{text(10, "no start")}}), KRM_OK);
    // One day before 1 April 1601, the earliest start that the round trip test stores.
    EXPECT_EQ(conversion->writeRecord({{startDate(1601, 3, 31), text(10, "too early")}}), KRM_OK);
    EXPECT_EQ(journal().messageCount(), 0u);
    EXPECT_TRUE(convhost::reports().empty()) << "a dropped record is no error";
}

TEST_F(WriteRecordTest, TheDuplicateSettingComesFromTheHostsMapInfo) {
    open();
    ASSERT_EQ(conversion->writeRecord(example()), KRM_OK);
    // The setting can change while the folder is open and applies from the next record on.
    ASSERT_EQ(conversion->putMapInfo(DUP_SKIP), KRM_OK);
    EXPECT_EQ(conversion->writeRecord(example()), KRM_OK);
    EXPECT_EQ(journal().messageCount(), 1u) << "skipped";
    ASSERT_EQ(conversion->putMapInfo(DUP_REPLACE), KRM_OK);
    EXPECT_EQ(conversion->writeRecord(example()), KRM_OK);
    EXPECT_EQ(journal().messageCount(), 1u);
    // Replacing moves the old item to the wastebasket instead of destroying it, so the journal
    // stays at one item while the wastebasket gains one.
    EXPECT_EQ(store->wastebasket().messageCount(), 1u) << "replaced";
    ASSERT_EQ(conversion->putMapInfo(DUP_ADD), KRM_OK);
    EXPECT_EQ(conversion->writeRecord(example()), KRM_OK);
    EXPECT_EQ(journal().messageCount(), 2u) << "added";
}

// A failed save used to be answered with 0 and lose the record without a word.
TEST_F(WriteRecordTest, AFailedSaveAnswers350WithOneReport) {
    open();
    ASSERT_EQ(conversion->writeRecord(example("kept")), KRM_OK);
    ASSERT_EQ(conversion->putMapInfo(DUP_REPLACE), KRM_OK);
    faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR);
    EXPECT_EQ(conversion->writeRecord(example("kept")), KRM_ERR_MAPI);
    const auto reports = convhost::reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].record.nCode, KRM_ERR_MAPI);
    EXPECT_EQ(reports[0].record.lSysErr, MAPI_E_DISK_ERROR);
    // The new item has to be saved before the old one is moved. In the reverse order, a failed
    // save would leave the journal with neither.
    EXPECT_EQ(journal().messageCount(), 1u) << "the item to be replaced stays";
    EXPECT_EQ(store->wastebasket().messageCount(), 0u);

    convhost::clearReports();
    // The fault was used up by the failed save, so the same record now goes through and the
    // replacement is completed.
    EXPECT_EQ(conversion->writeRecord(example("kept")), KRM_OK);
    EXPECT_EQ(journal().messageCount(), 1u);
    EXPECT_EQ(store->wastebasket().messageCount(), 1u);
    EXPECT_TRUE(convhost::reports().empty());
}

TEST_F(WriteRecordTest, TheMessageServiceCreatesAndSavesAndNamesDeletedItems) {
    open(true);
    ASSERT_EQ(conversion->writeRecord(example()), KRM_OK);
    ASSERT_EQ(conversion->putMapInfo(DUP_REPLACE), KRM_OK);
    ASSERT_EQ(conversion->writeRecord(example()), KRM_OK);
    EXPECT_EQ(conversion->service()->calls(MSGSVC_CREATE_MESSAGE), 2);
    EXPECT_EQ(conversion->service()->calls(MSGSVC_SAVE_MESSAGE), 2);
    // Two records, but one request for the folder: it is needed when there is an item to replace,
    // and the first write finds none.
    EXPECT_EQ(conversion->service()->calls(MSGSVC_SPECIAL_FOLDER), 1);
    const auto messages = journal().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_MESSAGE_CLASS), "IPM.Activity");
    EXPECT_EQ(store->wastebasket().messageCount(), 1u);
}

TEST_F(WriteRecordTest, AServiceThatCreatesNoMessageEndsTheRecordBeforeAnyField) {
    open(true);
    faults::failCall("IMAPIFolder::CreateMessage", MAPI_E_NO_ACCESS);
    EXPECT_EQ(conversion->writeRecord(example()), KRM_ERR_MAPI);
    // The message is created before any field is asked for, so the host isn't questioned about a
    // record that can't be stored.
    EXPECT_TRUE(conversion->askedFields().empty());
    const auto reports = convhost::reports();
    ASSERT_EQ(reports.size(), 1u);
    // The service's own result is passed on as the system error.
    EXPECT_EQ(reports[0].record.lSysErr, MAPI_E_NO_ACCESS);
    EXPECT_EQ(journal().messageCount(), 0u);
}

TEST_F(WriteRecordTest, AFailingCallLeavesNoObjectOrBufferBehind) {
    open();
    const std::size_t ulObjects = faults::liveObjects();
    const std::size_t ulBuffers = faults::liveBuffers();
    convhost::Record record = example();
    // Two contacts give the record recipients to write, which the ModifyRecipients fault below
    // depends on.
    record.fields.push_back(text(14, "Ann;Bob"));
    record.fields.push_back(text(12, "ann@example.org;bob@example.org"));
    record.fields.push_back(text(13, "SMTP;SMTP"));
    // The number picks the call to fail, so SetProps fails on its third call, when the message is
    // already partly filled and there is more to release.
    const std::pair<const char*, unsigned> aFaults[] = {
        {"IMessage::SetProps", 3}, {"IMessage::ModifyRecipients", 2}, {"IMessage::SaveChanges", 1}};
    for (const auto& [lpszMethod, nth] : aFaults) {
        faults::failCall(lpszMethod, MAPI_E_CALL_FAILED, nth);
        conversion->writeRecord(record);
        // Keeps a fault that wasn't reached from striking in the next round.
        faults::clearFaults();
        EXPECT_EQ(faults::liveObjects(), ulObjects) << lpszMethod;
        EXPECT_EQ(faults::liveBuffers(), ulBuffers) << lpszMethod;
    }
}

TEST_F(WriteRecordTest, WithoutAnOpenFolderNothingIsWritten) {
    open();
    ASSERT_EQ(conversion->close(), KRM_OK);
    // A closed folder is an error the host can see, unlike a record without a usable start, which
    // is dropped with KRM_OK.
    EXPECT_EQ(conversion->writeRecord(example()), KRM_ERR_NOT_OPEN);
    EXPECT_EQ(journal().messageCount(), 0u);
}

} // namespace
} // namespace hosttest
