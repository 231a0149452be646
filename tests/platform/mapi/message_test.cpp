// Messages as a store's clients see them: transacted saves, missing and large values, streams and
// recipients.
#include <algorithm>
#include <cstring>
#include <functional>

#include "mapi_fixture.h"

namespace mapitest {
namespace {

// These tests drive message objects through the client interfaces and compare what a client sees
// with what the store's own admin view holds. The fixture opens the Journal folder before each
// test, and most tests get an unsaved message from `create`. Changes gather in that message's
// working copy until SaveChanges carries them into the folder. Results are then read back on the
// client side through GetProps, streams or tables, and on the store side through
// `store.folder("Journal")`. A stream adds a stage of its own, because its text has to be
// committed to the message before a save can carry it on.
class MessageTest : public BackendTest {
protected:
    void SetUp() override {
        // The base set-up comes first because openFolder works on the logged-on state it prepares.
        MapiTest::SetUp();
        journal = openFolder("Journal");
    }
    void TearDown() override {
        // The folder is a counted reference, so it is given up before the base class tears down
        // what it was opened from. Left to the member's destructor, the release would come after
        // TearDown.
        journal.reset();
        MapiTest::TearDown();
    }

    // The message comes back with its subject set but unsaved, so the caller decides when it
    // becomes visible. The checks are EXPECT and not ASSERT because a fatal assertion can only be
    // used in a function that returns void.
    Ref<IMessage> create(const char* subject) {
        Ref<IMessage> message;
        EXPECT_EQ(journal->CreateMessage(nullptr, 0, message.out()), S_OK);
        EXPECT_EQ(setText(message.get(), PR_SUBJECT, subject), S_OK);
        return message;
    }

    // The result is returned unchecked, so a test can expect a refusal as well as a success. Being
    // static lets the captureless lambdas in the tests call it.
    static HRESULT addRecipient(IMessage* message, const char* name, const char* address) {
        SPropValue props[4] = {};
        props[0].ulPropTag = PR_RECIPIENT_TYPE;
        props[0].Value.l = MAPI_TO;
        props[1].ulPropTag = PR_DISPLAY_NAME;
        props[1].Value.lpszA = const_cast<LPSTR>(name);
        props[2].ulPropTag = PR_EMAIL_ADDRESS;
        props[2].Value.lpszA = const_cast<LPSTR>(address);
        props[3].ulPropTag = PR_ADDRTYPE;
        props[3].Value.lpszA = const_cast<LPSTR>("SMTP");
        // The sized macro declares a struct laid out like an ADRLIST with room for exactly one
        // entry, which is why its address can be cast. The 4 in the entry must match the length of
        // `props`.
        SizedADRLIST(1, list) = {1, {{0, 4, props}}};
        return message->ModifyRecipients(MODRECIP_ADD, reinterpret_cast<LPADRLIST>(&list));
    }

    Ref<IMAPIFolder> journal;
};
KQ_ON_BOTH_BACKENDS(MessageTest);

TEST_P(MessageTest, ASavedMessageIsOneRowHoweverOftenItIsSaved) {
    // The table is opened before the message exists, so the row read at the end also shows that an
    // open table follows later saves.
    auto table = contents(journal.get());
    auto message = create("first");
    // KEEP_OPEN_READWRITE asks for the message to stay writable, since the same object is changed
    // and saved a second time.
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    ASSERT_EQ(setText(message.get(), PR_SUBJECT, "second"), S_OK);
    ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"second"}));
    EXPECT_EQ(store.folder("Journal").messageCount(), 1u);
}

TEST_P(MessageTest, ChangesReachOthersOnlyOnSaveAndAnUnsavedMessageIsNeverARow) {
    auto table = contents(journal.get());
    auto saved = create("kept");
    ASSERT_EQ(saved->SaveChanges(0), S_OK);
    // This change is left unsaved on purpose: the checks below must still find "kept" both in the
    // table and in the store.
    ASSERT_EQ(setText(saved.get(), PR_SUBJECT, "not yet"), S_OK);
    {
        // The draft lives only inside this block. The table is read once while it is open and its
        // row count once after its release, so neither the pending message nor its release may add
        // a row.
        auto unsaved = create("draft");
        EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"kept"}));
    }
    EXPECT_EQ(store.folder("Journal").messages().at(0).text(PR_SUBJECT), "kept");
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 1u); // the released draft never joined
}

TEST_P(MessageTest, MessagesJoinInCreationOrderWhateverTheOrderOfSaving) {
    auto table = contents(journal.get());
    auto a = create("a");
    auto b = create("b");
    // Saving in reverse tells the two orders apart: ordering by save time would give b, a.
    ASSERT_EQ(b->SaveChanges(0), S_OK);
    ASSERT_EQ(a->SaveChanges(0), S_OK);
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"a", "b"}));
}

TEST_P(MessageTest, GetPropsAnswersAMissingPropertyAsAnErrorValueWithAWarning) {
    auto message = create("x");
    SizedSPropTagArray(2, tags) = {2, {PR_SUBJECT, PR_BODY}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    // MAPI_W_ERRORS_RETURNED is a warning, so the call has succeeded and the array is filled with
    // one value per requested tag, in the order asked. Callers that compare with S_OK would throw
    // away good values.
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()),
              MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(values.p[0].Value.lpszA, "x");
    // CHANGE_PROP_TYPE keeps the property id and swaps the type for PT_ERROR, so the caller can
    // still tell which property is missing. The reason is in Value.err.
    EXPECT_EQ(values.p[1].ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    EXPECT_EQ(values.p[1].Value.err, MAPI_E_NOT_FOUND);
}

// Stored and computed values in one call, the computed ones as the working copy stands (a recipient
// added since the save counts), and every tag of both kinds when no tags are named.
TEST_P(MessageTest, GetPropsGivesStoredAndComputedValuesOfTheWorkingCopyTogether) {
    auto message = create("mixed");
    ASSERT_EQ(addRecipient(message.get(), "Ann", "ann@example.com"), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    // Bob is added after the save and not saved himself. The store's copy has just Ann at this
    // point, so "Ann; Bob" below can only come from the working copy.
    ASSERT_EQ(addRecipient(message.get(), "Bob", "bob@example.com"), S_OK);

    SizedSPropTagArray(4, tags) = {4, {PR_DISPLAY_TO, PR_SUBJECT, PR_ENTRYID, PR_HASATTACH}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()), S_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(values.p[0].Value.lpszA, "Ann; Bob");
    EXPECT_STREQ(values.p[1].Value.lpszA, "mixed");
    EXPECT_EQ(values.p[2].ulPropTag, PR_ENTRYID);
    EXPECT_GT(values.p[2].Value.bin.cb, 0u);
    EXPECT_EQ(values.p[3].Value.b, FALSE);

    Buffer<SPropValue> every;
    // Null in place of a tag array asks for all properties. The call also overwrites `count`,
    // which `has` reads by reference as the length of this second array.
    ASSERT_EQ(message->GetProps(nullptr, 0, &count, every.out()), S_OK);
    // The whole tag is compared, type included, so a property that came back as an error value
    // would not count as present.
    auto has = [&](ULONG tag) {
        return std::any_of(every.p, every.p + count, [&](const SPropValue& v) { return v.ulPropTag == tag; });
    };
    EXPECT_TRUE(has(PR_SUBJECT));
    EXPECT_TRUE(has(PR_DISPLAY_TO));
    EXPECT_TRUE(has(PR_ENTRYID));
}

// The computed values of an open message, read before a change of its working copy, follow the change:
// they are those of a message changed alike and never read before, and a first save gives the entry id
// the store holds.
TEST_P(MessageTest, ComputedValuesReadBeforeAChangeFollowIt) {
    // Each case names a change and the computed property it should move. `savedFirst` tells
    // whether the message is saved before that change.
    struct Case {
        const char* name;
        bool savedFirst;
        ULONG tag;
        std::function<HRESULT(IMessage*)> change;
    };
    auto deleteSubject = [](IMessage* m) {
        SizedSPropTagArray(1, tags) = {1, {PR_SUBJECT}};
        return m->DeleteProps(reinterpret_cast<LPSPropTagArray>(&tags), nullptr);
    };
    // The length 23 is that of the text without its terminating zero. Commit is what moves the
    // written text into the message, and it is skipped when opening or writing failed, so the
    // first error is the one returned.
    auto streamBody = [](IMessage* m) {
        Ref<IStream> stream;
        HRESULT hr = m->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE,
                                     reinterpret_cast<LPUNKNOWN*>(stream.out()));
        if (hr == S_OK)
            hr = stream->Write("a body through a stream", 23, nullptr);
        return hr == S_OK ? stream->Commit(0) : hr;
    };
    // In the last case the save is itself the change under test, so it is the one that starts from
    // an unsaved message.
    const Case cases[] = {
        {"SetProps", true, PR_MESSAGE_SIZE, [](IMessage* m) { return setText(m, PR_BODY, "a longer body"); }},
        {"DeleteProps", true, PR_MESSAGE_SIZE, deleteSubject},
        {"stream", true, PR_MESSAGE_SIZE, streamBody},
        {"ModifyRecipients", true, PR_DISPLAY_TO,
         [](IMessage* m) { return addRecipient(m, "Bob", "bob@example.com"); }},
        {"first save", false, PR_ENTRYID, [](IMessage* m) { return m->SaveChanges(KEEP_OPEN_READWRITE); }},
    };
    auto read = [](IMessage* m, ULONG tag) {
        SizedSPropTagArray(1, tags) = {1, {tag}};
        ULONG count = 0;
        Buffer<SPropValue> value;
        EXPECT_TRUE(SUCCEEDED(m->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, value.out())));
        switch (PROP_TYPE(value->ulPropTag)) {
        case PT_LONG:
            return std::to_string(value->Value.l);
        case PT_STRING8:
            return std::string(value->Value.lpszA);
        case PT_BINARY:
            // The length is passed explicitly because an entry id may contain zero bytes, which
            // would cut a plain C string short.
            return std::string(reinterpret_cast<const char*>(value->Value.bin.lpb), value->Value.bin.cb);
        default:
            return std::string("<none>");
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both messages of a case go through the same steps here and differ only in whether the
        // value is read before the change. A difference in the final value therefore points at
        // something kept from that earlier read.
        auto changed = [&](bool readBefore, std::string& before) {
            auto message = create("a subject");
            EXPECT_EQ(addRecipient(message.get(), "Ann", "ann@example.com"), S_OK);
            if (c.savedFirst) {
                EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
            }
            if (readBefore)
                before = read(message.get(), c.tag);
            EXPECT_EQ(c.change(message.get()), S_OK);
            return message;
        };
        std::string before, unused;
        auto message = changed(true, before);
        const std::string after = read(message.get(), c.tag);
        // If the change did not move the value, a stale answer and a fresh one would look alike
        // and the comparison below would prove nothing.
        EXPECT_NE(after, before);
        if (c.savedFirst) {
            // The control message gets the same change with no earlier read, so its value is what
            // a first computation gives.
            auto fresh = changed(false, unused);
            EXPECT_EQ(read(fresh.get(), c.tag), after);
        } else {
            // Entry ids differ between messages, so a second message cannot serve as the control
            // and the store's record is used. The four earlier cases left two saved messages each
            // in the folder, which makes this one the ninth and is why `back()` is taken.
            const auto saved = store.folder("Journal").messages();
            EXPECT_EQ(after, std::string(saved.back().entryId.begin(), saved.back().entryId.end()));
        }
    }
}

TEST_P(MessageTest, ATextAboveTheThresholdComesOnlyThroughAStream) {
    // The threshold of 100 lies below the 250 characters of the body, so GetProps has to refuse
    // the text.
    admin::setLargeTextThreshold(100);
    std::string body(250, 'b');
    // A different first character makes a read that starts at the wrong position show up in the
    // comparison.
    body[0] = 'B';
    auto message = create("big");
    ASSERT_EQ(setText(message.get(), PR_BODY, body.c_str()), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);

    SizedSPropTagArray(1, tags) = {1, {PR_BODY}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()),
              MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(values.p[0].ulPropTag, CHANGE_PROP_TYPE(PR_BODY, PT_ERROR));
    // For GetProps this code means that the value is too large to return inline and has to be
    // opened with OpenProperty. It does not mean that the process ran out of memory.
    EXPECT_EQ(values.p[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);

    Ref<IStream> stream;
    ASSERT_EQ(message->OpenProperty(PR_BODY, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.out())),
              S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // Moving by zero from the end reports the stream's size as the new position.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_END, &end), S_OK);
    EXPECT_EQ(end.QuadPart, body.size());
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, body.size());
    // The seek above left the position at the end, from where a read would return nothing.
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    std::string read(300, '\0');
    ULONG got = 0;
    // The read asks for 300 bytes of a 250 byte stream. That still succeeds, and `got` gives the
    // 250 that are valid in the buffer.
    ASSERT_EQ(stream->Read(read.data(), 300, &got), S_OK);
    EXPECT_EQ(read.substr(0, got), body);

    // The message is not reopened: with the limit at 1000, the same object now returns the 250
    // characters inline.
    admin::setLargeTextThreshold(1000);
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()), S_OK);
}

TEST_P(MessageTest, OpenPropertyOfAMissingPropertyOrForAnotherInterfaceFails) {
    auto message = create("x");
    Ref<IUnknown> unknown;
    // The message has no body and MAPI_CREATE is not given, so there is nothing to open. The next
    // call names a property that exists but asks for an interface other than a stream.
    EXPECT_EQ(message->OpenProperty(PR_BODY, &IID_IStream, 0, 0, unknown.out()), MAPI_E_NOT_FOUND);
    EXPECT_EQ(message->OpenProperty(PR_SUBJECT, &IID_IMAPITable, 0, 0, unknown.out()),
              MAPI_E_INTERFACE_NOT_SUPPORTED);
    EXPECT_FALSE(unknown);
}

TEST_P(MessageTest, AWritableStreamCommitsIntoTheMessage) {
    auto message = create("x");
    Ref<IStream> stream;
    // MAPI_CREATE is needed because the new message has no body yet, and MAPI_MODIFY makes the
    // stream writable.
    ASSERT_EQ(message->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE,
                                    reinterpret_cast<LPUNKNOWN*>(stream.out())),
              S_OK);
    ASSERT_EQ(stream->Write("hello", 5, nullptr), S_OK);
    // Two steps take the text to the store: Commit puts it into the message's working copy, and
    // SaveChanges carries it into the folder. The stream is released in between, so the save
    // cannot depend on it being open.
    ASSERT_EQ(stream->Commit(0), S_OK);
    stream.reset();
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    EXPECT_EQ(store.folder("Journal").messages().at(0).text(PR_BODY), "hello");
}

TEST_P(MessageTest, AStreamOpenedToCreateStartsEmptyAndOneOpenedToModifyEditsInPlace) {
    struct Case {
        ULONG flags;
        ULONGLONG size; // of the stream when opened
        const char* body;
    };
    // Both cases start from "hello world", which is 11 characters. With MAPI_MODIFY alone, writing
    // "J" at position 0 replaces one character and gives "Jello world". Adding MAPI_CREATE empties
    // the stream first, so the result is "J".
    const Case cases[] = {{MAPI_MODIFY, 11, "Jello world"}, {MAPI_MODIFY | MAPI_CREATE, 0, "J"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto message = create("x");
        ASSERT_EQ(setText(message.get(), PR_BODY, "hello world"), S_OK);
        Ref<IStream> stream;
        ASSERT_EQ(message->OpenProperty(PR_BODY, &IID_IStream, 0, c.flags,
                                        reinterpret_cast<LPUNKNOWN*>(stream.out())),
                  S_OK);
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_END, &end), S_OK);
        EXPECT_EQ(end.QuadPart, c.size);
        // Without this rewind the write would land at the end and give "hello worldJ" in the first
        // case.
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(stream->Write("J", 1, nullptr), S_OK);
        ASSERT_EQ(stream->Commit(0), S_OK);
        stream.reset();
        ASSERT_EQ(message->SaveChanges(0), S_OK);
        // The first round's message is still in the folder in the second round, so the newest one
        // is taken.
        EXPECT_EQ(store.folder("Journal").messages().back().text(PR_BODY), c.body);
    }
}

TEST_P(MessageTest, SetPropsReportsComputedPropertiesAsProblemsAndStoresTheRest) {
    auto message = create("x");
    BYTE fake[4] = {1, 2, 3, 4};
    SPropValue values[2] = {};
    values[0].ulPropTag = PR_ENTRYID;
    values[0].Value.bin = {4, fake};
    values[1].ulPropTag = PR_IMPORTANCE;
    values[1].Value.l = IMPORTANCE_HIGH;
    Buffer<SPropProblemArray> problems;
    // The call returns S_OK although one of the two values is refused. A caller learns of the
    // refusal only by passing a problem array and looking into it.
    ASSERT_EQ(message->SetProps(2, values, problems.out()), S_OK);
    ASSERT_NE(problems.p, nullptr);
    ASSERT_EQ(problems->cProblem, 1u);
    // ulIndex is the position in the array that was passed in, here 0 for the entry id.
    EXPECT_EQ(problems->aProblem[0].ulIndex, 0u);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_COMPUTED);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    EXPECT_EQ(store.folder("Journal").messages().at(0).number(PR_IMPORTANCE), IMPORTANCE_HIGH);
}

TEST_P(MessageTest, RecipientsAreTransactedAndListedInTheRecipientTable) {
    auto message = create("with contacts");
    ASSERT_EQ(addRecipient(message.get(), "Ann", "ann@example.com"), S_OK);
    ASSERT_EQ(addRecipient(message.get(), "Bob", "bob@example.com"), S_OK);
    // Recipients wait for the save like properties do, so the folder is still empty here.
    EXPECT_EQ(store.folder("Journal").messageCount(), 0u);
    ASSERT_EQ(message->SaveChanges(0), S_OK);

    auto saved = store.folder("Journal").messages().at(0);
    ASSERT_EQ(saved.recipients.size(), 2u);
    EXPECT_EQ(saved.text(PR_DISPLAY_TO), "Ann; Bob");

    Ref<IMAPITable> table;
    ASSERT_EQ(message->GetRecipientTable(0, table.out()), S_OK);
    // The order of this list fixes the second index of `rows.at` below: 1 is the display name, 2
    // the address and 4 the entry id.
    setColumns(table.get(), {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID});
    Rows rows;
    ASSERT_EQ(table->QueryRows(10, 0, rows.out()), S_OK);
    ASSERT_EQ(rows.count(), 2u);
    EXPECT_EQ(rows.at(0, 0).Value.l, MAPI_TO);
    EXPECT_STREQ(rows.at(1, 1).Value.lpszA, "Bob");
    EXPECT_STREQ(rows.at(1, 2).Value.lpszA, "bob@example.com");
    // No entry id was given for Bob. The column keeps its place in the row and holds an error
    // value, so the indexes of the others do not shift.
    EXPECT_EQ(rows.at(1, 4).ulPropTag, CHANGE_PROP_TYPE(PR_ENTRYID, PT_ERROR));
}

TEST_P(MessageTest, ModifyRecipientsChangesAndRemovesByRowIdAndReplacesAllWithoutFlags) {
    auto message = create("x");
    ASSERT_EQ(addRecipient(message.get(), "Ann", "ann@example.com"), S_OK); // row id 0
    ASSERT_EQ(addRecipient(message.get(), "Bob", "bob@example.com"), S_OK); // row id 1
    // A new table is opened for each reading, so the names are those of the working copy at that
    // moment.
    auto names = [&] {
        Ref<IMAPITable> table;
        EXPECT_EQ(message->GetRecipientTable(0, table.out()), S_OK);
        setColumns(table.get(), {PR_ROWID, PR_DISPLAY_NAME});
        return subjects(table.get());
    };
    auto change = [&](ULONG flags, LONG rowId, const char* name) {
        SPropValue props[2] = {};
        props[0].ulPropTag = PR_ROWID;
        props[0].Value.l = rowId;
        props[1].ulPropTag = PR_DISPLAY_NAME;
        props[1].Value.lpszA = const_cast<LPSTR>(name);
        // With a negative row id the list starts at `props + 1` and holds 2 - 1 = 1 property, the
        // name alone. Otherwise both properties are passed.
        ULONG first = rowId < 0 ? 1 : 0; // no row id: a new recipient
        SizedADRLIST(1, list) = {1, {{0, 2 - first, props + first}}};
        return message->ModifyRecipients(flags, reinterpret_cast<LPADRLIST>(&list));
    };
    ASSERT_EQ(change(MODRECIP_MODIFY, 1, "Robert"), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Robert"}));
    ASSERT_EQ(change(MODRECIP_REMOVE, 0, "Ann"), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Robert"}));
    // The remaining recipient has row id 1, so 7 matches nothing and the call fails.
    EXPECT_EQ(change(MODRECIP_MODIFY, 7, "Nobody"), MAPI_E_NOT_FOUND);
    // Flags of 0 mean that the list passed in replaces the whole set, so Robert goes although he
    // is not mentioned.
    ASSERT_EQ(change(0, -1, "Cy"), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Cy"}));
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    auto saved = store.folder("Journal").messages().at(0);
    ASSERT_EQ(saved.recipients.size(), 1u);
    EXPECT_EQ(saved.text(PR_DISPLAY_TO), "Cy"); // a recipient without a type is a MAPI_TO one
}

TEST_P(MessageTest, ARefusedRecipientLeavesTheOthersAsTheyWere) {
    faults::refuseRecipient("bad@example.com");
    auto message = create("x");
    ASSERT_EQ(addRecipient(message.get(), "Ann", "ann@example.com"), S_OK);
    // Only this call fails. Ann, added before it, stays, and Cy can be added after it, so the
    // refusal does not spoil the message for later use.
    EXPECT_EQ(addRecipient(message.get(), "Bad", "bad@example.com"), MAPI_E_INVALID_PARAMETER);
    ASSERT_EQ(addRecipient(message.get(), "Cy", "cy@example.com"), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    auto saved = store.folder("Journal").messages().at(0);
    EXPECT_EQ(saved.text(PR_DISPLAY_TO), "Ann; Cy");
}

TEST_P(MessageTest, AMessageOpenedReadOnlyRefusesWrites) {
    admin::Binary id = store.folder("Journal").addMessage({{PR_SUBJECT, "stored"}});
    Ref<IMessage> message;
    ULONG type = 0;
    // Flags of 0 ask for read-only access.
    ASSERT_EQ(
        journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, 0, &type, message.unknown()),
        S_OK);
    EXPECT_EQ(type, MAPI_MESSAGE);
    // The write is refused at the SetProps stage already and not put off until the save. The save
    // is refused as well, although there is nothing pending.
    EXPECT_EQ(setText(message.get(), PR_SUBJECT, "changed"), MAPI_E_NO_ACCESS);
    EXPECT_EQ(message->SaveChanges(0), MAPI_E_NO_ACCESS);
}

TEST_P(MessageTest, ReleasingEveryObjectLeavesNoObjectsOrBuffersBehind) {
    {
        // The block ends the life of the message, both tables and their rows before the counts are
        // taken.
        auto message = create("x");
        ASSERT_EQ(addRecipient(message.get(), "Ann", "a@b"), S_OK);
        ASSERT_EQ(message->SaveChanges(0), S_OK);
        Ref<IMAPITable> recipients;
        ASSERT_EQ(message->GetRecipientTable(0, recipients.out()), S_OK);
        auto table = contents(journal.get());
        subjects(table.get());
    }
    // The folder and the session belong to the fixture and would outlive the test body, so they
    // are released by hand. Otherwise they would be counted as left behind.
    journal.reset();
    session.reset();
    EXPECT_EQ(faults::liveObjects(), 0u);
    EXPECT_EQ(faults::liveBuffers(), 0u);
}

} // namespace
} // namespace mapitest
