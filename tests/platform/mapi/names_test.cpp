// Named properties: ids from 0x8000, one map per store shared by its folders, refusals.
#include "mapi_fixture.h"

namespace mapitest {
namespace {

// These tests check how a store maps property names to numeric ids and back. The helper `ids` asks
// an object for four fixed names and returns the resulting tags in the same order, so each test
// compares by position. A store keeps its mappings between calls, which means that the order in
// which names are first created decides their numbers.
const GUID kLog = {0x0006200A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class NamesTest : public BackendTest {
protected:
    // Asks `object` for the ids of: Log LID 0x8706, string "Keywords", PS_MAPI LID 0 and PR_IMPORTANCE's id.
    HRESULT ids(IMAPIProp* object, ULONG flags, std::vector<ULONG>& tags) {
        // WCHAR is a different type from char16_t, so the name is copied unit by unit. The
        // iterators leave out the terminating zero, which is then added by hand.
        std::u16string keywords = u"Keywords";
        std::vector<WCHAR> wide(keywords.begin(), keywords.end());
        wide.push_back(0);
        MAPINAMEID names[4] = {};
        names[0] = {const_cast<LPGUID>(&kLog), MNID_ID, {0x8706}};
        names[1].lpguid = const_cast<LPGUID>(&PS_PUBLIC_STRINGS);
        names[1].ulKind = MNID_STRING;
        names[1].Kind.lpwstrName = wide.data();
        names[2] = {const_cast<LPGUID>(&PS_MAPI), MNID_ID, {0}};
        names[3] = {const_cast<LPGUID>(&PS_MAPI), MNID_ID, {0x0017}};
        LPMAPINAMEID list[4] = {&names[0], &names[1], &names[2], &names[3]};
        Buffer<SPropTagArray> out;
        HRESULT hr = object->GetIDsFromNames(4, list, flags, out.out());
        tags.clear();
        // `tags` is cleared first, so a call that returns no array leaves it empty and not with
        // the result of an earlier call.
        if (out.p)
            tags.assign(out->aulPropTag, out->aulPropTag + out->cValues);
        return hr;
    }
};
KQ_ON_BOTH_BACKENDS(NamesTest);

TEST_P(NamesTest, CreatedIdsStartAt0x8000AndAreSharedByEveryFolderOfTheStore) {
    auto journal = openFolder("Journal");
    auto inbox = openFolder("Inbox");
    std::vector<ULONG> first, again;
    ASSERT_EQ(ids(journal.get(), MAPI_CREATE, first), S_OK);
    // A tag holds the id in its upper 16 bits and the type in the lower 16, which are zero here:
    // id 0x8000 becomes 0x80000000. The PS_MAPI names stand for their own ids, so 0x0017 gives
    // 0x00170000 and uses up no new number.
    ASSERT_EQ(first, (std::vector<ULONG>{0x80000000, 0x80010000, 0x00000000, 0x00170000}));
    // Without MAPI_CREATE the second folder can only find mappings that exist already.
    ASSERT_EQ(ids(inbox.get(), 0, again), S_OK);
    EXPECT_EQ(again, first);
    EXPECT_EQ(store.namedTag(kLog, 0x8706, PT_SYSTIME), PROP_TAG(PT_SYSTIME, 0x8000));
}

TEST_P(NamesTest, EachStoreHasItsOwnMap) {
    auto other = admin::createStore("Archive");
    admin::addToSession(session.get(), other);
    other.namedTag(PS_PUBLIC_STRINGS, "Keywords", PT_MV_STRING8); // takes 0x8000 there
    admin::Binary id = other.folder("Journal").entryId();
    Ref<IMAPIFolder> folder;
    ULONG type = 0;
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                 folder.unknown()),
              S_OK);
    std::vector<ULONG> tags;
    ASSERT_EQ(ids(folder.get(), MAPI_CREATE, tags), S_OK);
    // "Keywords" already has 0x8000 in this store, so the Log name gets the next id, 0x8001. In
    // the default store the two come out the other way round.
    EXPECT_EQ(tags[0], 0x80010000u);
    EXPECT_EQ(tags[1], 0x80000000u);
}

TEST_P(NamesTest, UnknownNamesWithoutCreateComeBackAsErrorTags) {
    auto journal = openFolder("Journal");
    std::vector<ULONG> tags;
    ASSERT_EQ(ids(journal.get(), 0, tags), MAPI_W_ERRORS_RETURNED);
    // The two PS_MAPI names resolve even without MAPI_CREATE, because they need no entry in the
    // map.
    EXPECT_EQ(tags, (std::vector<ULONG>{PROP_TAG(PT_ERROR, 0), PROP_TAG(PT_ERROR, 0), 0, 0x00170000}));
}

TEST_P(NamesTest, InjectedRefusalsLeaveOnlyThoseNamesUnmapped) {
    auto journal = openFolder("Journal");
    std::vector<ULONG> tags;
    faults::refuseName(PS_PUBLIC_STRINGS, "Keywords");
    ASSERT_EQ(ids(journal.get(), MAPI_CREATE, tags), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(tags[0], 0x80000000u);
    EXPECT_EQ(tags[1], PROP_TAG(PT_ERROR, 0));
    faults::clearFaults();
    // With the limit at one name, even the PS_MAPI name in the last position comes back as an
    // error. The first keeps the 0x8000 it got in the call above.
    faults::mapOnlyFirstNames(1);
    ASSERT_EQ(ids(journal.get(), MAPI_CREATE, tags), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(tags[0], 0x80000000u);
    EXPECT_EQ(tags[3], PROP_TAG(PT_ERROR, 0));
}

TEST_P(NamesTest, GetNamesFromIdsGivesBackTheName) {
    ULONG tag = store.namedTag(PS_PUBLIC_STRINGS, "Keywords", PT_MV_STRING8);
    auto journal = openFolder("Journal");
    SizedSPropTagArray(1, tags) = {1, {tag}};
    // The call takes the address of the tag list pointer, so a separate variable is needed.
    LPSPropTagArray tagList = reinterpret_cast<LPSPropTagArray>(&tags);
    ULONG count = 0;
    Buffer<LPMAPINAMEID> names;
    ASSERT_EQ(journal->GetNamesFromIDs(&tagList, nullptr, 0, &count, names.out()), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(IsEqualGUID(*names.p[0]->lpguid, PS_PUBLIC_STRINGS));
    ASSERT_EQ(names.p[0]->ulKind, static_cast<ULONG>(MNID_STRING));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names.p[0]->Kind.lpwstrName)), u"Keywords");

    faults::failCall("IMAPIProp::GetNamesFromIDs", MAPI_E_CALL_FAILED);
    // This copies the pointer only; `names` still owns the buffer. Starting from a non-null value
    // shows that the failing call really clears it.
    LPMAPINAMEID* stale = names.p;
    EXPECT_EQ(journal->GetNamesFromIDs(&tagList, nullptr, 0, &count, &stale), MAPI_E_CALL_FAILED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stale, nullptr); // a failed call hands out nothing, not what the caller's variables held
}

} // namespace
} // namespace mapitest
