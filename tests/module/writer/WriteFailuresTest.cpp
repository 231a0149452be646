// Failing MAPI calls of a write: a failure ends the record with one CKQError 350 and leaves nothing of it
// in the store; the items it would have replaced stay; the next record writes normally.
#include "WriterFixture.h"

namespace writertest {
namespace {

enum class Outcome {
    Raises,  // CKQError 350 with the injected result; the folder as before
    Written, // the new item saved, the equal items moved
};

// One injected fault and what must come of it. nth counts the calls of lpszMethod from the moment
// the fault is set: the two writes in SetUp have already created messages, and 1 still means the
// first call of the tested write.
struct FailureCase {
    const char* lpszName;
    const char* lpszMethod;
    HRESULT hr;
    unsigned nth;
    Outcome outcome;
};

class WriteFailureTest : public WriterTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // Stores two equal items, since DUP_ADD doesn't replace the first by the second. Two are
    // needed so that the search reads more than one row, which SecondQueryRowsFails relies on.
    void SetUp() override {
        WriterTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            HostRecord old = keyed("equal");
            old.text(FIELD_BODY, "old");
            ASSERT_EQ(write(old), 0);
        }
    }

    // A replace-mode record that uses every kind of call a write makes.
    static HostRecord full() {
        // The same keys as the stored items, so that the search and the move take place; the body
        // "new" is what newItems tells the new item by.
        HostRecord record = keyed("equal");
        record.text(FIELD_BODY, "new")
            .text(FIELD_COMPANIES, "A;B")
            .list(FIELD_CATEGORIES, {"x"})
            .text(FIELD_CONTACT_NAME, "Ann")
            .text(FIELD_CONTACT_ADDRESS, "ann@example.com")
            .text(FIELD_SENSITIVITY, "Personal");
        return record;
    }

    // Counts by the body, because subject and start are the same in the old and the new items.
    std::size_t newItems() const {
        const auto messages = saved();
        return std::count_if(messages.begin(), messages.end(),
                             [](const admin::MessageData& m) { return m.text(PR_BODY) == "new"; });
    }
};

TEST_P(WriteFailureTest, EndsTheRecordOrWritesItAsTheCallTells) {
    const FailureCase& c = GetParam();
    // Set only now, after SetUp has written its items, so that the fault can't hit those.
    faults::failCall(c.lpszMethod, c.hr, c.nth);
    HostRecord record = full();
    const Raised raised = writeRaising(record, DUP_REPLACE);
    // Cleared before the checks, so that a fault that was never reached can't hit the next record.
    faults::clearFaults();

    switch (c.outcome) {
    case Outcome::Raises:
        ASSERT_TRUE(raised.bRaised);
        EXPECT_EQ(raised.nCode, KRM_ERR_MAPI);
        EXPECT_EQ(raised.hr, c.hr);
        // This holds even when the move fails: the new item must not stay beside the old ones.
        EXPECT_EQ(newItems(), 0u);
        EXPECT_EQ(saved().size(), 2u) << "the equal items stay";
        EXPECT_TRUE(deleted().empty());
        break;
    case Outcome::Written:
        EXPECT_FALSE(raised.bRaised);
        EXPECT_EQ(newItems(), 1u);
        EXPECT_EQ(saved().size(), 1u);
        // Both old items are moved; with the one new item left in the journal, none is lost or
        // doubled.
        EXPECT_EQ(deleted().size(), 2u);
        break;
    }

    // The item is ready for the next record.
    HostRecord next = keyed("next");
    // Uses the same item and folder objects again, so anything the failed record left in them
    // would show here. Its subject has no equal, so nothing is moved.
    EXPECT_EQ(write(next, DUP_REPLACE), 0);
    const auto messages = saved();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const admin::MessageData& m) { return m.text(PR_SUBJECT) == "next"; }));
}

constexpr HRESULT kWarning = MAPI_W_ERRORS_RETURNED;

// The numbers for a method called repeatedly follow the order of the write: SetProps sets the
// class in call 1, the start in 2, the duration in 4 and the subject in 9; SetColumns serves the
// recipients in call 1 and the search for equal items in 2. A changed order of these calls needs
// new numbers here. Warnings aren't treated alike: on SetColumns for the search, SeekRow and
// QueryRows they end the record, while on CreateMessage, SetProps, FindRow, SaveChanges and
// CopyMessages the record is written.
INSTANTIATE_TEST_SUITE_P(
    Calls, WriteFailureTest,
    ::testing::Values(
        FailureCase{"CreateMessageFails", "IMAPIFolder::CreateMessage", MAPI_E_NO_ACCESS, 1, Outcome::Raises},
        FailureCase{"CreateMessageWarns", "IMAPIFolder::CreateMessage", kWarning, 1, Outcome::Written},
        FailureCase{"MessageClassFails", "IMessage::SetProps", MAPI_E_CALL_FAILED, 1, Outcome::Raises},
        FailureCase{"StartFails", "IMessage::SetProps", MAPI_E_CALL_FAILED, 2, Outcome::Raises},
        FailureCase{"DurationFails", "IMessage::SetProps", MAPI_E_CALL_FAILED, 4, Outcome::Raises},
        FailureCase{"SubjectFails", "IMessage::SetProps", MAPI_E_NOT_ENOUGH_MEMORY, 9, Outcome::Raises},
        FailureCase{"SetPropsWarns", "IMessage::SetProps", kWarning, 3, Outcome::Written},
        FailureCase{"RecipientTableFails", "IMessage::GetRecipientTable", MAPI_E_NO_SUPPORT, 1,
                    Outcome::Raises},
        FailureCase{"RecipientColumnsFail", "IMAPITable::SetColumns", MAPI_E_CALL_FAILED, 1, Outcome::Raises},
        FailureCase{"MatchColumnsFail", "IMAPITable::SetColumns", MAPI_E_CALL_FAILED, 2, Outcome::Raises},
        FailureCase{"MatchColumnsWarn", "IMAPITable::SetColumns", kWarning, 2, Outcome::Raises},
        FailureCase{"SeekRowFails", "IMAPITable::SeekRow", MAPI_E_CALL_FAILED, 1, Outcome::Raises},
        FailureCase{"SeekRowWarns", "IMAPITable::SeekRow", kWarning, 1, Outcome::Raises},
        FailureCase{"FindRowFails", "IMAPITable::FindRow", MAPI_E_CALL_FAILED, 1, Outcome::Raises},
        FailureCase{"FindRowWarns", "IMAPITable::FindRow", kWarning, 1, Outcome::Written},
        FailureCase{"QueryRowsFails", "IMAPITable::QueryRows", MAPI_E_CALL_FAILED, 1, Outcome::Raises},
        FailureCase{"SecondQueryRowsFails", "IMAPITable::QueryRows", MAPI_E_CALL_FAILED, 2, Outcome::Raises},
        FailureCase{"QueryRowsWarns", "IMAPITable::QueryRows", kWarning, 1, Outcome::Raises},
        FailureCase{"SaveFails", "IMessage::SaveChanges", MAPI_E_DISK_ERROR, 1, Outcome::Raises},
        FailureCase{"SaveWarns", "IMessage::SaveChanges", kWarning, 1, Outcome::Written},
        FailureCase{"MoveFails", "IMAPIFolder::CopyMessages", MAPI_E_NO_ACCESS, 1, Outcome::Raises},
        FailureCase{"MoveWarns", "IMAPIFolder::CopyMessages", MAPI_W_PARTIAL_COMPLETION, 1, Outcome::Written},
        // Contacts that can't be made complete are written without what failed.
        FailureCase{"OneOffFails", "IAddrBook::CreateOneOff", MAPI_E_CALL_FAILED, 1, Outcome::Written},
        FailureCase{"RecipientRefused", "IMessage::ModifyRecipients", MAPI_E_INVALID_PARAMETER, 1,
                    Outcome::Written}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.lpszName); });

// Every allocation of a write, failing in turn: the record ends or, where the allocation is the
// provider's and optional, is written whole; never half.
TEST_F(WriterTest, EveryFailedAllocationEndsTheRecordWithNothingStored) {
    HostRecord old = keyed("equal");
    old.text(FIELD_BODY, "old");
    ASSERT_EQ(write(old), 0);

    int nRaised = 0;
    // Each round fails one later allocation than the round before. The first record that doesn't
    // raise ends the loop, so 400 is only a limit against running on forever.
    for (unsigned nth = 1; nth < 400; ++nth) {
        // Built before the fault is set, so that the record's own allocations aren't counted.
        HostRecord record = keyed("equal");
        record.text(FIELD_BODY, "new").text(FIELD_CONTACT_NAME, "Ann;Bob").text(FIELD_COMPANIES, "A;B");
        faults::failAllocation(nth);
        const Raised raised = writeRaising(record, DUP_REPLACE);
        // Lifted before the store is read, so that the checks can allocate.
        faults::clearFaults();
        const auto messages = saved();
        if (!raised.bRaised) {
            // Past the last allocation the record writes normally.
            ASSERT_EQ(messages.size(), 1u) << nth;
            EXPECT_EQ(messages[0].text(PR_BODY), "new") << nth;
            break;
        }
        ++nRaised;
        EXPECT_EQ(raised.nCode, KRM_ERR_MAPI) << nth;
        // The one old item must still be there after each failure, which also gives the next round
        // the same start: one equal item to replace.
        ASSERT_EQ(messages.size(), 1u) << nth;
        EXPECT_EQ(messages[0].text(PR_BODY), "old") << nth;
        EXPECT_TRUE(deleted().empty()) << nth;
    }
    // Guards against a test that proves nothing: if the injected failures didn't reach the write,
    // the first round would succeed and end the loop.
    EXPECT_GT(nRaised, 5);
}

} // namespace
} // namespace writertest
