// The journal item: name resolution, the getters' conversions, the setters' splitting rules, the key list.
#include "ItemFixture.h"

#include "JrnlPropSets.h"
#include "RecipientTable.h"

#include <cstring>
#include <string>
#include <vector>

namespace storetest {
namespace {

// Runs one CJournalItem through bind, attach, get, set and reset against a journal folder, and
// checks each outcome against the message itself or the saved data. SetUp binds the item; a test
// then attaches a message, either saved beforehand with chosen properties or newly created.
// Expected tags for named properties are looked up through the mailbox, so they don't depend on
// what the item resolved. The call log serves to tell a value kept by the item from one read
// again, and must be cleared just before the calls being counted. Faults meant for name mapping
// have to be in place before bind, because that is when tags are resolved.
class ItemTest : public ItemTestBase {
protected:
    // The base fixture comes first because openAndBind needs the open store. A failed assertion in
    // openAndBind returns only from that helper, but gtest then skips the test body, so the tests
    // can use item without a null check.
    void SetUp() override {
        ItemTestBase::SetUp();
        openAndBind();
    }

    // Every property of a full journal item, under the store's tags.
    admin::Props fullItem() {
        // GettersHandOutTheStoredValues compares against these literals, so a change here needs
        // the same change there. The named tags are asked from the mailbox at run time because the
        // store assigns their ids.
        return {
            {PR_SUBJECT, "Call with Ann"},
            {PR_BODY, "Talked about the trip."},
            {PR_SENSITIVITY, 2},
            {PR_PRIORITY, -1},
            {logTag(0x8706, PT_SYSTIME), admin::fileTime(2024, 3, 5, 14, 30, 15)},
            {logTag(0x8707, PT_LONG), 45},
            {logTag(0x8712, PT_STRING8), "Phone call"},
            {commonTag(0x8534, PT_STRING8), "12 km"},
            {commonTag(0x8535, PT_STRING8), "Project 7"},
            {commonTag(0x8539, PT_MV_STRING8), admin::Strings{"Acme", "Bolt Ltd"}},
            {keywordsTag(), admin::Strings{"x", "yz"}},
        };
    }
};

// ---- Resolution ----

struct NamedCase {
    // lpszName decides the kind of name: when it is null the property is named by lLid, otherwise
    // by the string, and lLid is not looked at.
    JrnlProp eProp;
    const GUID* lpSet;
    LONG lLid;
    const char* lpszName;
    ULONG ulType;
};

TEST_F(ItemTest, NamedEntriesResolveToTheStoresTagsInRequestOrder) {
    // The rows stand in request order, not in order of LID: JP_DURATION (0x8707) comes last, after
    // 0x853A. Sorting them would break the check for rising ids below.
    const NamedCase aCases[] = {
        {JP_CATEGORIES, &PS_PUBLIC_STRINGS, 0, "Keywords", PT_MV_STRING8},
        {JP_JOURNAL_TYPE, &guidLog, 0x8700, nullptr, PT_STRING8},
        {JP_START, &guidLog, 0x8706, nullptr, PT_SYSTIME},
        {JP_END, &guidLog, 0x8708, nullptr, PT_SYSTIME},
        {JP_JOURNAL_FLAGS, &guidLog, 0x870C, nullptr, PT_LONG},
        {JP_JOURNAL_TYPE_DESC, &guidLog, 0x8712, nullptr, PT_STRING8},
        {JP_MILEAGE, &guidCommon, 0x8534, nullptr, PT_STRING8},
        {JP_BILLING, &guidCommon, 0x8535, nullptr, PT_STRING8},
        {JP_COMPANIES, &guidCommon, 0x8539, nullptr, PT_MV_STRING8},
        {JP_CONTACTS, &guidCommon, 0x853A, nullptr, PT_MV_STRING8},
        {JP_DURATION, &guidLog, 0x8707, nullptr, PT_LONG},
    };
    // Zero lies below every named id, so the first row passes the comparison.
    ULONG ulPreviousId = 0;
    for (const NamedCase& c : aCases) {
        SCOPED_TRACE(c.eProp);
        const PropEntryDef& entry = item->getEntry(c.eProp);
        EXPECT_TRUE(entry.bResolved);
        const ULONG ulStoreTag = c.lpszName ? mailbox->namedTag(*c.lpSet, c.lpszName, c.ulType)
                                            : mailbox->namedTag(*c.lpSet, c.lLid, c.ulType);
        EXPECT_EQ(entry.ulPropTag, ulStoreTag);
        // Ids from 0x8000 up are the named range in MAPI; a smaller one would mean a standard
        // property had been taken.
        EXPECT_GE(PROP_ID(entry.ulPropTag), 0x8000u);
        // A fresh store hands out ids in the order of the one request.
        EXPECT_GT(PROP_ID(entry.ulPropTag), ulPreviousId);
        ulPreviousId = PROP_ID(entry.ulPropTag);
    }
}

TEST_F(ItemTest, StandardEntriesKeepTheirTags) {
    // The high word of a tag is the property id and the low word its type: 0x0037001E is id 0x0037
    // with type 0x001E, PT_STRING8, while 0x0003 is PT_LONG. Literals are used so that the test
    // does not lean on the PR_ macros.
    const std::pair<JrnlProp, ULONG> aStandard[] = {{JP_SUBJECT, 0x0037001E},
                                                    {JP_BODY, 0x1000001E},
                                                    {JP_IMPORTANCE, 0x00170003},
                                                    {JP_SENSITIVITY, 0x00360003},
                                                    {JP_PRIORITY, 0x00260003}};
    for (const auto& [eProp, ulTag] : aStandard) {
        EXPECT_TRUE(item->getEntry(eProp).bResolved);
        EXPECT_EQ(item->getEntry(eProp).ulPropTag, ulTag);
    }
}

// Probes both sides of several range edges: 0x3BFE still belongs to a set while 0x3BFF does not,
// and likewise 0x3001 and 0x3002. 0x00020328 is the first field of PS_MAPI, the answer for LIDs
// outside the ranges, including 0, 0x9000 and -1. 0x0003 and 0x000C have a set of their own, but
// 0x0004 between them falls back.
TEST(PropSetsTest, EachLidBelongsToTheSetOfItsRange) {
    const struct {
        LONG lLid;
        DWORD dwData1;
    } aCases[] = {
        {0x0003, 0x6ED8DA90}, {0x000C, 0x6ED8DA90}, {0x8000, 0x00062004}, {0x80FF, 0x00062004},
        {0x8100, 0x00062003}, {0x8200, 0x00062002}, {0x8300, 0x00062006}, {0x8400, 0x00062005},
        {0x8534, 0x00062008}, {0x8600, 0x00062009}, {0x8706, 0x0006200A}, {0x8800, 0x0006200B},
        {0x8900, 0x00020328}, {0x8A00, 0x00020328}, {0x8B00, 0x0006200E}, {0x8C00, 0x6ED8DA90},
        {0x8D00, 0x00062013}, {0x8E00, 0x00020328}, {0x8FFF, 0x00062014}, {0x3A00, 0x00062004},
        {0x3BFE, 0x00062004}, {0x3BFF, 0x00020328}, {0x3001, 0x00062004}, {0x3002, 0x00020328},
        {0x0000, 0x00020328}, {0x9000, 0x00020328}, {0x0004, 0x00020328}, {-1, 0x00020328},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(propSetOfLid(c.lLid)->Data1, c.dwData1) << std::hex << c.lLid;
    // The table compares only the first field of each GUID, so a few sets are compared in full
    // here.
    EXPECT_TRUE(IsEqualGUID(*propSetOfLid(0x0003),
                            {0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0, 0xAA, 0, 0x3F, 0x13, 0x05}}));
    EXPECT_TRUE(IsEqualGUID(*propSetOfLid(0x8706), guidLog));
    EXPECT_TRUE(IsEqualGUID(*propSetOfStrings(), PS_PUBLIC_STRINGS));
}

// The store maps the names of a request only up to a point, so the number it has mapped after each
// prefix of the request shows where in the request the named and the standard entries stand.
class ResolutionOrderTest : public ItemTestBase {
protected:
    // Asking GetIDsFromNames for zero names returns the ids of every name the store has mapped so
    // far. The returned array belongs to the caller and is freed once its count is taken.
    ULONG mappedNames() {
        LPSPropTagArray lpTags = nullptr;
        EXPECT_EQ(folder->getFolder()->GetIDsFromNames(0, nullptr, 0, &lpTags), S_OK);
        const ULONG cNames = lpTags != nullptr ? lpTags->cValues : 0;
        MAPIFreeBuffer(lpTags);
        return cNames;
    }
};

TEST_F(ResolutionOrderTest, CategoriesFirstThenTheStandardPairThenTheNamedOnesAndPriorityLast) {
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    // Names mapped before the first bind are subtracted, so only those added by the item's request
    // count.
    const ULONG cBefore = mappedNames();
    // The request: 9, 3, 4, 5, 6, 7, 8, 12, 10, 11, 13, 14, 15, 16; 3, 4 and 16 are standard.
    const ULONG acExpected[14] = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11};
    item = std::make_unique<CJournalItem>();
    // Mappings stay in the store between rounds, so each bind can add at most the k-th name. This
    // only works with k rising from 1. The bind must succeed even when part of the request is left
    // unmapped.
    for (unsigned k = 1; k <= 14; ++k) {
        faults::mapOnlyFirstNames(k);
        ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));
        // Cleared before counting, because mappedNames calls GetIDsFromNames as well.
        faults::clearFaults();
        EXPECT_EQ(mappedNames() - cBefore, acExpected[k - 1]) << "after the first " << k << " names";
    }
}

// A store that maps only some of the names: every named entry stays unresolved, the standard ones work.
class PartialMappingTest : public ItemTestBase, public ::testing::WithParamInterface<int> {};

// Resolution is all or nothing for the named entries: one refused name, or a warning, leaves all
// eleven unresolved, including those the store did map. Bind still succeeds, so the standard
// properties remain usable.
TEST_P(PartialMappingTest, EveryNamedGetterAndSetterAnswersFalse) {
    ASSERT_NE(openPath("Mailbox\\Journal"), nullptr);
    switch (GetParam()) {
    case 0:
        // The first five requests are 9, 3, 4, 5 and 6, so three named entries do get an id and
        // must still end up unresolved.
        faults::mapOnlyFirstNames(5);
        break;
    case 1:
        faults::refuseName(guidLog, 0x8706);
        break;
    case 2:
        // Every name mapped, yet the store answers a warning: no tag may be taken.
        faults::failCall("IMAPIProp::GetIDsFromNames", MAPI_W_ERRORS_RETURNED);
        break;
    default:
        // The standard entries of the request are named as LID 0 of PS_MAPI.
        faults::refuseName(PS_MAPI, 0);
        break;
    }
    item = std::make_unique<CJournalItem>();
    ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));
    // The store behaves normally from here on, yet the entries stay unresolved: attach does not
    // try the names again, only another bind could.
    faults::clearFaults();

    // The message really holds these values, so a getter that answers false does so because of its
    // unresolved entry and not because the property is absent.
    attachSaved({{PR_SUBJECT, "S"},
                 {PR_SENSITIVITY, 1},
                 {commonTag(0x8534, PT_STRING8), "12 km"},
                 {logTag(0x8707, PT_LONG), 30},
                 {logTag(0x8706, PT_SYSTIME), admin::fileTime(2024, 1, 1)},
                 {keywordsTag(), admin::Strings{"x"}}});
    for (JrnlProp eProp :
         {JP_CATEGORIES, JP_JOURNAL_TYPE, JP_START, JP_END, JP_JOURNAL_FLAGS, JP_JOURNAL_TYPE_DESC,
          JP_MILEAGE, JP_BILLING, JP_COMPANIES, JP_CONTACTS, JP_DURATION})
        EXPECT_FALSE(item->getEntry(eProp).bResolved) << eProp;

    LPSTR lpsz = nullptr;
    LONG l = 0;
    CJournalDateTime start;
    EXPECT_FALSE(item->getMileage(&lpsz));
    EXPECT_FALSE(item->getDuration(&l));
    EXPECT_FALSE(item->getStart(&start));
    EXPECT_FALSE(item->getCategories(&lpsz, &l));
    EXPECT_TRUE(item->getSubject(&lpsz));
    EXPECT_TRUE(item->getSensitivity(&l));

    // The count covers just the refused setters. setSubject is called after it is read, since that
    // one does write.
    faults::clearCallLog();
    EXPECT_FALSE(item->setMileage("1 km"));
    EXPECT_FALSE(item->setDuration(5));
    EXPECT_FALSE(item->setStart(start));
    EXPECT_FALSE(item->setCompanies("A;B"));
    // The literal holds x, its terminator and the implicit final null: three bytes, a well-formed
    // packed list, so the refusal cannot come from the list.
    EXPECT_FALSE(item->setCategories("x\0", 3));
    EXPECT_EQ(faults::callCount("IMessage::SetProps"), 0u)
        << "a tag without an id must not reach the message";
    EXPECT_TRUE(item->setSubject("T"));
}

INSTANTIATE_TEST_SUITE_P(Stores, PartialMappingTest, ::testing::Values(0, 1, 2, 3));

// ---- Getters ----

TEST_F(ItemTest, GettersHandOutTheStoredValues) {
    attachSaved(fullItem());
    LPSTR lpsz = nullptr;
    LONG l = 0;

    // Companies are stored as separate values and come back as one text joined by "; ", which
    // setCompanies can split again.
    const std::pair<bool (CJournalItem::*)(LPSTR*), const char*> aTexts[] = {
        {&CJournalItem::getSubject, "Call with Ann"},
        {&CJournalItem::getBody, "Talked about the trip."},
        {&CJournalItem::getMileage, "12 km"},
        {&CJournalItem::getBilling, "Project 7"},
        {&CJournalItem::getJournalTypeDesc, "Phone call"},
        {&CJournalItem::getCompanies, "Acme; Bolt Ltd"},
    };
    for (const auto& [pfnGet, lpszExpected] : aTexts) {
        // Cleared for each row so that a getter answering true without setting the pointer cannot
        // pass on the previous text.
        lpsz = nullptr;
        EXPECT_TRUE((item.get()->*pfnGet)(&lpsz)) << lpszExpected;
        EXPECT_STREQ(lpsz, lpszExpected);
    }
    const std::pair<bool (CJournalItem::*)(LONG*), LONG> aNumbers[] = {{&CJournalItem::getSensitivity, 2},
                                                                       {&CJournalItem::getPriority, -1},
                                                                       {&CJournalItem::getDuration, 45}};
    for (const auto& [pfnGet, lExpected] : aNumbers) {
        EXPECT_TRUE((item.get()->*pfnGet)(&l));
        EXPECT_EQ(l, lExpected);
    }

    CJournalDateTime start;
    ASSERT_TRUE(item->getStart(&start));
    EXPECT_EQ(start.dvDate.nYear, 2024);
    EXPECT_EQ(start.dvDate.nMonth, 3);
    EXPECT_EQ(start.dvDate.nDay, 5);
    EXPECT_EQ(start.tvTime.nHour, 14) << "no zone shift";
    EXPECT_EQ(start.tvTime.nMinute, 30);
    EXPECT_EQ(start.tvTime.nSecond, 15);

    // The packed form is each text with its terminator, then one more null: x\0 is 2 bytes, yz\0
    // is 3, and the end mark makes 6. The length counts that mark, and the comparison needs it
    // because the nulls inside would cut a plain C string short.
    ASSERT_TRUE(item->getCategories(&lpsz, &l));
    ASSERT_EQ(l, 6);
    EXPECT_EQ(std::string(lpsz, 6), std::string("x\0yz\0\0", 6));
}

TEST_F(ItemTest, GettersAnswerFalseForAnItemWithoutValues) {
    // A class alone gives the message content while leaving absent each property asked for below.
    attachSaved({{PR_MESSAGE_CLASS, "IPM.Activity"}});
    LPSTR lpsz = nullptr;
    LONG l = 0;
    CJournalDateTime start;
    for (auto pfnGet :
         {&CJournalItem::getSubject, &CJournalItem::getBody, &CJournalItem::getMileage,
          &CJournalItem::getBilling, &CJournalItem::getJournalTypeDesc, &CJournalItem::getCompanies})
        EXPECT_FALSE((item.get()->*pfnGet)(&lpsz));
    for (auto pfnGet :
         {&CJournalItem::getSensitivity, &CJournalItem::getPriority, &CJournalItem::getDuration})
        EXPECT_FALSE((item.get()->*pfnGet)(&l));
    EXPECT_FALSE(item->getStart(&start));
    EXPECT_FALSE(item->getCategories(&lpsz, &l));
}

// A multi-valued property without values counts as missing, while one empty text is a value: it
// packs to its own terminator plus the end mark, 2 bytes.
TEST_F(ItemTest, MultiValuedGettersOfOneOrNoValue) {
    attachSaved(
        {{commonTag(0x8539, PT_MV_STRING8), admin::Strings{"Acme"}}, {keywordsTag(), admin::Strings{}}});
    LPSTR lpsz = nullptr;
    LONG l = 0;
    ASSERT_TRUE(item->getCompanies(&lpsz));
    EXPECT_STREQ(lpsz, "Acme");
    EXPECT_FALSE(item->getCategories(&lpsz, &l)) << "present with no value";
    item->reset();
    attachSaved({{commonTag(0x8539, PT_MV_STRING8), admin::Strings{}}, {keywordsTag(), admin::Strings{""}}});
    EXPECT_FALSE(item->getCompanies(&lpsz));
    ASSERT_TRUE(item->getCategories(&lpsz, &l));
    EXPECT_EQ(l, 2);
    EXPECT_EQ(std::string(lpsz, 2), std::string("\0\0", 2));
}

// A value found is kept in the item, so the second getStart makes no call. A miss is not
// remembered, so both getDuration calls go to the message and the count is 2.
TEST_F(ItemTest, APropertyFoundIsReadOnceAndOneMissingIsReadAgain) {
    attachSaved({{logTag(0x8706, PT_SYSTIME), admin::fileTime(2024, 1, 2, 3, 4)}});
    CJournalDateTime start;
    faults::clearCallLog();
    EXPECT_TRUE(item->getStart(&start));
    EXPECT_TRUE(item->getStart(&start));
    EXPECT_EQ(faults::callCount("IMessage::GetProps"), 1u);

    LONG l = 0;
    faults::clearCallLog();
    EXPECT_FALSE(item->getDuration(&l));
    EXPECT_FALSE(item->getDuration(&l));
    EXPECT_EQ(faults::callCount("IMessage::GetProps"), 2u);
}

TEST_F(ItemTest, ALargeTextIsReadThroughAStream) {
    // Texts above the threshold are not returned by GetProps and have to be opened as a stream.
    // The body of 5000 characters is over it, the subject "short" is under it.
    admin::setLargeTextThreshold(64);
    // The running alphabet makes a chunk that is swapped or repeated during the stream read show
    // up in the comparison; a body of one letter would hide it.
    std::string body(5000, ' ');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    attachSaved({{PR_BODY, body}, {PR_SUBJECT, "short"}});
    faults::clearCallLog();
    LPSTR lpsz = nullptr;
    ASSERT_TRUE(item->getBody(&lpsz));
    EXPECT_EQ(std::string(lpsz), body);
    // The second read is answered from the kept text, so there is still one OpenProperty, and the
    // one stream opened has been released.
    ASSERT_TRUE(item->getBody(&lpsz));
    EXPECT_EQ(faults::callCount("IMessage::OpenProperty"), 1u);
    EXPECT_EQ(faults::callCount("IStream::Release"), 1u);
    ASSERT_TRUE(item->getSubject(&lpsz));
    EXPECT_STREQ(lpsz, "short");
    EXPECT_EQ(faults::callCount("IMessage::OpenProperty"), 1u);
}

// A failed stream read is not reported: getBody still answers true, so a caller cannot tell this
// case from an empty body.
TEST_F(ItemTest, AStreamThatCannotBeReadGivesAnEmptyText) {
    admin::setLargeTextThreshold(16);
    attachSaved({{PR_BODY, std::string(100, 'b')}});
    faults::failCall("ISequentialStream::Read", E_FAIL);
    LPSTR lpsz = nullptr;
    ASSERT_TRUE(item->getBody(&lpsz));
    EXPECT_STREQ(lpsz, "");
}

// ---- Setters ----

struct SplitCase {
    const char* lpszText;
    std::vector<std::string> values;
};

// gtest finds this by argument type and uses it to show the parameter in failures, so it has to
// stay in the namespace of SplitCase.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << c.lpszText << '"';
}

class CompaniesSplitTest : public ItemTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(CompaniesSplitTest, EachPieceBetweenSemicolonsIsOneValue) {
    attachNew();
    ASSERT_TRUE(item->setCompanies(GetParam().lpszText));
    // Read straight from the message, past the values the item keeps, which proves that the setter
    // wrote them; unsaved changes are visible here.
    const RawProp raw = rawProp(lpMessage, tagOf(JP_COMPANIES));
    ASSERT_TRUE(raw.texts.has_value());
    EXPECT_EQ(*raw.texts, GetParam().values);
}

// Spaces right after a semicolon are skipped; those before one, or at the start of the text, are
// kept, so " A;   B" gives " A" and "B". The first piece always counts, even if empty, and so do
// empty pieces in the middle, but nothing is added when the text ends after a semicolon. So ";"
// yields one empty value, not two.
INSTANTIATE_TEST_SUITE_P(Texts, CompaniesSplitTest,
                         ::testing::Values(SplitCase{"Acme", {"Acme"}}, SplitCase{"A; B; C", {"A", "B", "C"}},
                                           SplitCase{"A;B", {"A", "B"}}, SplitCase{"A ;B", {"A ", "B"}},
                                           SplitCase{" A;   B", {" A", "B"}}, SplitCase{"A;", {"A"}},
                                           SplitCase{"A;   ", {"A"}}, SplitCase{";A", {"", "A"}},
                                           SplitCase{"A;;B", {"A", "", "B"}},
                                           SplitCase{"A; ;B", {"A", "", "B"}}, SplitCase{"", {""}},
                                           SplitCase{";", {""}}));

struct PackedCase {
    // Kept as std::string because the lists contain nulls. lLength is what the setter is told,
    // which may be less than the size of the list.
    std::string list;
    LONG lLength;
    std::vector<std::string> values; // empty: nothing is written
};

void PrintTo(const PackedCase& c, std::ostream* os) {
    *os << c.lLength << " bytes of";
    for (char ch : c.list)
        *os << ' ' << (ch == '\0' ? std::string("\\0") : std::string(1, ch));
}

class CategoriesListTest : public ItemTest, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(CategoriesListTest, EachTextOfThePackedListIsOneValue) {
    const PackedCase& c = GetParam();
    attachNew();
    faults::clearCallLog();
    // True is expected exactly when something is written; in the other cases SetProps is not even
    // called.
    EXPECT_EQ(item->setCategories(c.list.data(), c.lLength), !c.values.empty());
    const RawProp raw = rawProp(lpMessage, tagOf(JP_CATEGORIES));
    if (c.values.empty()) {
        EXPECT_TRUE(raw.bMissing);
        EXPECT_EQ(faults::callCount("IMessage::SetProps"), 0u);
        return;
    }
    ASSERT_TRUE(raw.texts.has_value());
    EXPECT_EQ(*raw.texts, c.values);
}

// The list ends at the given length or at an empty text after the first, so z behind the double
// null is ignored. A text counts only if its terminator lies within the length: with 3 of
// "x\0y\0\0" only x is complete, and "abc" has no complete text at all. An empty first text is a
// value. Zero and negative lengths write nothing.
INSTANTIATE_TEST_SUITE_P(Lists, CategoriesListTest,
                         ::testing::Values(PackedCase{std::string("x\0y\0\0", 5), 5, {"x", "y"}},
                                           PackedCase{std::string("x\0y\0\0", 5), 3, {"x"}},
                                           PackedCase{std::string("x\0y\0\0z\0\0", 8), 8, {"x", "y"}},
                                           PackedCase{std::string("\0\0", 2), 2, {""}},
                                           PackedCase{std::string("\0", 1), 1, {""}},
                                           PackedCase{std::string("x\0yz", 4), 4, {"x"}},
                                           PackedCase{std::string("abc", 3), 3, {}},
                                           PackedCase{std::string("x\0y\0\0", 5), 0, {}},
                                           PackedCase{std::string("x\0y\0\0", 5), -4, {}}));

TEST_F(ItemTest, EverySetterWritesItsPropertyIntoTheMessage) {
    attachNew();
    // 7:08 to 8:00 is 52 minutes, the number given to setDuration below; the duration is set on
    // its own.
    CJournalDateTime start({2024, 5, 6}, {7, 8, 0});
    CJournalDateTime end({2024, 5, 6}, {8, 0, 0});
    EXPECT_TRUE(item->setSubject("Visit"));
    EXPECT_TRUE(item->setBody("Long talk"));
    EXPECT_TRUE(item->setJournalType("Meeting"));
    EXPECT_TRUE(item->setMileage("3 km"));
    EXPECT_TRUE(item->setBilling("B-12"));
    EXPECT_TRUE(item->setJournalTypeDesc("Meeting request"));
    EXPECT_TRUE(item->setSensitivity(3));
    EXPECT_TRUE(item->setPriority(1));
    EXPECT_TRUE(item->setDuration(52));
    EXPECT_TRUE(item->setStart(start));
    EXPECT_TRUE(item->setEnd(end));
    // The setters change only the open message; the folder's saved data, read next, shows the
    // values after SaveChanges.
    ASSERT_EQ(lpMessage->SaveChanges(0), S_OK);

    const std::vector<admin::MessageData> saved = journal().messages();
    ASSERT_EQ(saved.size(), 1u);
    const admin::MessageData& m = saved[0];
    EXPECT_EQ(m.text(PR_SUBJECT), "Visit");
    EXPECT_EQ(m.text(PR_BODY), "Long talk");
    EXPECT_EQ(m.text(logTag(0x8700, PT_STRING8)), "Meeting");
    EXPECT_EQ(m.text(commonTag(0x8534, PT_STRING8)), "3 km");
    EXPECT_EQ(m.text(commonTag(0x8535, PT_STRING8)), "B-12");
    EXPECT_EQ(m.text(logTag(0x8712, PT_STRING8)), "Meeting request");
    EXPECT_EQ(m.number(PR_SENSITIVITY), 3);
    EXPECT_EQ(m.number(PR_PRIORITY), 1);
    EXPECT_EQ(m.number(logTag(0x8707, PT_LONG)), 52);
    const admin::Value* lpStart = m.find(logTag(0x8706, PT_SYSTIME));
    const admin::Value* lpEnd = m.find(logTag(0x8708, PT_SYSTIME));
    ASSERT_NE(lpStart, nullptr);
    ASSERT_NE(lpEnd, nullptr);
    // FILETIME has no comparison operator, so both sides are turned into tick counts.
    EXPECT_EQ(admin::fileTicks(std::get<FILETIME>(*lpStart)),
              admin::fileTicks(admin::fileTime(2024, 5, 6, 7, 8)));
    EXPECT_EQ(admin::fileTicks(std::get<FILETIME>(*lpEnd)),
              admin::fileTicks(admin::fileTime(2024, 5, 6, 8, 0)));
}

// A setter also updates the value kept in the item, so the getter after it answers without asking
// the message.
TEST_F(ItemTest, ASecondSetReplacesTheFirstAndAGetterThenReadsNothing) {
    attachNew();
    EXPECT_TRUE(item->setSensitivity(1));
    EXPECT_TRUE(item->setSensitivity(2));
    EXPECT_EQ(rawProp(lpMessage, PR_SENSITIVITY).number, 2);
    // Cleared after rawProp, whose own GetProps call would otherwise be counted.
    faults::clearCallLog();
    LONG l = 0;
    EXPECT_TRUE(item->getSensitivity(&l));
    EXPECT_EQ(l, 2);
    EXPECT_EQ(faults::callCount("IMessage::GetProps"), 0u);
}

// GetProps answers a missing property with its id and the type PT_ERROR. If the failed getter let
// that tag replace the entry's own, the setter would write under the wrong type.
TEST_F(ItemTest, ASetterAfterAGetterThatFoundNothingWritesTheRightTag) {
    attachNew();
    LPSTR lpsz = nullptr;
    EXPECT_FALSE(item->getMileage(&lpsz));
    EXPECT_TRUE(item->setMileage("5 km"));
    EXPECT_EQ(rawProp(lpMessage, tagOf(JP_MILEAGE)).text, "5 km");
    ASSERT_TRUE(item->getMileage(&lpsz));
    EXPECT_STREQ(lpsz, "5 km");
}

// The list follows the order of the set calls. Setting a key twice adds a second entry, although
// the message keeps only the last value, and the body never enters it.
TEST_F(ItemTest, TheKeyListHoldsEveryStoredKeyInOrder) {
    attachNew();
    CJournalDateTime start({2024, 5, 6}, {7, 8, 0});
    EXPECT_TRUE(item->setStart(start));
    EXPECT_TRUE(item->setBody("not a key"));
    EXPECT_TRUE(item->setSubject("first"));
    EXPECT_TRUE(item->setSubject("second"));

    LPSPropValue lpKeys = nullptr;
    LONG lCount = 0;
    ASSERT_TRUE(item->getMatchProps(&lpKeys, &lCount));
    ASSERT_EQ(lCount, 3);
    EXPECT_EQ(lpKeys[0].ulPropTag, tagOf(JP_START));
    EXPECT_EQ(admin::fileTicks(lpKeys[0].Value.ft), admin::fileTicks(admin::fileTime(2024, 5, 6, 7, 8)));
    EXPECT_EQ(lpKeys[1].ulPropTag, PR_SUBJECT);
    EXPECT_STREQ(lpKeys[1].Value.lpszA, "first");
    EXPECT_EQ(lpKeys[2].ulPropTag, PR_SUBJECT);
    EXPECT_STREQ(lpKeys[2].Value.lpszA, "second");

    // The keys belong to one record: reset empties the list, and an empty list is answered with
    // false.
    item->reset();
    EXPECT_FALSE(item->getMatchProps(&lpKeys, &lCount));
}

// Setters go on succeeding past the limit; only the list stops growing. The first 255 keys are
// kept, so the last entry is the text of i = 254. The texts passed in are temporaries, gone when
// each statement ends, so the list must hold its own copies.
TEST_F(ItemTest, TheKeyListStopsAt255) {
    attachNew();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(item->setSubject(std::to_string(i).c_str()));
    LPSPropValue lpKeys = nullptr;
    LONG lCount = 0;
    ASSERT_TRUE(item->getMatchProps(&lpKeys, &lCount));
    EXPECT_EQ(lCount, 255);
    EXPECT_STREQ(lpKeys[254].Value.lpszA, "254");
}

// ---- Lifecycle ----

TEST_F(ItemTest, ResetForgetsTheRecordsValuesAndTheRecipientTable) {
    attachSaved({{PR_SUBJECT, "one"}});
    CRecipientTable* lpRecipients = nullptr;
    ASSERT_TRUE(item->getRecipientTable(&lpRecipients));
    EXPECT_NE(lpRecipients->getTable(), nullptr);
    LPSTR lpsz = nullptr;
    ASSERT_TRUE(item->getSubject(&lpsz));

    EXPECT_TRUE(item->reset());
    // The recipient table object survives reset, so the pointer taken earlier is still usable;
    // what it loses is the MAPI table inside.
    EXPECT_EQ(lpRecipients->getTable(), nullptr);
    EXPECT_EQ(item->getEntry(JP_SUBJECT).lpPropValue, nullptr);
    EXPECT_FALSE(item->getEntry(JP_SUBJECT).bLoaded);
    EXPECT_EQ(item->getMessage(), lpMessage) << "reset leaves the message to its owner";
    EXPECT_TRUE(item->reset());
}

TEST_F(ItemTest, AttachingAgainWithoutResetLeavesNothingBehind) {
    attachSaved({{PR_SUBJECT, "one"}});
    LPSTR lpsz = nullptr;
    ASSERT_TRUE(item->getSubject(&lpsz));
    ASSERT_TRUE(item->setBody("only in one"));
    // The record ended in an error before reset; the next one must not see its values.
    LPMESSAGE lpFirst = lpMessage;
    // Set to null so that openSaved does not release the first message while the item is still
    // attached to it. The test now owns that reference and gives it up at the end.
    lpMessage = nullptr;
    openSaved({{PR_SUBJECT, "two"}});
    ASSERT_TRUE(item->attach(lpMessage));
    ASSERT_TRUE(item->getSubject(&lpsz));
    EXPECT_STREQ(lpsz, "two");
    // The second message has no body, so a true answer here could only come from the value set on
    // the first.
    EXPECT_FALSE(item->getBody(&lpsz));
    item->reset();
    lpFirst->Release();
}

TEST_F(ItemTest, BindingAgainMakesANewRecipientTableAndUnbindForgets) {
    CRecipientTable* lpFirst = nullptr;
    ASSERT_TRUE(item->getRecipientTable(&lpFirst));
    attachSaved({{PR_SUBJECT, "one"}});
    ASSERT_TRUE(item->bind(folder->getFolder(), nullptr));
    EXPECT_EQ(item->getEntry(JP_SUBJECT).lpPropValue, nullptr);
    CRecipientTable* lpSecond = nullptr;
    ASSERT_TRUE(item->getRecipientTable(&lpSecond));
    // Binding does not attach a message, so the recipient table is empty until the next attach.
    EXPECT_EQ(lpSecond->getTable(), nullptr);

    TestService service;
    // The service lives on the stack while the item belongs to the fixture, so the unbind below
    // must come before the end of the test to leave no dangling pointer.
    ASSERT_TRUE(item->bind(folder->getFolder(), &service));
    EXPECT_EQ(item->getService(), &service);
    EXPECT_TRUE(item->unbind());
    // Unlike reset, unbind also drops the message pointer; the reference itself stays with the
    // fixture, which releases it on closing.
    EXPECT_EQ(item->getMessage(), nullptr);
    EXPECT_EQ(item->getFolder(), nullptr);
    EXPECT_EQ(item->getService(), nullptr);
}

// Needs no store: the recipient table comes with bind, so before it the getter answers false and
// leaves the caller's pointer as it was. The item is also destroyed here without ever having been
// bound.
TEST(ItemLifecycleTest, AnUnboundItemHasNoRecipientTable) {
    CJournalItem item;
    CRecipientTable* lpRecipients = nullptr;
    EXPECT_FALSE(item.getRecipientTable(&lpRecipients));
    EXPECT_EQ(lpRecipients, nullptr);
}

} // namespace
} // namespace storetest
