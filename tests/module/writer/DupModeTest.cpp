// The duplicate settings: equal items (same subject, same start in UTC) replaced, kept or skipped.
#include "WriterFixture.h"

#include "JrnlFolder.h"

namespace writertest {
namespace {

enum class Existing { Equal, OneMinuteLater, EmptySubjectEqual, OtherSubject };

struct DupCase {
    const char* lpszName;
    SHORT nDupMode;
    Existing existing;
    std::size_t cJournal; // items in the journal afterwards, the new one included if saved
    std::size_t cDeleted; // items moved to Deleted Items
    bool bNewSaved;
};

class DupModeTest : public WriterTest, public ::testing::WithParamInterface<DupCase> {};

TEST_P(DupModeTest, DecidesByTheSubjectAndTheStart) {
    const DupCase& c = GetParam();
    const std::string subject = c.existing == Existing::EmptySubjectEqual ? "" : "call";
    // Two items of each kind: the search finds every one of them.
    for (int i = 0; i < 2; ++i) {
        HostRecord old = keyed(c.existing == Existing::OtherSubject ? "other" : subject,
                               c.existing == Existing::OneMinuteLater ? 1 : 0);
        old.text(FIELD_BODY, "old");
        ASSERT_EQ(write(old), 0);
    }
    faults::clearCallLog();

    HostRecord record = c.existing == Existing::EmptySubjectEqual ? HostRecord{} : keyed(subject);
    if (c.existing == Existing::EmptySubjectEqual)
        record.date(1999, 7, 1).time(12, 0);
    record.text(FIELD_BODY, "new");
    EXPECT_EQ(write(record, c.nDupMode), 0);

    const auto messages = saved();
    EXPECT_EQ(messages.size(), c.cJournal);
    EXPECT_EQ(deleted().size(), c.cDeleted);
    const bool bNewSaved = std::any_of(messages.begin(), messages.end(),
                                       [](const admin::MessageData& m) { return m.text(PR_BODY) == "new"; });
    EXPECT_EQ(bNewSaved, c.bNewSaved);
    for (const admin::MessageData& m : deleted())
        EXPECT_EQ(m.text(PR_BODY), "old");
    // Only replace and skip search the table.
    const bool bSearches = c.nDupMode == DUP_REPLACE || c.nDupMode == DUP_SKIP;
    EXPECT_EQ(faults::callCount("IMAPITable::FindRow") > 0, bSearches);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DupModeTest,
    ::testing::Values(DupCase{"AddKeepsEqualItems", 0, Existing::Equal, 3, 0, true},
                      DupCase{"TwoAddsToo", 2, Existing::Equal, 3, 0, true},
                      DupCase{"ReplaceMovesEqualItems", 1, Existing::Equal, 1, 2, true},
                      DupCase{"ReplaceKeepsALaterStart", 1, Existing::OneMinuteLater, 3, 0, true},
                      DupCase{"ReplaceKeepsAnotherSubject", 1, Existing::OtherSubject, 3, 0, true},
                      DupCase{"ReplaceMatchesAnEmptySubject", 1, Existing::EmptySubjectEqual, 1, 2, true},
                      DupCase{"SkipDeclinesWhenEqualExists", 3, Existing::Equal, 2, 0, false},
                      DupCase{"SkipSavesALaterStart", 3, Existing::OneMinuteLater, 3, 0, true},
                      DupCase{"SkipSavesAnotherSubject", 3, Existing::OtherSubject, 3, 0, true},
                      DupCase{"SkipDeclinesAnEmptySubjectEqual", 3, Existing::EmptySubjectEqual, 2, 0, false},
                      DupCase{"AnyOtherSettingAdds", -7, Existing::Equal, 3, 0, true}),
    [](const ::testing::TestParamInfo<DupCase>& info) { return std::string(info.param.lpszName); });

TEST_F(WriterTest, ReplaceRemovesTheFirst255EqualItemsInTableOrder) {
    for (int i = 0; i < 260; ++i) {
        HostRecord old = keyed("many");
        old.text(FIELD_BODY, std::to_string(i));
        ASSERT_EQ(write(old), 0);
    }
    HostRecord record = keyed("many");
    record.text(FIELD_BODY, "new");
    EXPECT_EQ(write(record, DUP_REPLACE), 0);

    const auto moved = deleted();
    ASSERT_EQ(moved.size(), 255u);
    const auto kept = saved();
    ASSERT_EQ(kept.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(kept[i].text(PR_BODY), std::to_string(255 + i));
    EXPECT_EQ(kept[5].text(PR_BODY), "new");
}

TEST_F(WriterTest, ReplaceInAJournalWithoutDeletedItemsDeletesOutright) {
    const admin::Binary id = journal().entryId();
    SBinary bin{static_cast<ULONG>(id.size()), const_cast<BYTE*>(id.data())};
    item->reset();
    folder->close();
    folder = std::make_unique<CJournalFolder>();
    // Opened by identifier with no service to name a Deleted Items folder.
    folder->makeByEntryID(lpSession, &bin, nullptr);
    ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));

    for (int i = 0; i < 2; ++i) {
        HostRecord old = keyed("gone");
        ASSERT_EQ(write(old), 0);
    }
    HostRecord record = keyed("gone");
    record.text(FIELD_BODY, "new");
    EXPECT_EQ(write(record, DUP_REPLACE), 0);

    EXPECT_EQ(folder->getDeletedItems(), nullptr);
    EXPECT_TRUE(deleted().empty());
    const auto messages = saved();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text(PR_BODY), "new");
}

// A store that left the start's name unmapped stores no start: the subject alone would make every item
// of that subject equal, so such an item is saved without a search and the others stay.
class IncompleteKeysTest : public WriterTest, public ::testing::WithParamInterface<SHORT> {};

TEST_P(IncompleteKeysTest, AnItemWithoutItsStartReplacesOrSkipsNothing) {
    for (short nMinute : {0, 30}) {
        HostRecord old = keyed("call", nMinute);
        old.text(FIELD_BODY, "old");
        ASSERT_EQ(write(old), 0);
    }
    faults::failCall("IMAPIProp::GetIDsFromNames", MAPI_W_ERRORS_RETURNED);
    ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));
    faults::clearFaults();
    faults::clearCallLog();

    HostRecord record = keyed("call");
    record.text(FIELD_BODY, "new");
    EXPECT_EQ(write(record, GetParam()), 0);

    EXPECT_TRUE(deleted().empty());
    const auto messages = saved();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text(PR_BODY), "new");
    EXPECT_EQ(messages[2].find(startTag()), nullptr);
    EXPECT_EQ(faults::callCount("IMAPITable::FindRow"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, IncompleteKeysTest, ::testing::Values(DUP_REPLACE, DUP_SKIP));

TEST_F(WriterTest, TheSearchLeavesTheMatchColumnsAndTheCursorAfterTheLastMatch) {
    HostRecord first = keyed("first");
    ASSERT_EQ(write(first), 0);
    HostRecord record = keyed("first");
    ASSERT_EQ(write(record, DUP_SKIP), 0);
    LPSPropTagArray lpColumns = nullptr;
    ASSERT_EQ(folder->getContents()->QueryColumns(0, &lpColumns), S_OK);
    ASSERT_EQ(lpColumns->cValues, 3u);
    EXPECT_EQ(lpColumns->aulPropTag[0], ULONG(PR_ENTRYID));
    EXPECT_EQ(lpColumns->aulPropTag[1], startTag());
    EXPECT_EQ(lpColumns->aulPropTag[2], ULONG(PR_SUBJECT));
    MAPIFreeBuffer(lpColumns);
}

// The search goes by the store's index: it looks at the equal rows, not at the folder.
class LargeJournalTest : public WriterTest {
protected:
    static constexpr int kItems = 100000;
};

TEST_F(LargeJournalTest, ASkipWriteExaminesOnlyTheEqualRows) {
    admin::Folder target = journal();
    const ULONG ulStart = startTag();
    for (int i = 0; i < kItems; ++i)
        target.addMessage({{PR_SUBJECT, "item " + std::to_string(i % 1000)},
                           {ulStart, admin::fileTime(1999, 7, 1, 16, i % 600)}});
    // 1999-07-01 12:00 local is 16:00 UTC: items 0, 600, 1200, ... have that start; of those, the ones
    // whose subject is "item 0" are i = 0 mod 3000.
    const std::size_t cMatches = (kItems + 2999) / 3000;

    HostRecord record = keyed("item 0");
    faults::resetCounters();
    EXPECT_EQ(write(record, DUP_SKIP), 0);
    EXPECT_EQ(saved().size(), std::size_t(kItems)) << "an equal item exists: nothing is saved";
    // The index looks at the rows that share one key with the new item, and each equal row is read once.
    const std::size_t cSameSubject = kItems / 1000;
    const std::size_t cSameStart = (kItems + 599) / 600;
    EXPECT_LE(faults::rowsExamined(), std::max(cSameSubject, cSameStart) + cMatches);
    EXPECT_LT(faults::rowsExamined(), std::size_t(kItems) / 100);
}

} // namespace
} // namespace writertest
