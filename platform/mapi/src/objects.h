// Factories of the provider's COM objects and the entry-id opening they share.
#pragma once

#include <memory>

#include "model.h"

namespace kqmapi::detail {

IMsgStore* newStoreObject(std::shared_ptr<StoreNode> store, bool writable);
IMAPIFolder* newFolderObject(std::shared_ptr<FolderNode> folder, bool writable, bool storeWritable);
// `record` null: a new message of `folder`, not saved yet. `holdNow`: a writable one takes the store's
// write lock at once (created, or opened with MAPI_MODIFY); else at its first save.
IMessage* newMessageObject(std::shared_ptr<FolderNode> folder, std::shared_ptr<MessageRecord> record,
                           bool writable, bool holdNow);
IAddrBook* newAddressBookObject();
IMAPISession* newSessionObject(std::vector<std::shared_ptr<StoreNode>> stores);

// OpenEntry of a store's folder or message (an empty id opens the root folder). MAPI_MODIFY asks for write
// access (MAPI_E_NO_ACCESS when the store was opened read-only); MAPI_BEST_ACCESS takes what there is.
HRESULT openEntryIn(const std::shared_ptr<StoreNode>& store, bool storeWritable, ULONG cbEntryID,
                    LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                    LPUNKNOWN* lppUnk);
// The folder behind an IMAPIFolder of this provider (null for any other object).
std::shared_ptr<FolderNode> folderNodeOf(LPVOID folder, bool* writable);
// Adds a store to a session of this provider; false when the session is not one.
bool addStoreToSession(LPMAPISESSION session, const std::shared_ptr<StoreNode>& store);

// The profile: its stores, the default one among them, MAPIInitialize count and open sessions.
struct Profile {
    std::vector<std::shared_ptr<StoreNode>> stores;
    std::shared_ptr<StoreNode> defaultStore;
    int initCount = 0;
    std::size_t openSessions = 0;
    unsigned generation = 0; // sessions of an earlier generation (before a reset) are not counted
};
Profile& profile();
std::shared_ptr<StoreNode> ensureDefaultStore();
bool isDefaultStore(const StoreNode& store);

HRESULT compareEntryIds(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG* lpulResult);

} // namespace kqmapi::detail
