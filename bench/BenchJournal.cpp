/*
 * Fills a journal for the benchmarks and reads it back in two ways, through the conversion module
 * and straight through MAPI, so that the two costs can be compared. Seeding resets the provider,
 * so it comes before a session or conversion is opened on the store. Both readers go through the
 * records one at a time and return how many they read. They end differently on trouble: the
 * module's reader stops at a nonzero result, while the direct one throws when a MAPI call fails.
 */
#include "BenchJournal.h"

#include <stdexcept>
#include <vector>

#include <kqmapi.h>
#include <kqmapi_admin.h>
#include <win32_testing.h>

#include "JournalItems.h"

namespace bench {
namespace {

namespace admin = kqmapi::admin;

constexpr GUID guidLog = {0x0006200A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID guidCommon = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Warnings pass, since FAILED is true only for error codes. The exception carries the name of the
// call, not the HRESULT.
void check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        throw std::runtime_error(what);
}

// Owns one COM reference. p is public so that its address can be handed to a MAPI call as the out
// parameter; it stays null if nothing was opened.
template <class T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr)
            p->Release();
    }
};

// The sixteen fields' properties as the store names them.
std::vector<ULONG> journalTags(admin::Store& store) {
    // PR_ tags are fixed by MAPI, but the ids of named properties are given out by each store, so
    // they are looked up and not written as constants.
    return {PR_BODY,
            store.namedTag(guidCommon, 0x8535, PT_STRING8),
            store.namedTag(PS_PUBLIC_STRINGS, "Keywords", PT_MV_STRING8),
            store.namedTag(guidCommon, 0x8539, PT_MV_STRING8),
            store.namedTag(guidLog, 0x8707, PT_LONG),
            store.namedTag(guidCommon, 0x8534, PT_STRING8),
            PR_SENSITIVITY,
            store.namedTag(guidLog, 0x8706, PT_SYSTIME),
            PR_SUBJECT,
            store.namedTag(guidLog, 0x8700, PT_STRING8),
            PR_PRIORITY};
}

} // namespace

void seedJournal(int n) {
    admin::reset();
    win32test::resetAll();
    sweep::useZoneWithoutOffset();
    admin::Store store = admin::defaultStore();
    admin::Folder journal = store.folder("Journal");
    // With n of 0 the journal stays empty, which is how the memory measurement for writing starts.
    for (int i = 0; i < n; ++i)
        sweep::addFullItem(store, journal, i);
}

convhost::Module& module() {
    // Constructed on the first call and shared by later ones, so only that first call pays for
    // loading.
    static convhost::Module loaded;
    return loaded;
}

std::size_t readAllThroughModule(convhost::Conversion& conversion) {
    std::size_t n = 0;
    std::vector<convhost::DeliveredValue> values;
    for (std::int16_t nRequest = REQ_FIRST;; nRequest = REQ_NEXT) {
        values.clear();
        // Any nonzero result ends the count, so a caller that needs all records compares the
        // number returned, as measureMemory does.
        if (conversion.readRecord(nRequest, 0, values) != 0)
            return n;
        ++n;
    }
}

std::size_t readAllDirectly(IMAPISession* lpSession) {
    admin::Store store = admin::defaultStore();
    const admin::Binary storeId = store.entryId();
    admin::Binary folderId = store.folder("Journal").entryId();
    std::vector<ULONG> tags = journalTags(store);
    // An SPropTagArray is a count followed by its tags, all ULONG, so a flat vector can serve as
    // one: 11 tags make 12 elements, the first being 11.
    std::vector<ULONG> tagArray = {static_cast<ULONG>(tags.size())};
    tagArray.insert(tagArray.end(), tags.begin(), tags.end());
    SizedSPropTagArray(1, entryCols) = {1, {PR_ENTRYID}};
    SizedSPropTagArray(5, recipCols) = {
        5, {PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID}};

    Released<IMsgStore> mdb;
    check(lpSession->OpenMsgStore(0, static_cast<ULONG>(storeId.size()),
                                  reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(storeId.data())), nullptr,
                                  MDB_WRITE, &mdb.p),
          "OpenMsgStore");
    Released<IMAPIFolder> folder;
    ULONG ulType = 0;
    check(mdb.p->OpenEntry(static_cast<ULONG>(folderId.size()), reinterpret_cast<LPENTRYID>(folderId.data()),
                           nullptr, 0, &ulType, reinterpret_cast<LPUNKNOWN*>(&folder.p)),
          "OpenEntry folder");
    Released<IMAPITable> contents;
    check(folder.p->GetContentsTable(0, &contents.p), "GetContentsTable");
    check(contents.p->SetColumns(reinterpret_cast<LPSPropTagArray>(&entryCols), 0), "SetColumns");
    std::size_t n = 0;
    for (;;) {
        LPSRowSet lpRows = nullptr;
        check(contents.p->QueryRows(1, 0, &lpRows), "QueryRows");
        // Past the last row QueryRows succeeds with an empty set, which still has to be freed.
        if (lpRows->cRows == 0) {
            FreeProws(lpRows);
            return n;
        }
        const SBinary& id = lpRows->aRow[0].lpProps[0].Value.bin;
        Released<IMessage> message;
        check(mdb.p->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &ulType,
                               reinterpret_cast<LPUNKNOWN*>(&message.p)),
              "OpenEntry message");
        // id points into the row set, so it can be freed only once the message is open.
        FreeProws(lpRows);
        ULONG cValues = 0;
        LPSPropValue lpValues = nullptr;
        // A property the item lacks gives a warning and a PT_ERROR value, not a failure, so the
        // loop goes on.
        check(message.p->GetProps(reinterpret_cast<LPSPropTagArray>(tagArray.data()), 0, &cValues, &lpValues),
              "GetProps");
        // The values are fetched for their cost alone; this one call also frees the strings and
        // arrays they point to.
        MAPIFreeBuffer(lpValues);
        Released<IMAPITable> recipients;
        check(message.p->GetRecipientTable(0, &recipients.p), "GetRecipientTable");
        check(recipients.p->SetColumns(reinterpret_cast<LPSPropTagArray>(&recipCols), 0), "SetColumns");
        LPSRowSet lpRecipients = nullptr;
        check(recipients.p->QueryRows(256, 0, &lpRecipients), "QueryRows recipients");
        FreeProws(lpRecipients);
        ++n;
    }
}

} // namespace bench
