// An exception inside the provider never unwinds into a caller: every method and flat function that answers
// a result code answers it for the exception instead, and its outputs stay null.
#include <functional>

#include "mapi_fixture.h"

namespace mapitest {
namespace {

// Arms a fault for one named provider call at a time, makes that call, and checks that the caller
// gets a result code and no object. The folder, table, message, stream and address book opened in
// SetUp serve all the cases, so a call that threw must leave them usable for the next. TearDown
// lets go of them before the base fixture's own tear-down runs.
class BoundaryTest : public BackendTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the store and the session used below come from it.
        MapiTest::SetUp();
        store.folder("Journal").addMessage({{PR_SUBJECT, "stored"}, {PR_IMPORTANCE, 1}});
        journal = openFolder("Journal");
        table = contents(journal.get());
        // The message just added is the one opened; at() throws if the folder turns out to be
        // empty.
        admin::Binary id = store.folder("Journal").messages().at(0).entryId;
        ULONG type = 0;
        ASSERT_EQ(journal->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, MAPI_MODIFY, &type,
                                     message.unknown()),
                  S_OK);
        ASSERT_EQ(
            message->OpenProperty(PR_SUBJECT, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.out())),
            S_OK);
        ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.out()), S_OK);
        // MAPIAllocateMore needs a block from MAPIAllocateBuffer to attach to, and this is that
        // block.
        ASSERT_EQ(MAPIAllocateBuffer(8, reinterpret_cast<LPVOID*>(root.out())), S_OK);
    }
    void TearDown() override {
        stream.reset();
        book.reset();
        message.reset();
        table.reset();
        journal.reset();
        root.out();
        MapiTest::TearDown();
    }

    Ref<IMAPIFolder> journal;
    Ref<IMAPITable> table;
    Ref<IMessage> message;
    Ref<IStream> stream;
    Ref<IAddrBook> book;
    Buffer<BYTE> root;
};
KQ_ON_BOTH_BACKENDS(BoundaryTest);

// One call; `out` receives what it hands out, when it hands something out.
struct BoundaryCase {
    // The same text arms the fault, so it must be the name the provider checks; with another name
    // the call would run normally and the test would fail.
    const char* method;
    // Calls that return an object or a buffer get the address of `out`, cast to the pointer type
    // they expect. The others ignore it, and it keeps its marker.
    std::function<HRESULT(LPVOID& out)> call;
};

TEST_P(BoundaryTest, AnExceptionInsideAnyCallBecomesItsResult) {
    SPropValue importance{PR_IMPORTANCE, 0, {}};
    importance.Value.l = 1;
    SRestriction r{RES_PROPERTY, {}};
    // The restriction asks for importance 1, which the stored message has, so it is a valid one
    // for both Restrict and FindRow.
    r.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &importance};
    SizedSPropTagArray(1, tags) = {1, {PR_SUBJECT}};
    // SizedSPropTagArray declares a structure type of its own with the same layout, hence the
    // cast.
    auto* tagList = reinterpret_cast<LPSPropTagArray>(&tags);
    admin::Binary folderId = store.folder("Journal").entryId();
    // With no entries there is nothing to copy, so the journal can be both source and target.
    ENTRYLIST none{0, nullptr};
    SSortOrderSet unsorted{0, 0, 0, {}};
    SPropValue recipientProps[1] = {importance};
    ADRLIST oneRecipient{1, {{0, 1, recipientProps}}};

    // A method goes by the interface that declares it, not by the object it is called on: GetProps
    // on a message is IMAPIProp::GetProps, and GetContentsTable on a folder is
    // IMAPIContainer::GetContentsTable.
    const BoundaryCase cases[] = {
        {"MAPIInitialize", [&](LPVOID&) { return MAPIInitialize(nullptr); }},
        {"MAPILogonEx",
         [&](LPVOID& out) {
             return MAPILogonEx(0, nullptr, nullptr, 0, reinterpret_cast<LPMAPISESSION*>(&out));
         }},
        {"MAPIAllocateBuffer", [&](LPVOID& out) { return MAPIAllocateBuffer(8, &out); }},
        {"MAPIAllocateMore", [&](LPVOID& out) { return MAPIAllocateMore(8, root.p, &out); }},
        {"IUnknown::QueryInterface",
         [&](LPVOID& out) { return journal->QueryInterface(IID_IMAPIFolder, &out); }},
        {"IMAPISession::GetMsgStoresTable",
         [&](LPVOID& out) { return session->GetMsgStoresTable(0, reinterpret_cast<LPMAPITABLE*>(&out)); }},
        {"IMAPISession::OpenEntry",
         [&](LPVOID& out) {
             ULONG type = 0;
             return session->OpenEntry(static_cast<ULONG>(folderId.size()), eid(folderId), nullptr, 0, &type,
                                       reinterpret_cast<LPUNKNOWN*>(&out));
         }},
        {"IMAPIContainer::GetContentsTable",
         [&](LPVOID& out) { return journal->GetContentsTable(0, reinterpret_cast<LPMAPITABLE*>(&out)); }},
        {"IMAPIFolder::CreateMessage",
         [&](LPVOID& out) { return journal->CreateMessage(nullptr, 0, reinterpret_cast<LPMESSAGE*>(&out)); }},
        {"IMAPIFolder::CopyMessages",
         [&](LPVOID&) { return journal->CopyMessages(&none, nullptr, journal.get(), 0, nullptr, 0); }},
        {"IMAPIFolder::CopyFolder", // a slot the provider does not support
         [&](LPVOID&) { return journal->CopyFolder(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0); }},
        {"IMAPIProp::GetProps",
         [&](LPVOID& out) {
             ULONG count = 0;
             return message->GetProps(tagList, 0, &count, reinterpret_cast<LPSPropValue*>(&out));
         }},
        {"IMessage::ModifyRecipients", [&](LPVOID&) { return message->ModifyRecipients(0, &oneRecipient); }},
        {"IMessage::SaveChanges", [&](LPVOID&) { return message->SaveChanges(KEEP_OPEN_READWRITE); }},
        {"IMAPITable::Restrict", [&](LPVOID&) { return table->Restrict(&r, 0); }},
        {"IMAPITable::FindRow", [&](LPVOID&) { return table->FindRow(&r, BOOKMARK_BEGINNING, 0); }},
        {"IMAPITable::QueryRows",
         [&](LPVOID& out) { return table->QueryRows(1, 0, reinterpret_cast<LPSRowSet*>(&out)); }},
        {"IMAPITable::SortTable", [&](LPVOID&) { return table->SortTable(&unsorted, 0); }},
        {"IStream::Read",
         [&](LPVOID&) {
             char bytes[8];
             ULONG read = 0;
             return stream->Read(bytes, sizeof bytes, &read);
         }},
        {"IAddrBook::CreateOneOff",
         [&](LPVOID& out) {
             ULONG cb = 0;
             return book->CreateOneOff(const_cast<LPSTR>("Ann"), const_cast<LPSTR>("SMTP"),
                                       const_cast<LPSTR>("ann@example.com"), 0, &cb,
                                       reinterpret_cast<LPENTRYID*>(&out));
         }},
    };
    // A marker that is neither null nor a real address tells the outcomes apart: untouched and
    // null both pass, and any other value means something was handed out. It is only compared,
    // never followed or freed.
    LPVOID const kUntouched = reinterpret_cast<LPVOID>(0x1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The two passes cover both translations: running out of memory has its own result code,
        // and the other exception becomes the general failure.
        for (bool outOfMemory : {true, false}) {
            // The fault is armed again for each pass because it is meant for a single call.
            faults::throwInCall(c.method, outOfMemory);
            LPVOID out = kUntouched;
            EXPECT_EQ(c.call(out), outOfMemory ? MAPI_E_NOT_ENOUGH_MEMORY : MAPI_E_CALL_FAILED);
            EXPECT_TRUE(out == kUntouched || out == nullptr) << "handed out " << out;
        }
    }
    EXPECT_EQ(admin::initializeCount(), 1); // the failed MAPIInitialize calls counted nothing
    // The failed MAPILogonEx calls left no session behind; the one counted is the fixture's.
    EXPECT_EQ(admin::openSessions(), 1u);
}

TEST_P(BoundaryTest, TheNthCallThrowsAndTheOthersWork) {
    // The 2 picks the second call: the first answers S_OK, the second throws, and the third works
    // again on the same table.
    faults::throwInCall("IMAPITable::GetRowCount", true, 2);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(table->GetRowCount(0, &count), MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    // The fixture stored one message, so the call after the exception still reads the right count.
    EXPECT_EQ(count, 1u);
}

} // namespace
} // namespace mapitest
