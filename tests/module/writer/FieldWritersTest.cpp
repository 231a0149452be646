// The fields of a written item: texts, lists, words, the subject, the journal type and the contacts.
#include "WriterFixture.h"

#include "ResourceIds.h"

namespace writertest {
namespace {

// The one item the record left in the journal.
admin::MessageData onlySaved(const std::vector<admin::MessageData>& messages) {
    // The check has to be an EXPECT, because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one. With nothing saved the caller gets an empty
    // message, so its own checks go on without an index past the end; with several, it gets the
    // first.
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? admin::MessageData{} : messages[0];
}

// The whole sequence is compared, so a field asked for twice, left out or moved fails the test.
// The body, the contacts and the words are expected in it although this test sets none of them: a
// field is asked for whether or not the record has it.
TEST_F(WriterTest, AsksForTheFieldsInTheFixedOrder) {
    HostRecord record = keyed("order");
    write(record);
    EXPECT_EQ(record.asked, (std::vector<short>{
                                FIELD_START_DATE, FIELD_START_TIME, FIELD_DURATION, FIELD_BODY, FIELD_BILLING,
                                FIELD_CATEGORIES, FIELD_COMPANIES, FIELD_CONTACT_NAME, FIELD_CONTACT_ADDRESS,
                                FIELD_CONTACT_ADDRESS_TYPE, FIELD_MILEAGE, FIELD_PRIVATE, FIELD_SENSITIVITY,
                                FIELD_PRIORITY, FIELD_SUBJECT, FIELD_JOURNAL_TYPE}));
}

// The record is built without keyed(), so the test gives it no subject, yet the item must still be
// saved with its message class.
TEST_F(WriterTest, AStartDateAloneGivesTheClassAnEmptySubjectAndNoOtherJournalProperty) {
    HostRecord record;
    record.date(2000, 1, 15);
    write(record);
    const admin::MessageData message = onlySaved(saved());
    EXPECT_EQ(message.text(PR_MESSAGE_CLASS), "IPM.Activity");
    EXPECT_EQ(message.text(PR_SUBJECT), "");
    // These properties must be absent, not merely empty, which is why has() is used and not
    // text(). A failure prints the tag in hex.
    for (ULONG ulTag :
         {ULONG(PR_BODY), ULONG(PR_SENSITIVITY), ULONG(PR_PRIORITY), ULONG(PR_IMPORTANCE), journalTypeTag(),
          journalTypeDescTag(), mileageTag(), billingTag(), companiesTag(), keywordsTag()})
        EXPECT_FALSE(message.has(ulTag)) << std::hex << ulTag;
    EXPECT_TRUE(message.recipients.empty());
}

// One record fills every text and list field, so a value stored under a neighbour's tag shows up.
// The companies arrive as one text that is split at the semicolons, and the blank before "Widgets"
// must not survive. The categories arrive as a packed list, in which "blue" is lost behind the
// empty text.
TEST_F(WriterTest, StoresTheTextAndListFields) {
    HostRecord record = keyed("texts");
    record.text(FIELD_BODY, "the body")
        .text(FIELD_BILLING, "bill 7")
        .text(FIELD_MILEAGE, "42 km")
        .text(FIELD_COMPANIES, "Acme; Widgets;Gears")
        .list(FIELD_CATEGORIES, {"red", "", "blue"})
        .text(FIELD_JOURNAL_TYPE, "Phone call");
    write(record);
    const admin::MessageData message = onlySaved(saved());
    EXPECT_EQ(message.text(PR_BODY), "the body");
    EXPECT_EQ(message.text(billingTag()), "bill 7");
    EXPECT_EQ(message.text(mileageTag()), "42 km");
    EXPECT_EQ(std::get<admin::Strings>(*message.find(companiesTag())),
              (admin::Strings{"Acme", "Widgets", "Gears"}));
    // An empty text ends a packed list.
    EXPECT_EQ(std::get<admin::Strings>(*message.find(keywordsTag())), (admin::Strings{"red"}));
    // The single journal type field feeds two properties, the type and its description.
    EXPECT_EQ(message.text(journalTypeTag()), "Phone call");
    EXPECT_EQ(message.text(journalTypeDescTag()), "Phone call");
}

// "Private" then "Sensitivity" then "Priority": a recognised word wins over the flag.
struct WordCase {
    // Becomes part of the test's name, so it must be unique within the suite and free of blanks
    // and punctuation.
    const char* lpszName;
    // Empty means the record is not given the flag at all, which differs from 0: without a flag or
    // a known word no sensitivity is stored, while 0 stores the value 0.
    std::optional<std::uint8_t> bPrivate;
    std::optional<std::string> sensitivity;
    std::optional<std::string> priority;
    // The expected stored values; empty means the property must be missing from the message.
    std::optional<LONG> lSensitivity;
    std::optional<LONG> lPriority;
};

class WordTableTest : public WriterTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTableTest, StoresTheValueOfTheWord) {
    const WordCase& c = GetParam();
    HostRecord record = keyed("words");
    // Only the fields the case names are set, so that an absent field and a field with an unknown
    // word are tested apart.
    if (c.bPrivate)
        record.flag(FIELD_PRIVATE, *c.bPrivate);
    if (c.sensitivity)
        record.text(FIELD_SENSITIVITY, *c.sensitivity);
    if (c.priority)
        record.text(FIELD_PRIORITY, *c.priority);
    write(record);
    const admin::MessageData message = onlySaved(saved());
    EXPECT_EQ(message.has(PR_SENSITIVITY), c.lSensitivity.has_value());
    // Presence is checked above; the number is read only when it is both expected and there, so a
    // missing property gives one failure and no read of a missing value.
    if (c.lSensitivity && message.has(PR_SENSITIVITY)) {
        EXPECT_EQ(message.number(PR_SENSITIVITY), *c.lSensitivity);
    }
    EXPECT_EQ(message.has(PR_PRIORITY), c.lPriority.has_value());
    if (c.lPriority && message.has(PR_PRIORITY)) {
        EXPECT_EQ(message.number(PR_PRIORITY), *c.lPriority);
    }
}

// The flag is applied first and a known word then replaces its value: flag 1 gives 2, and
// "confidential" turns that into 3, whereas "Secret" is unknown and leaves 2. Case is ignored but
// blanks are not trimmed, so "Personal " matches nothing. For the priority only "High" (1) and
// "Low" (-1) store a value; the normal word leaves the property out.
INSTANTIATE_TEST_SUITE_P(
    Words, WordTableTest,
    ::testing::Values(WordCase{"PrivateFlag", 1, {}, {}, 2, {}}, WordCase{"NotPrivate", 0, {}, {}, 0, {}},
                      WordCase{"AnyNonZeroFlag", 7, {}, {}, 2, {}},
                      WordCase{"ConfidentialInLowerCaseOverridesPrivate", 1, "confidential", {}, 3, {}},
                      WordCase{"UnknownWordLeavesPrivate", 1, "Secret", {}, 2, {}},
                      WordCase{"UnknownWordAlone", {}, "Secret", {}, {}, {}},
                      WordCase{"PersonalMixedCase", {}, "pErSoNaL", {}, 1, {}},
                      WordCase{"NormalSensitivityOverridesPrivate", 1, "NORMAL", {}, 0, {}},
                      WordCase{"PrivateWord", {}, "Private", {}, 2, {}},
                      WordCase{"WordWithATrailingSpace", {}, "Personal ", {}, {}, {}},
                      WordCase{"HighInLowerCase", {}, {}, "high", {}, 1},
                      WordCase{"Low", {}, {}, "Low", {}, -1},
                      WordCase{"NormalPriorityInCapitalsLeavesItUnset", {}, {}, "NORMAL", {}, {}},
                      WordCase{"UnknownPriority", {}, {}, "Urgent", {}, {}}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.lpszName); });

// A word that loads empty would make its whole table unsound: the field is neither asked for nor written.
struct EmptyWordCase {
    // The string made unavailable, and the field whose word table depends on it.
    UINT nResource;
    short nSkipped;
};

class EmptyWordTest : public WriterTest, public ::testing::WithParamInterface<EmptyWordCase> {};

TEST_P(EmptyWordTest, SkipsTheField) {
    const EmptyWordCase& c = GetParam();
    // The hook must come before the write, and no new module start follows it, so the test relies
    // on the words being read after this line.
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), c.nResource));
    HostRecord record = keyed("empty word");
    // Except in the case for the high priority word, the record uses a word that is still
    // available. "Confidential" must be ignored even when only the personal word is missing, which
    // shows that the whole table is dropped.
    record.flag(FIELD_PRIVATE, 1).text(FIELD_SENSITIVITY, "Confidential").text(FIELD_PRIORITY, "High");
    write(record);
    EXPECT_EQ(std::count(record.asked.begin(), record.asked.end(), c.nSkipped), 0);
    const admin::MessageData message = onlySaved(saved());
    // The flag's value stays when the sensitivity word is skipped.
    EXPECT_EQ(message.number(PR_SENSITIVITY), c.nSkipped == FIELD_SENSITIVITY ? 2 : 3);
    // The other field's table is untouched: losing a sensitivity word must not cost the priority,
    // nor the other way round.
    EXPECT_EQ(message.has(PR_PRIORITY), c.nSkipped != FIELD_PRIORITY);
}

INSTANTIATE_TEST_SUITE_P(Resources, EmptyWordTest,
                         ::testing::Values(EmptyWordCase{IDS_SENS_NORMAL, FIELD_SENSITIVITY},
                                           EmptyWordCase{IDS_SENS_PERSONAL, FIELD_SENSITIVITY},
                                           EmptyWordCase{IDS_PRIO_LOW, FIELD_PRIORITY},
                                           EmptyWordCase{IDS_PRIO_HIGH, FIELD_PRIORITY}));

// The words are the string table's as the module's latest start found it.
TEST_F(WriterTest, AStartOfTheModuleLoadsTheWordsAgain) {
    // This write takes place with all the words present, so "High" is stored for it. The hook
    // alone is not what the test is about; the start after it makes the words be read again, now
    // without the low one.
    HostRecord first = keyed("before");
    first.text(FIELD_PRIORITY, "High");
    write(first);
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_PRIO_LOW));
    startModule(GetModuleHandleA(nullptr));
    HostRecord second = keyed("after");
    second.text(FIELD_PRIORITY, "High");
    write(second);
    EXPECT_EQ(std::count(second.asked.begin(), second.asked.end(), FIELD_PRIORITY), 0);
    const std::vector<admin::MessageData> messages = saved();
    ASSERT_EQ(messages.size(), 2u);
    // Each message is judged by its subject, so the check does not depend on the order in which
    // they are listed.
    for (const admin::MessageData& message : messages)
        EXPECT_EQ(message.has(PR_PRIORITY), message.text(PR_SUBJECT) == "before") << message.text(PR_SUBJECT);
}

// Counterpart of the empty-word cases: the normal word stores nothing when it matches, so its
// absence must not switch the priority field off.
TEST_F(WriterTest, TheNormalPriorityWordPlaysNoPart) {
    KQ_WIN32_HOOK(win32test::setStringUnavailable(GetModuleHandleA(nullptr), IDS_PRIO_NORMAL));
    HostRecord record = keyed("normal priority");
    record.text(FIELD_PRIORITY, "High");
    write(record);
    EXPECT_EQ(onlySaved(saved()).number(PR_PRIORITY), 1);
}

// ---- Contacts ----

struct ContactsCase {
    const char* lpszName;
    // Each text is a list separated by semicolons, and the three lists are matched by position.
    // Empty means the record is not given the field.
    std::optional<std::string> names;
    std::optional<std::string> addresses;
    std::optional<std::string> types;
    // Expected recipients: display name, e-mail address, address type ("" = missing).
    std::vector<std::array<std::string, 3>> recipients;
};

class ContactsWriterTest : public WriterTest, public ::testing::WithParamInterface<ContactsCase> {};

// A missing property reads as "", so a comparison with "" does not tell a missing property from an
// empty one.
std::string textOf(const admin::Recipient& recipient, ULONG ulTag) {
    for (const admin::Prop& prop : recipient)
        if (prop.tag == ulTag)
            return std::get<std::string>(prop.value);
    return "";
}

// The -1 for a missing property cannot be mistaken for MAPI_TO, which is 1.
LONG numberOf(const admin::Recipient& recipient, ULONG ulTag) {
    for (const admin::Prop& prop : recipient)
        if (prop.tag == ulTag)
            return std::get<LONG>(prop.value);
    return -1;
}

bool hasProp(const admin::Recipient& recipient, ULONG ulTag) {
    return std::any_of(recipient.begin(), recipient.end(),
                       [&](const admin::Prop& p) { return p.tag == ulTag; });
}

TEST_P(ContactsWriterTest, AddsOneToRecipientPerEntry) {
    const ContactsCase& c = GetParam();
    HostRecord record = keyed("contacts");
    if (c.names)
        record.text(FIELD_CONTACT_NAME, *c.names);
    if (c.addresses)
        record.text(FIELD_CONTACT_ADDRESS, *c.addresses);
    if (c.types)
        record.text(FIELD_CONTACT_ADDRESS_TYPE, *c.types);
    write(record);
    const admin::MessageData message = onlySaved(saved());
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected count.
    ASSERT_EQ(message.recipients.size(), c.recipients.size());
    for (std::size_t i = 0; i < c.recipients.size(); ++i) {
        const admin::Recipient& recipient = message.recipients[i];
        EXPECT_EQ(numberOf(recipient, PR_RECIPIENT_TYPE), LONG(MAPI_TO));
        EXPECT_EQ(textOf(recipient, PR_DISPLAY_NAME), c.recipients[i][0]) << i;
        EXPECT_EQ(textOf(recipient, PR_EMAIL_ADDRESS), c.recipients[i][1]) << i;
        EXPECT_EQ(textOf(recipient, PR_ADDRTYPE), c.recipients[i][2]) << i;
        // The address book makes a one-off identifier only from a name, a type and an address.
        const bool bComplete =
            !c.recipients[i][0].empty() && !c.recipients[i][1].empty() && !c.recipients[i][2].empty();
        EXPECT_EQ(hasProp(recipient, PR_ENTRYID), bComplete) << "one-off identifier of recipient " << i;
    }
}

// The names set the number of recipients in these cases: "Ann;Bob" with one address gives Ann that
// address and leaves Bob with his name alone. An empty name text gives no recipient, just as a
// missing one does.
INSTANTIATE_TEST_SUITE_P(
    Contacts, ContactsWriterTest,
    ::testing::Values(ContactsCase{"OneNameOnly", "Ann Lee", {}, {}, {{"Ann Lee", "", ""}}},
                      ContactsCase{"TwoNamesAndOneAddress",
                                   "Ann;Bob",
                                   "ann@example.com",
                                   {},
                                   {{"Ann", "ann@example.com", ""}, {"Bob", "", ""}}},
                      ContactsCase{"AllThree",
                                   "Ann;Bob",
                                   "ann@example.com;bob@example.com",
                                   "SMTP;SMTP",
                                   {{"Ann", "ann@example.com", "SMTP"}, {"Bob", "bob@example.com", "SMTP"}}},
                      ContactsCase{"AnEmptyNameText", "", {}, {}, {}},
                      ContactsCase{"NoContactFields", {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ContactsCase>& info) { return std::string(info.param.lpszName); });

// The refused name stands in the middle, so that "Cy" shows the loop going on after the refusal.
// The write still reports 0.
TEST_F(WriterTest, ARefusedContactIsSkippedAndTheOthersAreAdded) {
    faults::refuseRecipient("Bob");
    HostRecord record = keyed("refused");
    record.text(FIELD_CONTACT_NAME, "Ann;Bob;Cy");
    EXPECT_EQ(write(record), 0);
    const admin::MessageData message = onlySaved(saved());
    ASSERT_EQ(message.recipients.size(), 2u);
    EXPECT_EQ(textOf(message.recipients[0], PR_DISPLAY_NAME), "Ann");
    EXPECT_EQ(textOf(message.recipients[1], PR_DISPLAY_NAME), "Cy");
}

TEST_F(WriterTest, WithoutAnAddressBookContactsHaveNoEntryIdentifier) {
    // The reference is released while the pointer can still be fetched; clearing comes second, so
    // that nothing later uses the released book.
    getAddressBook()->Release();
    setAddressBook(nullptr);
    HostRecord record = keyed("no book");
    // The same three fields that give Ann an identifier in the "AllThree" case, so only the
    // missing book can explain its absence here.
    record.text(FIELD_CONTACT_NAME, "Ann")
        .text(FIELD_CONTACT_ADDRESS, "ann@example.com")
        .text(FIELD_CONTACT_ADDRESS_TYPE, "SMTP");
    write(record);
    const admin::MessageData message = onlySaved(saved());
    ASSERT_EQ(message.recipients.size(), 1u);
    EXPECT_FALSE(hasProp(message.recipients[0], PR_ENTRYID));
}

// The same item object serves one record after another, so a value left on it could end up in the
// next message, for example a body the next record does not have. With subject and start cleared
// there are no match keys either, and getMatchProps must answer false.
TEST_F(WriterTest, ARecordLeavesNoValueOnTheItem) {
    HostRecord record = keyed("reset");
    record.text(FIELD_BODY, "b");
    write(record);
    EXPECT_EQ(item->getEntry(JP_SUBJECT).lpPropValue, nullptr);
    EXPECT_EQ(item->getEntry(JP_BODY).lpPropValue, nullptr);
    LPSPropValue lpKeys = nullptr;
    LONG lCount = 0;
    EXPECT_FALSE(item->getMatchProps(&lpKeys, &lCount));
}

} // namespace
} // namespace writertest
