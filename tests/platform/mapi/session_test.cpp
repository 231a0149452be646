// Logon, the stores table, opening stores and entries, the address book, unsupported slots, the vtable
// layout and the call log.
#include <cstdint>
#include <cstring>

#include "mapi_fixture.h"

namespace mapitest {
namespace {

// These tests cover the path from logon to stores, folders and entries, and the binary layout that
// raw callers of the interfaces depend on. The logon tests start from a reset state and initialize
// MAPI themselves, while the session tests work on the session and store that their base fixture
// provides. The layout tests need neither, as they only inspect member pointers and constants.
// Faults armed by name make chosen calls or allocations fail, and the call log shows which methods
// were reached.
class LogonTest : public ::testing::Test {
protected:
    void SetUp() override { admin::reset(); }
    void TearDown() override { admin::reset(); }
};

TEST_F(LogonTest, LogonNeedsInitializeAndInitializeIsCounted) {
    Ref<IMAPISession> session;
    // Nothing has been initialized yet, so the logon is refused before any profile matters.
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, session.out()), MAPI_E_NOT_INITIALIZED);
    MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
    ASSERT_EQ(MAPIInitialize(&init), S_OK);
    // A null argument is accepted too. The count is now 2, and the single MAPIUninitialize below
    // brings it to 1, which still allows a logon.
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    MAPIUninitialize();
    EXPECT_EQ(admin::initializeCount(), 1);
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x8071, session.out()), S_OK);
    EXPECT_EQ(admin::openSessions(), 1u);
    EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
    EXPECT_EQ(admin::openSessions(), 0u);
    Ref<IMAPITable> table;
    // Logoff ends the session but not the object. The pointer stays valid until it is released,
    // and calls on it answer that the session is over.
    EXPECT_EQ(session->GetMsgStoresTable(0, table.out()), MAPI_E_END_OF_SESSION);
    // The session is released while MAPI is still initialized, before the last MAPIUninitialize.
    session.reset();
    MAPIUninitialize();
    EXPECT_EQ(admin::initializeCount(), 0);
}

TEST_F(LogonTest, TheFirstLogonCreatesTheDefaultStoreUnderTheConfiguredName) {
    // The name has to be set before the first logon, since that is the moment the store is
    // created.
    admin::setDefaultStoreName("Work");
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    Ref<IMAPISession> session;
    ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT, session.out()), S_OK);
    auto stores = admin::profileStores();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].displayName(), "Work");
    std::vector<std::string> names;
    // Each folder becomes one "name=class" text, so a single comparison checks names, container
    // classes and order together.
    for (auto& folder : stores[0].ipmSubtree().subfolders())
        names.push_back(folder.name() + "=" + folder.containerClass());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Inbox=IPF.Note", "Calendar=IPF.Appointment", "Contacts=IPF.Contact",
                                        "Journal=IPF.Journal", "Notes=IPF.StickyNote", "Tasks=IPF.Task",
                                        "Deleted Items=IPF.Note"}));
    EXPECT_EQ(stores[0].wastebasket(), stores[0].folder("Deleted Items"));
    session.reset();
    MAPIUninitialize();
}

TEST_F(LogonTest, AnUnknownProfileOrAnInjectedCancelFailsTheLogon) {
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    Ref<IMAPISession> session;
    // MAPI_EXPLICIT_PROFILE demands the named profile, so there is no falling back to the default
    // one.
    EXPECT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Nobody"), nullptr, MAPI_EXPLICIT_PROFILE, session.out()),
              MAPI_E_LOGON_FAILED);
    faults::failCall("MAPILogonEx", MAPI_E_USER_CANCEL);
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x8071, session.out()), MAPI_E_USER_CANCEL);
    // Neither failed logon may leave a session in the caller's variable.
    EXPECT_FALSE(session);
    MAPIUninitialize();
}

// Adds a lookup by display names to the base fixture. The tests use it to follow a client's route
// from the stores table down to a folder.
class SessionTest : public BackendTest {
protected:
    // Walks the stores table and a hierarchy table by display name, as a client opening "Store\Folder" does.
    HRESULT openByPath(const char* storeName, const char* folderName, Ref<IMAPIFolder>& folder) {
        Ref<IMAPITable> stores;
        EXPECT_EQ(session->GetMsgStoresTable(0, stores.out()), S_OK);
        setColumns(stores.get(), {PR_ENTRYID, PR_DISPLAY_NAME});
        // One property and one restriction serve both lookups. The restriction holds the address
        // of `name`, so changing the text in `name` later is enough to aim it at the folder.
        SPropValue name{PR_DISPLAY_NAME, 0, {}};
        name.Value.lpszA = const_cast<LPSTR>(storeName);
        SRestriction r{RES_PROPERTY, {}};
        r.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &name};
        // A successful FindRow leaves the table positioned on the match, which is why reading one
        // row next gives that row. A miss is returned to the caller as it is, so tests can expect
        // MAPI_E_NOT_FOUND.
        if (HRESULT hr = stores->FindRow(&r, BOOKMARK_BEGINNING, 0); hr != S_OK)
            return hr;
        Rows rows;
        EXPECT_EQ(stores->QueryRows(1, 0, rows.out()), S_OK);
        Ref<IMsgStore> mdb;
        // This copies the length and the pointer but not the bytes, which still belong to `rows`.
        // The id must be used before `rows` is filled again for the hierarchy table.
        SBinary id = rows.at(0, 0).Value.bin;
        // MDB_WRITE is needed because the folders are opened with MAPI_MODIFY below, which a store
        // opened without write access refuses.
        EXPECT_EQ(session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                        MDB_WRITE | MAPI_DEFERRED_ERRORS, mdb.out()),
                  S_OK);
        // The folders a user sees hang below the IPM subtree, so its entry id is read from the
        // store and opened as the start of the search.
        SizedSPropTagArray(1, tags) = {1, {PR_IPM_SUBTREE_ENTRYID}};
        ULONG count = 0;
        Buffer<SPropValue> subtree;
        EXPECT_EQ(mdb->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, subtree.out()), S_OK);
        Ref<IMAPIFolder> top;
        ULONG type = 0;
        EXPECT_EQ(mdb->OpenEntry(subtree.p[0].Value.bin.cb,
                                 reinterpret_cast<LPENTRYID>(subtree.p[0].Value.bin.lpb), nullptr,
                                 MAPI_MODIFY, &type, top.unknown()),
                  S_OK);
        Ref<IMAPITable> hierarchy;
        EXPECT_EQ(top->GetHierarchyTable(MAPI_DEFERRED_ERRORS, hierarchy.out()), S_OK);
        setColumns(hierarchy.get(), {PR_ENTRYID, PR_DISPLAY_NAME});
        // `r` now searches for the folder name, since it still points at `name`.
        name.Value.lpszA = const_cast<LPSTR>(folderName);
        if (HRESULT hr = hierarchy->FindRow(&r, BOOKMARK_BEGINNING, 0); hr != S_OK)
            return hr;
        EXPECT_EQ(hierarchy->QueryRows(1, 0, rows.out()), S_OK);
        // `id` is taken again because the rows it pointed into have been replaced.
        id = rows.at(0, 0).Value.bin;
        return top->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_MODIFY, &type,
                              folder.unknown());
    }
};
KQ_ON_BOTH_BACKENDS(SessionTest);

TEST_P(SessionTest, MailboxJournalIsFoundThroughTheStoresAndHierarchyTables) {
    store.folder("Journal").addMessage({{PR_SUBJECT, "call"}});
    Ref<IMAPIFolder> journal;
    // Both names are spelled in another case than the store has them.
    ASSERT_EQ(openByPath("mailbox", "JOURNAL", journal), S_OK); // display names compare without case
    auto table = contents(journal.get());
    EXPECT_EQ(subjects(table.get()), (std::vector<std::string>{"call"}));
    // This path fails at the hierarchy table and the next one already at the stores table. Both
    // give the same error.
    EXPECT_EQ(openByPath("Mailbox", "Nowhere", journal), MAPI_E_NOT_FOUND);
    EXPECT_EQ(openByPath("Elsewhere", "Journal", journal), MAPI_E_NOT_FOUND);
}

TEST_P(SessionTest, TheStoresTableListsDefaultAndAddedStores) {
    auto archive = admin::createStore("Archive");
    // Creating a store and adding it to the session are separate steps, and the table is read
    // after both.
    admin::addToSession(session.get(), archive);
    Ref<IMAPITable> stores;
    ASSERT_EQ(session->GetMsgStoresTable(0, stores.out()), S_OK);
    setColumns(stores.get(), {PR_DISPLAY_NAME, PR_DEFAULT_STORE});
    Rows rows;
    // Ten rows are asked for and two exist. A short result is still a success.
    ASSERT_EQ(stores->QueryRows(10, 0, rows.out()), S_OK);
    ASSERT_EQ(rows.count(), 2u);
    EXPECT_STREQ(rows.at(0, 0).Value.lpszA, "Mailbox");
    // The default store comes first and is the one row with the flag set.
    EXPECT_EQ(rows.at(0, 1).Value.b, 1);
    EXPECT_STREQ(rows.at(1, 0).Value.lpszA, "Archive");
    EXPECT_EQ(rows.at(1, 1).Value.b, 0);
}

TEST_P(SessionTest, SessionOpenEntryReachesFoldersAndMessagesOfEveryStore) {
    auto archive = admin::createStore("Archive");
    admin::addToSession(session.get(), archive);
    admin::Binary message = archive.folder("Notes").addMessage({{PR_SUBJECT, "note"}});
    Ref<IMessage> opened;
    ULONG type = 0;
    // The call gets nothing but the entry id, so the session itself has to find the store it
    // belongs to, here the added one and not the default.
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(message.size()), eid(message), nullptr, MAPI_BEST_ACCESS,
                                 &type, opened.unknown()),
              S_OK);
    EXPECT_EQ(type, MAPI_MESSAGE);
    // An id of 32 zero bytes and one of three bytes get the same answer, so callers need not tell
    // a malformed id from an unknown one.
    admin::Binary bogus(32, 0);
    EXPECT_EQ(session->OpenEntry(32, eid(bogus), nullptr, 0, &type, opened.unknown()),
              MAPI_E_UNKNOWN_ENTRYID);
    admin::Binary junk{1, 2, 3};
    EXPECT_EQ(session->OpenEntry(3, eid(junk), nullptr, 0, &type, opened.unknown()), MAPI_E_UNKNOWN_ENTRYID);
}

TEST_P(SessionTest, AStoreOpenedWithoutWriteAccessRefusesModifyOpens) {
    Ref<IMsgStore> mdb;
    admin::Binary id = store.entryId();
    // The flags are 0, without MDB_WRITE, so the store is open for reading only.
    ASSERT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(id.size()), eid(id), nullptr, 0, mdb.out()), S_OK);
    admin::Binary folder = store.folder("Journal").entryId();
    Ref<IMAPIFolder> journal;
    ULONG type = 0;
    EXPECT_EQ(mdb->OpenEntry(static_cast<ULONG>(folder.size()), eid(folder), nullptr, MAPI_MODIFY, &type,
                             journal.unknown()),
              MAPI_E_NO_ACCESS);
    // MAPI_BEST_ACCESS asks for as much access as can be had, so the same folder now opens, but
    // read-only. That is why CreateMessage fails below.
    ASSERT_EQ(mdb->OpenEntry(static_cast<ULONG>(folder.size()), eid(folder), nullptr, MAPI_BEST_ACCESS, &type,
                             journal.unknown()),
              S_OK);
    Ref<IMessage> message;
    EXPECT_EQ(journal->CreateMessage(nullptr, 0, message.out()), MAPI_E_NO_ACCESS);
}

TEST_P(SessionTest, FolderPropertiesApplyAtOnce) {
    auto journal = openFolder("Journal");
    SPropValue ordinal{PR_ORDINAL_MOST, 0, {}};
    ordinal.Value.l = 7;
    // No SaveChanges follows: unlike a message, a folder has no working copy that waits for a
    // save.
    ASSERT_EQ(journal->SetProps(1, &ordinal, nullptr), S_OK);
    // `std::get` throws if the stored value is of another type, so the type is checked along with
    // the number.
    EXPECT_EQ(std::get<LONG>(*store.folder("Journal").prop(PR_ORDINAL_MOST)), 7);
    // One property is text and the other a count, read in one call in this order.
    SizedSPropTagArray(2, tags) = {2, {PR_CONTAINER_CLASS, PR_CONTENT_COUNT}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    ASSERT_EQ(journal->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()), S_OK);
    EXPECT_STREQ(values.p[0].Value.lpszA, "IPF.Journal");
    EXPECT_EQ(values.p[1].Value.l, 0);
}

// A hierarchy table, open or opened later, shows each folder's counts as they are when it is read.
TEST_P(SessionTest, AHierarchyTableShowsItsFoldersCountsAsTheyAreWhenRead) {
    admin::Binary id = store.ipmSubtree().entryId();
    Ref<IMAPIFolder> top;
    ULONG type = 0;
    ASSERT_EQ(session->OpenEntry(static_cast<ULONG>(id.size()), eid(id), nullptr, 0, &type, top.unknown()),
              S_OK);
    // Returns the content count shown for Journal, or -1 when no such row is listed, which cannot
    // be mistaken for a count. Both returns are of type long because the lambda's return type is
    // deduced and they have to agree.
    const auto journalCount = [](IMAPITable* table) {
        SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME, PR_CONTENT_COUNT}};
        EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
        // The same table is read more than once, and the previous reading left it past the last
        // row.
        EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
        Rows rows;
        EXPECT_EQ(table->QueryRows(100, 0, rows.out()), S_OK);
        for (ULONG i = 0; i < rows.count(); ++i)
            if (std::string(rows.p->aRow[i].lpProps[0].Value.lpszA) == "Journal")
                return static_cast<long>(rows.p->aRow[i].lpProps[1].Value.l);
        return -1L;
    };
    Ref<IMAPITable> open;
    ASSERT_EQ(top->GetHierarchyTable(0, open.out()), S_OK);
    EXPECT_EQ(journalCount(open.get()), 0);

    // The messages are added through the admin view while the table is open, so its next reading
    // has to pick up the new count without being reopened.
    store.folder("Journal").addMessage({{PR_SUBJECT, "one"}});
    store.folder("Journal").addMessage({{PR_SUBJECT, "two"}});
    EXPECT_EQ(journalCount(open.get()), 2);
    Ref<IMAPITable> later;
    ASSERT_EQ(top->GetHierarchyTable(0, later.out()), S_OK);
    EXPECT_EQ(journalCount(later.get()), 2);
}

TEST_P(SessionTest, CreateOneOffMakesAnIdFromTheThreeTextsAndCanBeFailed) {
    Ref<IAddrBook> book;
    ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.out()), S_OK);
    ULONG cb = 0;
    Buffer<ENTRYID> id;
    ASSERT_EQ(book->CreateOneOff(const_cast<LPSTR>("Ann"), const_cast<LPSTR>("SMTP"),
                                 const_cast<LPSTR>("ann@example.com"), 0, &cb, id.out()),
              S_OK);
    std::string bytes(reinterpret_cast<const char*>(id.p), cb);
    // The length is given because the text contains zero bytes, at the first of which a plain C
    // string would end. It is 4 for "Ann", 5 for "SMTP" and 16 for the address, each with its
    // terminator, which makes 25.
    EXPECT_NE(bytes.find(std::string("Ann\0SMTP\0ann@example.com\0", 25)), std::string::npos);
    Buffer<ENTRYID> none;
    // The address type and the address are left out here, and an id cannot be made from the name
    // alone.
    EXPECT_EQ(book->CreateOneOff(const_cast<LPSTR>("Ann"), nullptr, nullptr, 0, &cb, none.out()),
              MAPI_E_INVALID_PARAMETER);
    faults::failCall("IAddrBook::CreateOneOff", MAPI_E_CALL_FAILED);
    EXPECT_EQ(book->CreateOneOff(const_cast<LPSTR>("Ann"), const_cast<LPSTR>("SMTP"),
                                 const_cast<LPSTR>("ann@example.com"), 0, &cb, none.out()),
              MAPI_E_CALL_FAILED);
    // Both failed calls were given `none`, and neither may leave a buffer in it.
    EXPECT_EQ(none.p, nullptr);
}

TEST_P(SessionTest, UnsupportedSlotsAnswerNoSupport) {
    auto journal = openFolder("Journal");
    // The arguments are null or zero because the answer for these methods is the same refusal
    // whatever the caller wants.
    EXPECT_EQ(journal->SetSearchCriteria(nullptr, nullptr, 0), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(journal->CopyFolder(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(session->QueryIdentity(nullptr, nullptr), MAPI_E_NO_SUPPORT);
    EXPECT_EQ(session->AdminServices(0, nullptr), MAPI_E_NO_SUPPORT);
}

// Calls a slot by its number in the raw vtable, as a client compiled against the platform's headers would.
template <class Fn, class T> Fn slotOf(T* object, int slot) {
    // A COM object begins with the pointer to its vtable, so reading the object as a pointer to a
    // pointer gives the table.
    void** vtable = *reinterpret_cast<void***>(object);
    // Nothing checks that Fn fits the slot. The caller must name a function type with the method's
    // exact signature and calling convention.
    return reinterpret_cast<Fn>(vtable[slot]);
}

TEST_P(SessionTest, SlotsSitAtThePlatformsVtableIndexes) {
    auto journal = openFolder("Journal");
    using GetContentsTableFn = HRESULT(STDMETHODCALLTYPE*)(IMAPIFolder*, ULONG, LPMAPITABLE*);
    Ref<IMAPITable> table;
    // A raw slot is a plain function, so the object is passed a second time as the explicit first
    // argument.
    ASSERT_EQ(slotOf<GetContentsTableFn>(journal.get(), kqmapi::slot::kGetContentsTable)(journal.get(), 0,
                                                                                         table.out()),
              S_OK);
    using GetRowCountFn = HRESULT(STDMETHODCALLTYPE*)(IMAPITable*, ULONG, ULONG*);
    // The message is added after the table was opened, so the count of 1 shows that the slot
    // reached a real GetRowCount on a live table.
    store.folder("Journal").addMessage({{PR_SUBJECT, "x"}});
    ULONG count = 0;
    ASSERT_EQ(slotOf<GetRowCountFn>(table.get(), kqmapi::slot::kGetRowCount)(table.get(), 0, &count), S_OK);
    EXPECT_EQ(count, 1u);
    using LogoffFn = HRESULT(STDMETHODCALLTYPE*)(IMAPISession*, ULONG_PTR, ULONG, ULONG);
    // Clearing the log here leaves the raw call as the single entry, which proves both which
    // method the slot leads to and that such calls are logged.
    faults::clearCallLog();
    EXPECT_EQ(slotOf<LogoffFn>(session.get(), kqmapi::slot::kLogoff)(session.get(), 0, 0, 0), S_OK);
    EXPECT_EQ(faults::callLog(), (std::vector<std::string>{"IMAPISession::Logoff"}));
}

// The vtable slot of a virtual method, read from its member pointer (Itanium C++ ABI, which g++ and mingw
// follow: a virtual method's pointer holds 1 + its byte offset in the vtable).
template <class Method> int slotIndex(Method method) {
    // This mirrors the two words of a member pointer in that ABI. For a method that is not
    // virtual, the first word would be a function address and the result meaningless.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    // Stops the build where member pointers have another size and the copy below would read the
    // wrong bytes.
    static_assert(sizeof(raw) == sizeof(method));
    // The bytes are copied because reading the member pointer through a cast pointer would break
    // the aliasing rules.
    std::memcpy(&raw, &method, sizeof raw);
    // On a 64-bit build the method in slot 3 lies at byte offset 24 and is stored as 25, and (25 -
    // 1) / 8 gives 3 again.
    return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}

// The slots of one interface's own methods must run on without a gap from `first`, so the start
// and the order are enough to check the whole layout.
struct InterfaceSlots {
    const char* name;
    int first;              // slot of the interface's first own method
    std::vector<int> slots; // of its own methods, in the platform's order
};

TEST(VtableLayoutTest, EveryInterfaceHasEveryMethodInThePlatformsOrder) {
    // Each start is the number of inherited methods. IUnknown has 3, so IMAPIProp starts at 3. Its
    // 11 methods put the interfaces derived from it at 14, and the 5 of IMAPIContainer put
    // IMAPIFolder at 19. The cast on QueryInterface picks the form with two parameters. A method
    // added, dropped or moved in a declaration shifts the slots after it and fails the test for
    // that interface.
    const InterfaceSlots interfaces[] = {
        {"IUnknown",
         0,
         {slotIndex(static_cast<HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**)>(
              &IUnknown::QueryInterface)),
          slotIndex(&IUnknown::AddRef), slotIndex(&IUnknown::Release)}},
        {"IMAPIProp",
         3,
         {slotIndex(&IMAPIProp::GetLastError), slotIndex(&IMAPIProp::SaveChanges),
          slotIndex(&IMAPIProp::GetProps), slotIndex(&IMAPIProp::GetPropList),
          slotIndex(&IMAPIProp::OpenProperty), slotIndex(&IMAPIProp::SetProps),
          slotIndex(&IMAPIProp::DeleteProps), slotIndex(&IMAPIProp::CopyTo), slotIndex(&IMAPIProp::CopyProps),
          slotIndex(&IMAPIProp::GetNamesFromIDs), slotIndex(&IMAPIProp::GetIDsFromNames)}},
        {"IMAPIContainer",
         14,
         {slotIndex(&IMAPIContainer::GetContentsTable), slotIndex(&IMAPIContainer::GetHierarchyTable),
          slotIndex(&IMAPIContainer::OpenEntry), slotIndex(&IMAPIContainer::SetSearchCriteria),
          slotIndex(&IMAPIContainer::GetSearchCriteria)}},
        {"IMAPIFolder",
         19,
         {slotIndex(&IMAPIFolder::CreateMessage), slotIndex(&IMAPIFolder::CopyMessages),
          slotIndex(&IMAPIFolder::DeleteMessages), slotIndex(&IMAPIFolder::CreateFolder),
          slotIndex(&IMAPIFolder::CopyFolder), slotIndex(&IMAPIFolder::DeleteFolder),
          slotIndex(&IMAPIFolder::SetReadFlags), slotIndex(&IMAPIFolder::GetMessageStatus),
          slotIndex(&IMAPIFolder::SetMessageStatus), slotIndex(&IMAPIFolder::SaveContentsSort),
          slotIndex(&IMAPIFolder::EmptyFolder)}},
        {"IMessage",
         14,
         {slotIndex(&IMessage::GetAttachmentTable), slotIndex(&IMessage::OpenAttach),
          slotIndex(&IMessage::CreateAttach), slotIndex(&IMessage::DeleteAttach),
          slotIndex(&IMessage::GetRecipientTable), slotIndex(&IMessage::ModifyRecipients),
          slotIndex(&IMessage::SubmitMessage), slotIndex(&IMessage::SetReadFlag)}},
        {"IMsgStore",
         14,
         {slotIndex(&IMsgStore::Advise), slotIndex(&IMsgStore::Unadvise),
          slotIndex(&IMsgStore::CompareEntryIDs), slotIndex(&IMsgStore::OpenEntry),
          slotIndex(&IMsgStore::SetReceiveFolder), slotIndex(&IMsgStore::GetReceiveFolder),
          slotIndex(&IMsgStore::GetReceiveFolderTable), slotIndex(&IMsgStore::StoreLogoff),
          slotIndex(&IMsgStore::AbortSubmit), slotIndex(&IMsgStore::GetOutgoingQueue),
          slotIndex(&IMsgStore::SetLockState), slotIndex(&IMsgStore::FinishedMsg),
          slotIndex(&IMsgStore::NotifyNewMail)}},
        {"IAddrBook",
         14,
         {slotIndex(&IAddrBook::OpenEntry), slotIndex(&IAddrBook::CompareEntryIDs),
          slotIndex(&IAddrBook::Advise), slotIndex(&IAddrBook::Unadvise), slotIndex(&IAddrBook::CreateOneOff),
          slotIndex(&IAddrBook::NewEntry), slotIndex(&IAddrBook::ResolveName), slotIndex(&IAddrBook::Address),
          slotIndex(&IAddrBook::Details), slotIndex(&IAddrBook::RecipOptions),
          slotIndex(&IAddrBook::QueryDefaultRecipOpt), slotIndex(&IAddrBook::GetPAB),
          slotIndex(&IAddrBook::SetPAB), slotIndex(&IAddrBook::GetDefaultDir),
          slotIndex(&IAddrBook::SetDefaultDir), slotIndex(&IAddrBook::GetSearchPath),
          slotIndex(&IAddrBook::SetSearchPath), slotIndex(&IAddrBook::PrepareRecips)}},
        {"IMAPITable",
         3,
         {slotIndex(&IMAPITable::GetLastError),      slotIndex(&IMAPITable::Advise),
          slotIndex(&IMAPITable::Unadvise),          slotIndex(&IMAPITable::GetStatus),
          slotIndex(&IMAPITable::SetColumns),        slotIndex(&IMAPITable::QueryColumns),
          slotIndex(&IMAPITable::GetRowCount),       slotIndex(&IMAPITable::SeekRow),
          slotIndex(&IMAPITable::SeekRowApprox),     slotIndex(&IMAPITable::QueryPosition),
          slotIndex(&IMAPITable::FindRow),           slotIndex(&IMAPITable::Restrict),
          slotIndex(&IMAPITable::CreateBookmark),    slotIndex(&IMAPITable::FreeBookmark),
          slotIndex(&IMAPITable::SortTable),         slotIndex(&IMAPITable::QuerySortOrder),
          slotIndex(&IMAPITable::QueryRows),         slotIndex(&IMAPITable::Abort),
          slotIndex(&IMAPITable::ExpandRow),         slotIndex(&IMAPITable::CollapseRow),
          slotIndex(&IMAPITable::WaitForCompletion), slotIndex(&IMAPITable::GetCollapseState),
          slotIndex(&IMAPITable::SetCollapseState)}},
        {"IMAPISession",
         3,
         {slotIndex(&IMAPISession::GetLastError), slotIndex(&IMAPISession::GetMsgStoresTable),
          slotIndex(&IMAPISession::OpenMsgStore), slotIndex(&IMAPISession::OpenAddressBook),
          slotIndex(&IMAPISession::OpenProfileSection), slotIndex(&IMAPISession::GetStatusTable),
          slotIndex(&IMAPISession::OpenEntry), slotIndex(&IMAPISession::CompareEntryIDs),
          slotIndex(&IMAPISession::Advise), slotIndex(&IMAPISession::Unadvise),
          slotIndex(&IMAPISession::MessageOptions), slotIndex(&IMAPISession::QueryDefaultMessageOpt),
          slotIndex(&IMAPISession::EnumAdrTypes), slotIndex(&IMAPISession::QueryIdentity),
          slotIndex(&IMAPISession::Logoff), slotIndex(&IMAPISession::SetDefaultStore),
          slotIndex(&IMAPISession::AdminServices), slotIndex(&IMAPISession::ShowForm),
          slotIndex(&IMAPISession::PrepareForm)}},
        {"IStream",
         3,
         {slotIndex(&IStream::Read), slotIndex(&IStream::Write), slotIndex(&IStream::Seek),
          slotIndex(&IStream::SetSize), slotIndex(&IStream::CopyTo), slotIndex(&IStream::Commit),
          slotIndex(&IStream::Revert), slotIndex(&IStream::LockRegion), slotIndex(&IStream::UnlockRegion),
          slotIndex(&IStream::Stat), slotIndex(&IStream::Clone)}},
    };
    for (const auto& i : interfaces) {
        // The expected list counts up from the start: for IMAPIContainer it is 14, 15, 16, 17 and
        // 18.
        std::vector<int> expected(i.slots.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            expected[k] = i.first + static_cast<int>(k);
        EXPECT_EQ(i.slots, expected) << i.name;
    }
}

TEST(VtableLayoutTest, TheSlotNumbersForRawCallersMatchTheDeclarations) {
    namespace slot = kqmapi::slot;
    // Each pair sets a published slot constant against the slot the compiler really gave the
    // method. A constant that drifted would still compile, and a raw caller would end up in a
    // different method.
    const std::pair<int, int> pairs[] = {
        {slot::kGetProps, slotIndex(&IMAPIProp::GetProps)},
        {slot::kOpenProperty, slotIndex(&IMAPIProp::OpenProperty)},
        {slot::kSetProps, slotIndex(&IMAPIProp::SetProps)},
        {slot::kGetIDsFromNames, slotIndex(&IMAPIProp::GetIDsFromNames)},
        {slot::kContainerOpenEntry, slotIndex(&IMAPIContainer::OpenEntry)},
        {slot::kEmptyFolder, slotIndex(&IMAPIFolder::EmptyFolder)},
        {slot::kCopyMessages, slotIndex(&IMAPIFolder::CopyMessages)},
        {slot::kSetReadFlag, slotIndex(&IMessage::SetReadFlag)},
        {slot::kModifyRecipients, slotIndex(&IMessage::ModifyRecipients)},
        {slot::kStoreOpenEntry, slotIndex(&IMsgStore::OpenEntry)},
        {slot::kStoreLogoff, slotIndex(&IMsgStore::StoreLogoff)},
        {slot::kAbOpenEntry, slotIndex(&IAddrBook::OpenEntry)},
        {slot::kCreateOneOff, slotIndex(&IAddrBook::CreateOneOff)},
        {slot::kSetCollapseState, slotIndex(&IMAPITable::SetCollapseState)},
        {slot::kQueryRows, slotIndex(&IMAPITable::QueryRows)},
        {slot::kFindRow, slotIndex(&IMAPITable::FindRow)},
        {slot::kSessionOpenEntry, slotIndex(&IMAPISession::OpenEntry)},
        {slot::kPrepareForm, slotIndex(&IMAPISession::PrepareForm)},
    };
    // EXPECT and not ASSERT, so that one wrong constant does not hide the others.
    for (const auto& [constant, declared] : pairs)
        EXPECT_EQ(constant, declared);
}

TEST_P(SessionTest, TheCallLogCountsByObjectAndDeclaringInterface) {
    auto journal = openFolder("Journal");
    Ref<IMessage> message;
    ASSERT_EQ(journal->CreateMessage(nullptr, 0, message.out()), S_OK);
    // The log is cleared after opening the folder and creating the message, so that just the calls
    // made in the loop count.
    faults::clearCallLog();
    SizedSPropTagArray(1, tags) = {1, {PR_SUBJECT}};
    // Both objects are called through the same base interface. The casts give the two list
    // elements one type, and the log still has to tell the objects apart.
    for (IMAPIProp* object :
         {static_cast<IMAPIProp*>(journal.get()), static_cast<IMAPIProp*>(message.get())}) {
        ULONG count = 0;
        Buffer<SPropValue> values;
        // The result is ignored on purpose, since all that matters here is that the call is
        // logged.
        object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out());
    }
    // The name of the declaring interface counts the calls on both objects, 1 + 1 = 2, while the
    // name of an object's own interface counts just that object's call.
    EXPECT_EQ(faults::callCount("IMAPIProp::GetProps"), 2u);
    EXPECT_EQ(faults::callCount("IMessage::GetProps"), 1u);
    EXPECT_EQ(faults::callCount("IMAPIFolder::GetProps"), 1u);
    EXPECT_EQ(faults::callCount(faults::kAnyMethod), faults::callLog().size()); // MAPIFreeBuffer counts too
}

TEST_P(SessionTest, TheNthCallFailsAndAWarningStillDoesTheWork) {
    auto journal = openFolder("Journal");
    // The last argument picks the call that fails, here the second save. The fault counts across
    // objects, as each round of the loop makes a new message.
    faults::failCall("IMessage::SaveChanges", MAPI_E_DISK_ERROR, 2);
    faults::failCall("IMAPITable::GetRowCount", MAPI_W_APPROX_COUNT);
    for (const char* subject : {"one", "two", "three"}) {
        Ref<IMessage> message;
        ASSERT_EQ(journal->CreateMessage(nullptr, 0, message.out()), S_OK);
        ASSERT_EQ(setText(message.get(), PR_SUBJECT, subject), S_OK);
        // The third save succeeds again, so the fault is spent once it has fired.
        EXPECT_EQ(message->SaveChanges(0), std::string(subject) == "two" ? MAPI_E_DISK_ERROR : S_OK)
            << subject;
    }
    auto table = contents(journal.get());
    ULONG count = 0;
    // An injected warning replaces the return code but the method still runs, so the count is
    // filled in. It is 2 because the message "two" was not saved.
    EXPECT_EQ(table->GetRowCount(0, &count), MAPI_W_APPROX_COUNT);
    EXPECT_EQ(count, 2u);
    // The warning was armed for one call, so the next one gives the plain result.
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
}

TEST_P(SessionTest, AFailedAllocationInsideGetPropsFailsTheCallWithoutLeaks) {
    auto journal = openFolder("Journal");
    SizedSPropTagArray(1, tags) = {1, {PR_CONTAINER_CLASS}};
    ULONG count = 0;
    Buffer<SPropValue> values;
    faults::failAllocation(2); // the value array goes through, the text chained to it does not
    // GetProps has to report the failed allocation as its own error and not return an array with
    // the text missing.
    EXPECT_EQ(journal->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.out()),
              MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(values.p, nullptr);
    // The value array was allocated before the failure, so a count of zero shows that the failing
    // call gave it back.
    EXPECT_EQ(faults::liveBuffers(), 0u);
}

} // namespace
} // namespace mapitest
