// The record reader on the classes: requests turned into cursor moves, every field of an item in the
// fixed order, the words of sensitivity and priority, and reads that end in an error.
#include "ReaderFixture.h"

#include "ExampleZone.h"
#include "ResourceIds.h"

namespace storetest {
namespace {

// Drives the record reader from request to delivered fields: items are seeded, the folder is
// opened, and each read() moves the cursor, loads the item found and passes its fields to a
// callback that records them. The tests then compare the recorded numbers, their order and their
// bytes. Every read() empties the record first, so results have to be checked or copied before the
// next one. The later tests make store calls and allocations fail, and check that the read raises
// one error, holds on to nothing and leaves the next read working.
class RecordReaderTest : public ReaderTestBase {
protected:
    // An item with a subject and, when given, that number.
    void seedNumber(ULONG ulTag, std::optional<LONG> value) {
        // Without a value the property is left out altogether, which is not the same as storing 0:
        // the sensitivity test tells the two apart by the private flag.
        admin::Props props = {{PR_SUBJECT, "s"}};
        if (value)
            props.emplace_back(ulTag, *value);
        seed(props);
    }

    // An item with every field the reader delivers, two contacts and a carbon copy.
    void seedFullItem() {
        // Values that could be mixed up are made to differ: the journal type and its description,
        // and the address types of Ann and Bob. A field filled from the wrong property then shows.
        seed({{PR_SUBJECT, "Call with Ann"},
              {PR_BODY, "Agenda"},
              {startTag(), admin::fileTime(1999, 7, 1, 16, 0)},
              {durationTag(), 45},
              {billingTag(), "Acct 7"},
              {keywordsTag(), admin::Strings{"x", "y"}},
              {companiesTag(), admin::Strings{"A", "B"}},
              {mileageTag(), "12 km"},
              {PR_SENSITIVITY, 2},
              {journalTypeTag(), "Other"},
              {journalTypeDescTag(), "Phone call"},
              {PR_PRIORITY, 1}},
             {admin::recipient("Ann", "ann@example.org", "SMTP"),
              admin::recipient("Bob", "/o=Org/cn=bob", "EX"),
              admin::recipient("Cy", "cy@example.org", "SMTP", MAPI_CC)});
    }
};

TEST_F(RecordReaderTest, DeliversEveryFieldOfAnItemInTheFixedOrder) {
    // SetUp() sets an all-zero zone record, so a test about local time has to set its own before
    // it reads.
    setZoneRecord(exampleZone());
    seedFullItem();
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);

    // The order is fixed but not ascending: the subject, 10, leads and the body, 1, follows.
    // Comparing the whole list also catches a field that is extra or delivered twice.
    EXPECT_EQ(fieldNumbers(), (std::vector<short>{10, 1, 8, 9, 5, 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 16}));
    // The 14 bytes are 13 characters and the closing zero, taken from the literal itself. This
    // checks that the zero is delivered and counted in the length.
    EXPECT_EQ(field(FIELD_SUBJECT)->bytes, std::string("Call with Ann", 14));
    EXPECT_EQ(field(FIELD_BODY)->bytes, std::string("Agenda", 7));
    const DateValueDef dvDate = valueOf<DateValueDef>(*field(FIELD_START_DATE));
    EXPECT_EQ((std::vector<int>{dvDate.nYear, dvDate.nMonth, dvDate.nDay}), (std::vector<int>{1999, 7, 1}));
    const TimeValueDef tvTime = valueOf<TimeValueDef>(*field(FIELD_START_TIME));
    EXPECT_EQ((std::vector<int>{tvTime.nHour, tvTime.nMinute, tvTime.nSecond}), (std::vector<int>{12, 0, 0}))
        << "16:00 UTC is noon in daylight time";
    EXPECT_EQ(valueOf<std::int32_t>(*field(FIELD_DURATION)), 45);
    EXPECT_EQ(field(FIELD_BILLING)->bytes, std::string("Acct 7", 7));
    // Lists take two forms. Categories are packed, x and y giving x, 0, y, 0, 0, which is 5 bytes;
    // companies are joined into one text, "A; B" with its zero, also 5 bytes.
    EXPECT_EQ(field(FIELD_CATEGORIES)->bytes, packed({"x", "y"}));
    EXPECT_EQ(field(FIELD_COMPANIES)->bytes, std::string("A; B", 5));
    EXPECT_EQ(field(FIELD_MILEAGE)->bytes, std::string("12 km", 6));
    EXPECT_EQ(valueOf<BYTE>(*field(FIELD_PRIVATE)), 1);
    EXPECT_EQ(field(FIELD_JOURNAL_TYPE)->text(), "Phone call") << "the description, not the type";
    // Cy is a carbon copy and appears in none of the three contact lists.
    EXPECT_EQ(field(FIELD_CONTACT_ADDRESS)->bytes, packed({"ann@example.org", "/o=Org/cn=bob"}));
    EXPECT_EQ(field(FIELD_CONTACT_ADDRESS_TYPE)->bytes, packed({"SMTP", "EX"}));
    EXPECT_EQ(field(FIELD_CONTACT_NAME)->bytes, packed({"Ann", "Bob"}));
    EXPECT_EQ(field(FIELD_SENSITIVITY)->bytes, std::string("Private", 8));
    EXPECT_EQ(field(FIELD_PRIORITY)->bytes, std::string("High", 5));

    // Every value record is headed by its descriptor and zero elsewhere.
    for (const Delivered& d : recorded) {
        // Field numbers start at 1 and the map at 0, so field 10 is described at index 9.
        const FieldInfoDef& info = aFieldMap[d.fieldNo() - 1];
        EXPECT_EQ(std::memcmp(d.def.abHead, &info, FIELD_HEAD_SIZE), 0) << d.fieldNo();
        EXPECT_EQ(d.def.nAttr12, 1);
        EXPECT_EQ(d.def.nAttr14, 0);
        EXPECT_EQ(d.def.lLength, static_cast<std::int32_t>(d.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.def.abZero20), 12), std::string(12, '\0'));
        EXPECT_EQ(d.def.ulZero36, 0u);
    }
}

TEST_F(RecordReaderTest, AnItemWithOnlyASubjectGetsTheNormalWords) {
    seed({{PR_SUBJECT, "Only"}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    // The words for sensitivity and priority are delivered even when neither property is stored.
    // The private flag, 9 less obvious fields aside, is left out like the other missing values.
    EXPECT_EQ(fieldNumbers(), (std::vector<short>{FIELD_SUBJECT, FIELD_SENSITIVITY, FIELD_PRIORITY}));
    EXPECT_EQ(field(FIELD_SENSITIVITY)->bytes, std::string("Normal", 7));
    EXPECT_EQ(field(FIELD_PRIORITY)->bytes, std::string("Normal", 7));
}

TEST_F(RecordReaderTest, AnEmptySubjectIsDeliveredAsTheEmptyText) {
    seed({{PR_SUBJECT, ""}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    ASSERT_NE(field(FIELD_SUBJECT), nullptr);
    // The length 1 is the closing zero alone. A subject that is stored but empty is delivered,
    // unlike an empty list of categories or companies.
    EXPECT_EQ(field(FIELD_SUBJECT)->def.lLength, 1);
    EXPECT_EQ(field(FIELD_SUBJECT)->bytes, std::string(1, '\0'));
}

TEST_F(RecordReaderTest, SensitivityGivesThePrivateFlagAndItsWord) {
    struct Case {
        std::optional<LONG> stored;
        // No value here means that the private field must not be delivered at all.
        std::optional<int> privateFlag;
        std::string word;
    };
    // Only 2 sets the private flag; Personal and Confidential give 0. The unknown value 7 falls
    // back to "Normal" with the flag 0, while an absent value gives the same word and no flag.
    const Case aCases[] = {{2, 1, "Private"}, {3, 0, "Confidential"}, {1, 0, "Personal"},
                           {0, 0, "Normal"},  {7, 0, "Normal"},       {std::nullopt, std::nullopt, "Normal"}};
    for (const Case& c : aCases)
        seedNumber(PR_SENSITIVITY, c.stored);
    open();
    for (const Case& c : aCases) {
        const std::string what = c.stored ? std::to_string(*c.stored) : "absent";
        // The first REQ_NEXT after opening reads the first item, so the items come up in the order
        // of the cases.
        ASSERT_EQ(read(REQ_NEXT), 0) << what;
        const Delivered* lpPrivate = field(FIELD_PRIVATE);
        EXPECT_EQ(lpPrivate != nullptr, c.privateFlag.has_value()) << what;
        // The expectation above doesn't stop the test, so both sides are checked again before they
        // are dereferenced.
        if (lpPrivate != nullptr && c.privateFlag) {
            EXPECT_EQ(valueOf<BYTE>(*lpPrivate), *c.privateFlag) << what;
        }
        EXPECT_EQ(field(FIELD_SENSITIVITY)->text(), c.word) << what;
    }
}

TEST_F(RecordReaderTest, PriorityGivesItsWord) {
    struct Case {
        std::optional<LONG> stored;
        std::string word;
    };
    const Case aCases[] = {{-1, "Low"}, {1, "High"}, {0, "Normal"}, {2, "Normal"}, {std::nullopt, "Normal"}};
    for (const Case& c : aCases)
        seedNumber(PR_PRIORITY, c.stored);
    open();
    for (const Case& c : aCases) {
        ASSERT_EQ(read(REQ_NEXT), 0);
        // The closing zero is part of the comparison, so "Low" has to come as 4 bytes. The 99 is
        // only a label for the absent value in a failure message.
        EXPECT_EQ(field(FIELD_PRIORITY)->bytes, c.word + '\0') << (c.stored ? *c.stored : 99);
    }
}

TEST_F(RecordReaderTest, AWordThatCantBeLoadedIsTheEmptyText) {
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_SENS_NORMAL));
    seed({{PR_SUBJECT, "s"}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(field(FIELD_SENSITIVITY)->def.lLength, 1);
    EXPECT_EQ(field(FIELD_SENSITIVITY)->bytes, std::string(1, '\0'));
    // The priority keeps its "Normal" while the sensitivity loses its own: the two words come from
    // separate string resources.
    EXPECT_EQ(field(FIELD_PRIORITY)->text(), "Normal");
}

TEST_F(RecordReaderTest, TheBoundaryStartIsNotShifted) {
    setZoneRecord(exampleZone());
    // A shift of four hours, as the July item gets in this zone, would move this midnight to 31
    // March 1601. The date and time have to come out exactly as stored.
    seed({{startTag(), admin::fileTime(1601, 4, 1, 0, 0)}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    const DateValueDef dvDate = valueOf<DateValueDef>(*field(FIELD_START_DATE));
    EXPECT_EQ((std::vector<int>{dvDate.nYear, dvDate.nMonth, dvDate.nDay}), (std::vector<int>{1601, 4, 1}));
    const TimeValueDef tvTime = valueOf<TimeValueDef>(*field(FIELD_START_TIME));
    EXPECT_EQ((std::vector<int>{tvTime.nHour, tvTime.nMinute, tvTime.nSecond}), (std::vector<int>{0, 0, 0}));
}

TEST_F(RecordReaderTest, ALargeBodyComesWholeThroughTheStream) {
    // Well above the size up to which a text comes with the other properties, so the body has to
    // be read through a stream.
    const std::string body(3 * admin::largeTextThreshold(), 'b');
    seed({{PR_BODY, body}});
    open();
    // Cleared after open(), so the single OpenProperty counted below belongs to this read.
    faults::clearCallLog();
    ASSERT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(field(FIELD_BODY)->bytes, body + '\0');
    EXPECT_EQ(faults::callCount("IMessage::OpenProperty"), 1u);
}

TEST_F(RecordReaderTest, CategoriesAndCompaniesWithoutValuesAreLeftOut) {
    // Both properties exist but hold no values. They are treated as if missing, and no packed list
    // with only its closing zero is delivered.
    seed({{PR_SUBJECT, "s"}, {keywordsTag(), admin::Strings{}}, {companiesTag(), admin::Strings{}}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(field(FIELD_CATEGORIES), nullptr);
    EXPECT_EQ(field(FIELD_COMPANIES), nullptr);
}

TEST_F(RecordReaderTest, WhatTheCallbackAnswersChangesNothing) {
    seedFullItem();
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    const std::vector<short> all = fieldNumbers();
    // The callback can't cut a record short: after -1 or KRM_NO_FIELD_VALUE the remaining fields
    // still follow and the read still answers 0.
    nCallbackAnswer = -1;
    EXPECT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(fieldNumbers(), all);
    nCallbackAnswer = KRM_NO_FIELD_VALUE;
    EXPECT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(fieldNumbers(), all);
}

// ---- Navigation ----

struct Step {
    std::int16_t nKind;
    std::int16_t nNumber;
    SHORT nResult;
    const char* lpszSubject; // null: nothing delivered
    // The share of the folder that lies before the record read: S3 has two of four before it, 2 *
    // 100 / 4 = 50. When no record is found it is 100, in either direction.
    std::int16_t nPercent;
};

// The steps of one case share one opening of the folder, so each starts where the step before left
// the cursor.
struct NavigationCase {
    const char* lpszWhat;
    std::vector<Step> steps;
};

TEST_F(RecordReaderTest, RequestsMoveTheCursorOverAFolderOfFour) {
    // A number below 1 is taken as the first record, while one beyond the end finds none. Kinds 9
    // and 0 both move on by one record, as REQ_NEXT does.
    const NavigationCase aCases[] = {
        {"first, then next to the end",
         {{REQ_FIRST, 0, 0, "S1", 0},
          {REQ_NEXT, 0, 0, "S2", 25},
          {REQ_NEXT, 0, 0, "S3", 50},
          {REQ_NEXT, 0, 0, "S4", 75},
          {REQ_NEXT, 0, KRM_NO_RECORD, nullptr, 100}}},
        {"by number 0 and -3 read the first",
         {{REQ_BY_NUMBER, 0, 0, "S1", 0}, {REQ_BY_NUMBER, -3, 0, "S1", 0}}},
        {"by number, counted from 1", {{REQ_BY_NUMBER, 3, 0, "S3", 50}}},
        {"by number beyond the end", {{REQ_BY_NUMBER, 5, KRM_NO_RECORD, nullptr, 100}}},
        {"kind 9 is next", {{REQ_FIRST, 0, 0, "S1", 0}, {9, 0, 0, "S2", 25}, {0, 0, 0, "S3", 50}}},
        {"next right after opening is the first", {{REQ_NEXT, 0, 0, "S1", 0}}},
        {"last, then previous",
         {{REQ_LAST, 0, 0, "S4", 75}, {REQ_PREVIOUS, 0, 0, "S3", 50}, {REQ_PREVIOUS, 0, 0, "S2", 25}}},
        {"previous right after opening", {{REQ_PREVIOUS, 0, KRM_NO_RECORD, nullptr, 100}}},
    };
    for (const char* lpszSubject : {"S1", "S2", "S3", "S4"})
        seed({{PR_SUBJECT, lpszSubject}});
    for (const NavigationCase& c : aCases) {
        open();
        // A percentage that can't occur, so a read that fails to set the field shows at the first
        // step.
        nPercent = -7;
        for (const Step& step : c.steps) {
            const std::string what = std::string(c.lpszWhat) + ", kind " + std::to_string(step.nKind);
            EXPECT_EQ(read(step.nKind, step.nNumber), step.nResult) << what;
            EXPECT_EQ(nPercent, step.nPercent) << what;
            if (step.lpszSubject == nullptr) {
                EXPECT_TRUE(recorded.empty()) << what;
            } else {
                ASSERT_NE(field(FIELD_SUBJECT), nullptr) << what;
                EXPECT_EQ(field(FIELD_SUBJECT)->text(), step.lpszSubject) << what;
            }
        }
        // The item is reset before the folder it is bound to is closed, and the next case then
        // opens both afresh.
        item->reset();
        folder->close();
    }
}

// ---- Contacts ----

TEST_F(RecordReaderTest, OnlyMapiToRecipientsAreContacts) {
    struct Case {
        const char* lpszWhat;
        std::vector<admin::Recipient> recipients;
        // An empty optional means that the field isn't delivered at all, which differs from a
        // delivered list without texts.
        std::optional<std::string> addresses, types, names;
    };
    // Each list is packed on its own and a missing text leaves no placeholder. When Ann has no
    // address, the address list holds just Bob's while the names are still Ann and Bob, so equal
    // positions need not mean the same contact. A list without any text is left out, as the types
    // are in the last case.
    const Case aCases[] = {
        {"carbon and blind copies only",
         {admin::recipient("Bob", "bob@example.org", "SMTP", MAPI_CC),
          admin::recipient("Dee", "dee@example.org", "SMTP", MAPI_BCC)},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"no recipients", {}, std::nullopt, std::nullopt, std::nullopt},
        {"the first without an address",
         {admin::recipient("Ann", "", "SMTP"), admin::recipient("Bob", "bob@example.org")},
         packed({"bob@example.org"}),
         packed({"SMTP", "SMTP"}),
         packed({"Ann", "Bob"})},
        {"an empty display name",
         {{{PR_RECIPIENT_TYPE, MAPI_TO}, {PR_DISPLAY_NAME, ""}, {PR_EMAIL_ADDRESS, "ann@example.org"}},
          admin::recipient("Bob", "bob@example.org", "")},
         packed({"ann@example.org", "bob@example.org"}),
         std::nullopt,
         packed({"Bob"})},
    };
    for (const Case& c : aCases)
        seed({{PR_SUBJECT, c.lpszWhat}}, c.recipients);
    open();
    for (const Case& c : aCases) {
        ASSERT_EQ(read(REQ_NEXT), 0) << c.lpszWhat;
        // Copies the bytes out of the record and keeps an undelivered field apart from an empty
        // one.
        const auto bytesOf = [](short nFieldNo) {
            const Delivered* d = field(nFieldNo);
            return d != nullptr ? std::optional<std::string>(d->bytes) : std::nullopt;
        };
        EXPECT_EQ(bytesOf(FIELD_CONTACT_ADDRESS), c.addresses) << c.lpszWhat;
        EXPECT_EQ(bytesOf(FIELD_CONTACT_ADDRESS_TYPE), c.types) << c.lpszWhat;
        EXPECT_EQ(bytesOf(FIELD_CONTACT_NAME), c.names) << c.lpszWhat;
        EXPECT_EQ(field(FIELD_SUBJECT)->text(), c.lpszWhat);
        EXPECT_NE(field(FIELD_PRIORITY), nullptr) << "the fields after the contacts follow";
    }
}

TEST_F(RecordReaderTest, MoreThan256ContactsGiveTheFirst256) {
    std::vector<admin::Recipient> recipients;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        recipients.push_back(admin::recipient("R" + std::to_string(i), "r@example.org"));
        // Recipients are seeded past the limit, but names are expected only up to R255, the 256th.
        if (i < 256)
            names.push_back("R" + std::to_string(i));
    }
    seed({{PR_SUBJECT, "many"}}, recipients);
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    EXPECT_EQ(field(FIELD_CONTACT_NAME)->bytes, packed(names));
}

TEST_F(RecordReaderTest, ARecipientTextTooLargeForTheTableIsLeftOutOfItsList) {
    const std::string name(2 * admin::largeTextThreshold(), 'n');
    seed({{PR_SUBJECT, "long"}}, {admin::recipient(name, "ann@example.org"), admin::recipient("Bob", "")});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    // The oversized name costs only itself: Ann's address is still delivered. Bob has a name but
    // no address, so each list ends up with one text, from different recipients.
    EXPECT_EQ(field(FIELD_CONTACT_NAME)->bytes, packed({"Bob"}));
    EXPECT_EQ(field(FIELD_CONTACT_ADDRESS)->bytes, packed({"ann@example.org"}));
}

TEST_F(RecordReaderTest, RecipientsThatCantBeFetchedGiveNoContactsAndNoError) {
    seedFullItem();
    open();
    // The cursor's row, then the recipients.
    faults::failCall("IMAPITable::QueryRows", MAPI_E_CALL_FAILED, 2);
    ASSERT_EQ(read(REQ_FIRST), 0);
    // Compared with the full item, just the contact fields 12, 13 and 14 are missing; sensitivity
    // and priority still follow.
    EXPECT_EQ(fieldNumbers(), (std::vector<short>{10, 1, 8, 9, 5, 2, 3, 4, 6, 7, 11, 15, 16}));
}

// ---- Reads that end in an error ----

struct FailureCase {
    const char* lpszMethod;
    // Which call of the method fails, counted from 1 once the fault is set.
    unsigned nth;
    HRESULT hr;
    // Fields the callback had received before the error. They are not taken back, so a receiver
    // can be left with part of a record.
    std::vector<short> deliveredBefore;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside FailureCase. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.lpszMethod << " call " << c.nth;
}

class FailingReadTest : public ReaderTestBase, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingReadTest, EndsTheRecordWithOneErrorAndTheNextStartsClean) {
    const FailureCase& c = GetParam();
    // The large body makes the reader call OpenProperty, which one of the cases needs in order to
    // fail at all.
    seed({{PR_SUBJECT, "first"}, {PR_BODY, std::string(2 * admin::largeTextThreshold(), 'b')}},
         {admin::recipient("Ann", "ann@example.org")});
    seed({{PR_SUBJECT, "second"}, {PR_BODY, "short"}}, {admin::recipient("Bob", "bob@example.org")});
    open();
    // Taken with the folder open and before any read, so whatever the failed record leaves behind
    // shows as a difference.
    const std::size_t ulBuffers = faults::liveBuffers();
    const std::size_t ulObjects = faults::liveObjects();

    faults::failCall(c.lpszMethod, c.hr, c.nth);
    const Raised raised = raisedBy([&] { read(REQ_FIRST); });
    EXPECT_TRUE(raised.bRaised);
    EXPECT_EQ(raised.nCode, 350);
    EXPECT_EQ(raised.hr, c.hr);
    EXPECT_EQ(fieldNumbers(), c.deliveredBefore);
    faults::clearFaults();
    // The item let go of everything the record loaded, and the message is released.
    EXPECT_EQ(faults::liveBuffers(), ulBuffers);
    EXPECT_EQ(faults::liveObjects(), ulObjects);

    // The second item is expected in every case, even where the seek or the opening of the first
    // one failed. A failed read thus still counts as having moved to its record, and the next
    // request doesn't repeat it.
    ASSERT_EQ(read(REQ_NEXT), 0);
    EXPECT_EQ(fieldNumbers(), (std::vector<short>{10, 1, 12, 13, 14, 15, 16}));
    EXPECT_EQ(field(FIELD_SUBJECT)->text(), "second");
    EXPECT_EQ(field(FIELD_CONTACT_NAME)->bytes, packed({"Bob"}));
}

// The cases follow the course of a read. The recipient table is opened and the first properties
// are fetched before anything is delivered, so the first five leave nothing recorded. The body's
// stream is opened after the subject has gone out, and the third GetProps comes after the body.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailingReadTest,
    ::testing::Values(FailureCase{"IMAPITable::SeekRow", 1, MAPI_E_CALL_FAILED, {}},
                      FailureCase{"IMAPIContainer::OpenEntry", 1, MAPI_E_NO_ACCESS, {}},
                      FailureCase{"IMessage::GetRecipientTable", 1, MAPI_E_NO_ACCESS, {}},
                      FailureCase{"IMAPITable::SetColumns", 1, MAPI_E_BUSY, {}},
                      FailureCase{"IMessage::GetProps", 1, MAPI_E_CORRUPT_DATA, {}},
                      FailureCase{"IMessage::OpenProperty", 1, MAPI_E_NO_ACCESS, {FIELD_SUBJECT}},
                      FailureCase{"IMessage::GetProps", 3, MAPI_E_CALL_FAILED, {FIELD_SUBJECT, FIELD_BODY}}));

TEST_F(RecordReaderTest, EveryAllocationThatFailsEndsTheRecordCleanly) {
    seedFullItem();
    seed({{PR_SUBJECT, "second"}});
    open();
    ASSERT_EQ(read(REQ_FIRST), 0);
    // A copy is needed, as the next read() empties the record. The counts below are taken after
    // one complete read, so what a finished record may leave held is part of the baseline.
    const std::vector<Delivered> whole = recorded;
    const std::size_t ulBuffers = faults::liveBuffers();
    const std::size_t ulObjects = faults::liveObjects();

    int nRaised = 0;
    bool bReachedTheEnd = false;
    // Moves the failing allocation one further each round, until it lies beyond the last one the
    // record makes and the read comes through whole. The limit of 400 only keeps the loop from
    // running on if that never happens.
    for (unsigned nth = 1; nth < 400 && !bReachedTheEnd; ++nth) {
        faults::failAllocation(nth);
        SHORT nResult = -1;
        const Raised raised = raisedBy([&] { nResult = read(REQ_FIRST); });
        faults::clearFaults();
        if (raised.bRaised) {
            ++nRaised;
            EXPECT_EQ(raised.nCode, 350) << nth;
            EXPECT_EQ(raised.hr, MAPI_E_NOT_ENOUGH_MEMORY) << nth;
        } else {
            // An allocation of the recipients' fetch only costs the contacts.
            EXPECT_EQ(nResult, 0) << nth;
            // A read can succeed and still lack the three contact fields, 13 of 16, so success
            // alone doesn't end the loop; the full number of fields does.
            bReachedTheEnd = recorded.size() == whole.size();
        }
        EXPECT_EQ(faults::liveBuffers(), ulBuffers) << nth;
        EXPECT_EQ(faults::liveObjects(), ulObjects) << nth;
        // A whole read after each failure shows that nothing of the broken record lingers, and
        // gives the next round the same starting point.
        ASSERT_EQ(read(REQ_FIRST), 0) << nth;
        EXPECT_EQ(recorded.size(), whole.size()) << nth;
    }
    EXPECT_TRUE(bReachedTheEnd);
    // Keeps the test from passing on nothing: if the faults never took effect, the first round
    // would already read the whole record and end the loop with no error raised.
    EXPECT_GT(nRaised, 10);
}

} // namespace
} // namespace storetest
