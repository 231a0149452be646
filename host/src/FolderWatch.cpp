/*
 * Opens a folder by a path such as Store\Journal and counts its items and those of the same
 * store's Deleted Items. The constructor splits the path, opens the store named by the first part
 * and walks the other parts down from the top of information store, each step trading a folder for
 * its child. The last folder is traded for its contents table, which stays open beside the one of
 * Deleted Items, and the counts are asked of these tables. MAPI failures surface as HostError.
 */
#include "convhost/FolderWatch.h"

#include <vector>

#include <kqmapi.h>

#include "convhost/Host.h"

namespace convhost {
namespace {

// Only failure codes throw. A warning passes, such as GetProps gives when a property is missing,
// so callers must still check the property tags. A message reads "opening Deleted Items failed
// with 0x8004010F".
void check(HRESULT hr, const std::string& what) {
    if (FAILED(hr))
        throw HostError(what + " failed with " + hexResult(hr));
}

// Empty parts are dropped, so \\Store\\Journal gives "Store" and "Journal". The backslash added to
// the path flushes the last part. A store or folder whose name holds a backslash can't be named
// this way.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::string part;
    for (char c : path + '\\') {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            out.push_back(part);
            part.clear();
        }
    }
    return out;
}

// Owns a row set and frees it on each way out of a scope, exceptions included. Rows and entry IDs
// found in it are pointers into this memory and must not outlive it.
struct Rows {
    LPSRowSet lpRows = nullptr;
    ~Rows() {
        if (lpRows != nullptr)
            FreeProws(lpRows);
    }
};

// The text of column 1, or empty when the row has none.
std::string displayName(const SRow& row) {
    // A property the row lacks comes back under an error tag, so the tag is compared before the
    // value is read.
    return row.cValues > 1 && row.lpProps[1].ulPropTag == PR_DISPLAY_NAME ? row.lpProps[1].Value.lpszA : "";
}

// Every row of a table with the columns asked for.
void queryAll(LPMAPITABLE lpTable, LPSPropTagArray lpColumns, Rows& rows, const std::string& what) {
    check(lpTable->SetColumns(lpColumns, 0), what);
    check(lpTable->QueryRows(0x7FFFFFFF, 0, &rows.lpRows), what);
}

// The first row whose display name (column 1) is `name`, or the default store's (column 2 true) when
// `name` is empty; null when none is.
const SRow* find(const Rows& rows, const std::string& name) {
    for (ULONG i = 0; i < rows.lpRows->cRows; ++i) {
        const SRow& row = rows.lpRows->aRow[i];
        // Callers read the entry ID of the row they get without another check, so a row without
        // one is passed over even if its name matches.
        if (row.cValues < 2 || row.lpProps[0].ulPropTag != PR_ENTRYID)
            continue;
        // The name must match exactly, case included, and the first of several equal names wins.
        // Only the stores table has a third column; in a folder table an empty name finds nothing.
        const bool match = name.empty() ? row.cValues > 2 && row.lpProps[2].ulPropTag == PR_DEFAULT_STORE &&
                                              row.lpProps[2].Value.b
                                        : displayName(row) == name;
        if (match)
            return &row;
    }
    return nullptr;
}

// Finds a store of the session by its display name (the default store for an empty name), opens it for
// writing when lppStore is given, and answers its display name.
std::string storeRow(IMAPISession* lpSession, const std::string& name, IMsgStore** lppStore) {
    LPMAPITABLE lpTable = nullptr;
    check(lpSession->GetMsgStoresTable(0, &lpTable), "reading the stores table");
    SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE}};
    Rows rows;
    try {
        queryAll(lpTable, reinterpret_cast<LPSPropTagArray>(&columns), rows, "reading the stores table");
    } catch (...) {
        lpTable->Release();
        throw;
    }
    // The rows are a copy with memory of their own, so the table can go before they are searched.
    lpTable->Release();
    const SRow* row = find(rows, name);
    if (row == nullptr)
        throw HostError(name.empty() ? "the profile has no default store" : "no store named \"" + name + '"');
    const std::string display = displayName(*row);
    const SBinary& eid = row->lpProps[0].Value.bin;
    // Without lppStore the store is only looked up, not opened, which is all defaultJournalPath
    // needs.
    if (lppStore != nullptr)
        check(lpSession->OpenMsgStore(0, eid.cb, reinterpret_cast<LPENTRYID>(eid.lpb), nullptr, MDB_WRITE,
                                      lppStore),
              "opening the store \"" + display + '"');
    return display;
}

// The caller owns the folder returned and hands it on to openChild or contentsOf, which release
// it.
LPMAPIFOLDER openFolder(IMsgStore* lpStore, const SBinary& eid, const std::string& what) {
    ULONG ulType = 0;
    LPUNKNOWN lpUnknown = nullptr;
    check(lpStore->OpenEntry(eid.cb, reinterpret_cast<LPENTRYID>(eid.lpb), nullptr, MAPI_MODIFY, &ulType,
                             &lpUnknown),
          "opening " + what);
    return static_cast<LPMAPIFOLDER>(lpUnknown);
}

// The named subfolder of a folder; the folder given is released.
LPMAPIFOLDER openChild(IMsgStore* lpStore, LPMAPIFOLDER lpParent, const std::string& name,
                       const std::string& path) {
    LPMAPITABLE lpTable = nullptr;
    HRESULT hr = lpParent->GetHierarchyTable(0, &lpTable);
    if (FAILED(hr)) {
        lpParent->Release();
        // This always throws, since hr is a failure here; the table below is therefore never null.
        check(hr, "reading the folders of " + path);
    }
    SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME}};
    Rows rows;
    try {
        queryAll(lpTable, reinterpret_cast<LPSPropTagArray>(&columns), rows,
                 "reading the folders of " + path);
    } catch (...) {
        lpTable->Release();
        lpParent->Release();
        throw;
    }
    lpTable->Release();
    // The child is opened through the store by its entry ID, so the parent isn't needed any more.
    // Releasing it before the search also covers the throw for a missing folder.
    lpParent->Release();
    const SRow* row = find(rows, name);
    if (row == nullptr)
        throw HostError("no folder \"" + name + "\" in " + path);
    return openFolder(lpStore, row->lpProps[0].Value.bin, "the folder \"" + name + '"');
}

LPMAPITABLE contentsOf(LPMAPIFOLDER lpFolder, const std::string& what) {
    LPMAPITABLE lpTable = nullptr;
    const HRESULT hr = lpFolder->GetContentsTable(0, &lpTable);
    // Released before the check, so that a failure doesn't leak the folder. The table returned is
    // the caller's to release.
    lpFolder->Release();
    check(hr, "reading the items of " + what);
    return lpTable;
}

// A count that can't be read is an error: a guess would make the import's summary lie.
long rowCount(LPMAPITABLE lpTable, const char* what) {
    ULONG n = 0;
    check(lpTable->GetRowCount(0, &n), std::string("counting the items of ") + what);
    return static_cast<long>(n);
}

} // namespace

std::string defaultJournalPath(IMAPISession* lpSession) {
    const std::string store = storeRow(lpSession, "", nullptr);
    if (store.empty())
        throw HostError("the default store has no display name, so no folder path can name it");
    return store + "\\Journal";
}

// The first part names the store and the rest its folders. A path of one part watches the top of
// information store itself.
FolderWatch::FolderWatch(IMAPISession* lpSession, const std::string& path) {
    const std::vector<std::string> parts = components(path);
    if (parts.empty())
        throw HostError("the folder path \"" + path + "\" names no store");
    // This stands before the try block because a throw here leaves nothing opened to release.
    storeRow(lpSession, parts.front(), &lpStore_);
    try {
        SizedSPropTagArray(2, tags) = {2, {PR_IPM_SUBTREE_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID}};
        ULONG cValues = 0;
        LPSPropValue lpValues = nullptr;
        check(lpStore_->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpValues),
              "reading the store \"" + parts.front() + '"');
        // Frees the property buffer when the try block ends. Both entry IDs lie in it, and the
        // second is used only in the block's last statement.
        struct Free {
            LPSPropValue p;
            ~Free() { MAPIFreeBuffer(p); }
        } freeValues{lpValues};
        // A store without one of these folders still passes the check above with a warning, and
        // only the tag tells.
        if (cValues < 2 || lpValues[0].ulPropTag != PR_IPM_SUBTREE_ENTRYID ||
            lpValues[1].ulPropTag != PR_IPM_WASTEBASKET_ENTRYID)
            throw HostError("the store \"" + parts.front() +
                            "\" has no top of information store or no Deleted Items");
        LPMAPIFOLDER lpFolder = openFolder(lpStore_, lpValues[0].Value.bin, "the top of information store");
        std::string walked = parts.front();
        // For Store\Journal\Old the first round opens Journal in "Store", the second Old in
        // "Store\Journal"; walked keeps the path so far for the error messages.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            lpFolder = openChild(lpStore_, lpFolder, parts[i], walked);
            walked += '\\' + parts[i];
        }
        lpItems_ = contentsOf(lpFolder, walked);
        lpDeleted_ =
            contentsOf(openFolder(lpStore_, lpValues[1].Value.bin, "Deleted Items"), "Deleted Items");
    } catch (...) {
        this->~FolderWatch();
        throw;
    }
}

// The tables are released before the store they were opened from.
FolderWatch::~FolderWatch() {
    if (lpDeleted_ != nullptr)
        lpDeleted_->Release();
    if (lpItems_ != nullptr)
        lpItems_->Release();
    if (lpStore_ != nullptr)
        lpStore_->Release();
    lpDeleted_ = lpItems_ = nullptr;
    lpStore_ = nullptr;
}

// Asks the table anew at each call, so two calls can be compared to see what an import added.
long FolderWatch::items() const {
    return rowCount(lpItems_, "the journal folder");
}

long FolderWatch::deleted() const {
    return rowCount(lpDeleted_, "Deleted Items");
}

} // namespace convhost
