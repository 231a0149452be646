// IMsgStore, and opening a store's folders and messages by entry id.
#include <cstring>

#include "objects.h"
#include "propobject.h"

namespace kqmapi::detail {
namespace {

// PR_MDB_PROVIDER: which provider serves the store.
const Binary kProviderUid = {'K', 'Q', 'M', 'A', 'P', 'I', ' ', 'm', 'e', 'm', 'o', 'r', 'y', 0, 0, 1};

// Several of these objects may stand over one StoreNode, and they see the same properties because
// reads go to the node itself. The right to write belongs to the object, so one caller can hold
// the store read-only while another changes it.
class StoreObject final : public PropObject<IMsgStore> {
public:
    StoreObject(std::shared_ptr<StoreNode> node, bool writable)
        : PropObject("IMsgStore"), node_(std::move(node)), writable_(writable) {}

    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) override
        KQ_NO_SUPPORT(nullptr, "Advise");
    STDMETHODIMP Unadvise(ULONG_PTR) override KQ_NO_SUPPORT(nullptr, "Unadvise");
    STDMETHODIMP CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG,
                                 ULONG* lpulResult) override try {
        KQ_CALL(nullptr, "CompareEntryIDs");
        return kqCall.done(compareEntryIds(cb1, id1, cb2, id2, lpulResult));
    }
    KQ_GUARD
    STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                           ULONG* lpulObjType, LPUNKNOWN* lppUnk) override try {
        if (lppUnk)
            *lppUnk = nullptr;
        KQ_CALL(nullptr, "OpenEntry");
        // The store's own right is passed on, so nothing can be opened for change through a
        // read-only store object. An empty entry id opens the root folder.
        return kqCall.done(
            openEntryIn(node_, writable_, cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType, lppUnk));
    }
    KQ_GUARD
    STDMETHODIMP SetReceiveFolder(LPSTR, ULONG, ULONG, LPENTRYID) override
        KQ_NO_SUPPORT(nullptr, "SetReceiveFolder");
    STDMETHODIMP GetReceiveFolder(LPSTR, ULONG, ULONG*, LPENTRYID*, LPSTR*) override
        KQ_NO_SUPPORT(nullptr, "GetReceiveFolder");
    STDMETHODIMP GetReceiveFolderTable(ULONG, LPMAPITABLE*) override
        KQ_NO_SUPPORT(nullptr, "GetReceiveFolderTable");
    // There is nothing to shut down: the flags are left as the caller set them and the object can
    // still be used afterwards.
    STDMETHODIMP StoreLogoff(ULONG* lpulFlags) override try {
        KQ_CALL(nullptr, "StoreLogoff");
        if (!lpulFlags)
            return MAPI_E_INVALID_PARAMETER;
        return kqCall.done(S_OK);
    }
    KQ_GUARD
    STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG) override KQ_NO_SUPPORT(nullptr, "AbortSubmit");
    STDMETHODIMP GetOutgoingQueue(ULONG, LPMAPITABLE*) override KQ_NO_SUPPORT(nullptr, "GetOutgoingQueue");
    STDMETHODIMP SetLockState(LPMESSAGE, ULONG) override KQ_NO_SUPPORT(nullptr, "SetLockState");
    STDMETHODIMP FinishedMsg(ULONG, ULONG, LPENTRYID) override KQ_NO_SUPPORT(nullptr, "FinishedMsg");
    STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override KQ_NO_SUPPORT(nullptr, "NotifyNewMail");

protected:
    bool supports(REFIID riid) const override {
        return IsEqualIID(riid, IID_IMsgStore) || IsEqualIID(riid, IID_IMAPIProp);
    }
    const PropMap& stored() const override { return node_->props; }
    // Writes go through props_ rather than straight to the node, so that the save in changed()
    // covers them.
    PropMap& storedForWrite() override { return props_.forWrite(); }
    // These values are made from the node at each call instead of being stored with its
    // properties. The subtree and wastebasket folders are dereferenced without a check, so a node
    // must have both before an object is opened on it.
    void computed(PropMap& out) const override {
        Binary id = storeEntryId(*node_);
        putProp(out, Prop(PR_ENTRYID, id));
        putProp(out, Prop(PR_RECORD_KEY, uidBytes(node_->uid)));
        putProp(out, Prop(PR_STORE_ENTRYID, id));
        putProp(out, Prop(PR_STORE_RECORD_KEY, uidBytes(node_->uid)));
        putProp(out, Prop(PR_OBJECT_TYPE, static_cast<long long>(MAPI_STORE)));
        putProp(out, Prop(PR_IPM_SUBTREE_ENTRYID, folderEntryId(*node_->ipmSubtree)));
        putProp(out, Prop(PR_IPM_WASTEBASKET_ENTRYID, folderEntryId(*node_->wastebasket)));
        // Asked of the profile at each read, so it follows a change of the default store.
        putProp(out, Prop(PR_DEFAULT_STORE, isDefaultStore(*node_)));
        putProp(out, Prop(PR_MDB_PROVIDER, kProviderUid));
        // The bits add up to 0x9B; 0x04, 0x20 and 0x40 stay clear.
        putProp(out,
                Prop(PR_STORE_SUPPORT_MASK, 0x00000001 | 0x00000002 | 0x00000008 | 0x00000010 | 0x00000080));
    }
    // Every value computed() gives, and only those.
    bool isComputed(ULONG tag) const override {
        // The values are made and searched instead of keeping a second list of tags, so a value
        // added to computed() is covered here at once. The search is by property id, so a tag with
        // the same id and another type counts too.
        PropMap values;
        computed(values);
        return values.count(PROP_ID(tag)) != 0;
    }
    // Both must allow it: the way this object was opened and the backend that keeps the store.
    bool canWrite() const override { return writable_ && !node_->backend->readOnly(); }
    // The order matters: the change is opened first, then the backend saves the node, and done()
    // is reached only when that save did not throw. All of it runs inside props_.save, which
    // therefore sees a failure as well.
    void changed() override {
        props_.save([&] {
            StoreChange change(*node_);
            node_->backend->storeSaved(*node_);
            change.done();
        });
    }
    // Nothing is left to write here, as changed() already hands the node to the backend.
    HRESULT commit(ULONG) override { return S_OK; }
    // The pointer is borrowed and valid as long as this object holds the node.
    StoreNode* nameStore() const override { return node_.get(); }

private:
    std::shared_ptr<StoreNode> node_;
    bool writable_;
    // Built from node_->props, so it must stay declared after node_: members are initialized in
    // the order of their declaration.
    UndoableProps props_{node_->props};
};

} // namespace

IMsgStore* newStoreObject(std::shared_ptr<StoreNode> store, bool writable) {
    return new StoreObject(std::move(store), writable);
}

// Opens a folder or message of this one store. The outputs are filled only once the entry is found
// and the interface accepted; on a failure after the first check the object pointer is null.
HRESULT openEntryIn(const std::shared_ptr<StoreNode>& store, bool storeWritable, ULONG cbEntryID,
                    LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                    LPUNKNOWN* lppUnk) {
    if (!lppUnk || !lpulObjType)
        return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    // MAPI_MODIFY is a demand and fails on a read-only store, while MAPI_BEST_ACCESS alone falls
    // back to reading: with storeWritable false it gets past this check and writable becomes
    // false.
    if ((ulFlags & MAPI_MODIFY) && !storeWritable)
        return MAPI_E_NO_ACCESS;
    bool writable = storeWritable && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
    std::shared_ptr<FolderNode> folder;
    std::shared_ptr<MessageRecord> message;
    if (cbEntryID == 0) {
        folder = store->root;
    } else {
        if (!lpEntryID)
            return MAPI_E_INVALID_PARAMETER;
        auto parsed = parseEntryId(cbEntryID, lpEntryID);
        if (!parsed)
            return MAPI_E_INVALID_ENTRYID;
        // A valid id of another store is reported as not found rather than as malformed.
        if (!sameUid(parsed->store, store->uid))
            return MAPI_E_NOT_FOUND;
        // Folder numbers are looked up as ULONG, message numbers in full width. A store's own id
        // ends in the last branch, so callers that accept one must handle it before they come
        // here.
        if (parsed->kind == EntryKind::folder)
            folder = findFolder(*store, static_cast<ULONG>(parsed->number));
        else if (parsed->kind == EntryKind::message)
            message = findMessage(*store, parsed->number);
        else
            return MAPI_E_INVALID_ENTRYID;
        if (!folder && !message)
            return MAPI_E_NOT_FOUND;
    }
    // Exactly one of folder and message is set at this point. The folder object is told the
    // store's right beside its own, as the two differ when a folder is opened for reading in a
    // writable store.
    if (folder) {
        if (!interfaceOk(lpInterface, {&IID_IMAPIFolder, &IID_IMAPIContainer, &IID_IMAPIProp}))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        *lpulObjType = MAPI_FOLDER;
        *lppUnk = newFolderObject(folder, writable, storeWritable);
        return S_OK;
    }
    // The message object also learns whether MAPI_MODIFY was asked for by name. With
    // MAPI_BEST_ACCESS alone on a writable store, writable is true and that last argument is
    // false.
    if (!interfaceOk(lpInterface, {&IID_IMessage, &IID_IMAPIProp}))
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    *lpulObjType = MAPI_MESSAGE;
    *lppUnk = newMessageObject(message->folder.lock(), message, writable, (ulFlags & MAPI_MODIFY) != 0);
    return S_OK;
}

// Ids are equal when their bytes are. Different lengths give a result of false with S_OK, not an
// error, and two empty ids are equal; their pointers may be null, so memcmp is not called for
// them.
HRESULT compareEntryIds(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG* lpulResult) {
    if (!lpulResult || (cb1 && !id1) || (cb2 && !id2))
        return MAPI_E_INVALID_PARAMETER;
    *lpulResult = cb1 == cb2 && (cb1 == 0 || std::memcmp(id1, id2, cb1) == 0);
    return S_OK;
}

} // namespace kqmapi::detail
