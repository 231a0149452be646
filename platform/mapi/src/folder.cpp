// IMAPIFolder: folder properties apply at once; contents and hierarchy tables; creating, moving and
// deleting messages.
#include <set>

#include "objects.h"
#include "propobject.h"
#include "table.h"

namespace kqmapi::detail {
namespace {

// Serves one folder of a store through IMAPIFolder. The object works directly on the FolderNode
// that others may share, so a change made through it needs no later save. Calls check their
// arguments and access rights first, then go to the store helpers. The batch calls turn entry ids
// into records with listed() and do their work inside a StoreChange. Property access comes in
// through PropObject, which reaches the node by the protected overrides. Other code makes these
// objects with newFolderObject and gets back to the node with folderNodeOf.
const std::vector<ULONG> kContentsColumns = {PR_INSTANCE_KEY,  PR_ENTRYID,       PR_SUBJECT,
                                             PR_MESSAGE_CLASS, PR_MESSAGE_FLAGS, PR_LAST_MODIFICATION_TIME};
const std::vector<ULONG> kHierarchyColumns = {PR_INSTANCE_KEY,    PR_ENTRYID,    PR_DISPLAY_NAME,
                                              PR_CONTAINER_CLASS, PR_SUBFOLDERS, PR_CONTENT_COUNT};

// Holds no copy of the folder's data, only shared pointers to the node and its store and two
// access flags fixed at construction. Two objects on one node therefore see each other's changes
// without a save.
class FolderObject final : public PropObject<IMAPIFolder> {
public:
    // The parameter is moved into node_, so the later initialisers must read node_ and not the
    // parameter. This relies on node_ being declared before store_ and props_, which are both
    // initialised from it.
    FolderObject(std::shared_ptr<FolderNode> node, bool writable, bool storeWritable)
        : PropObject("IMAPIFolder"), node_(std::move(node)), store_(node_->store.lock()), writable_(writable),
          storeWritable_(storeWritable) {}

    const std::shared_ptr<FolderNode>& node() const { return node_; }
    bool writable() const { return writable_; }

    STDMETHODIMP GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override try {
        // Cleared before anything can return or throw, so the caller finds null after any failure.
        if (lppTable)
            *lppTable = nullptr;
        KQ_CALL("IMAPIContainer", "GetContentsTable");
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (ulFlags & MAPI_ASSOCIATED)
            return MAPI_E_NO_SUPPORT;
        // The table reads one state of the store while it is open, whatever other processes commit.
        struct Owner {
            // Ties the snapshot to the lifetime of the table's owner: it is taken here, before the
            // table is built on the rows, and ends when the last reference to the owner goes. The
            // snapshot, declared second, is destroyed before the folder reference.
            Owner(std::shared_ptr<FolderNode> node, std::shared_ptr<StoreNode> store)
                : folder(std::move(node)), snapshot(std::move(store)) {}
            std::shared_ptr<FolderNode> folder;
            ReadSnapshot snapshot;
        };
        auto owner = std::make_shared<Owner>(node_, store_);
        *lppTable = new Table(owner, node_->contents, kContentsColumns);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP GetHierarchyTable(ULONG ulFlags, LPMAPITABLE* lppTable) override try {
        if (lppTable)
            *lppTable = nullptr;
        KQ_CALL("IMAPIContainer", "GetHierarchyTable");
        if (!lppTable)
            return MAPI_E_INVALID_PARAMETER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        // This flag asks for folders below the first level as well, and the table is built from
        // this node's own hierarchy rows alone.
        if (ulFlags & CONVENIENT_DEPTH)
            return MAPI_E_NO_SUPPORT;
        // No snapshot is held here, unlike in GetContentsTable. The node itself is passed as the
        // owner because the rows are a member of it.
        node_->hierarchy.beforeRead(); // the table starts from its rows as they are
        *lppTable = new Table(node_, node_->hierarchy, kHierarchyColumns);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                           ULONG* lpulObjType, LPUNKNOWN* lppUnk) override try {
        if (lppUnk)
            *lppUnk = nullptr;
        KQ_CALL("IMAPIContainer", "OpenEntry");
        // The entry id may name something other than this folder, so the access right passed on is
        // the store's and not this folder's writable_.
        return kqCall.done(openEntryIn(store_, storeWritable_, cbEntryID, lpEntryID, lpInterface, ulFlags,
                                       lpulObjType, lppUnk));
    }
    KQ_GUARD

    STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override
        KQ_NO_SUPPORT("IMAPIContainer", "SetSearchCriteria");
    STDMETHODIMP GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override
        KQ_NO_SUPPORT("IMAPIContainer", "GetSearchCriteria");

    // Adds nothing to the folder yet: the message object gets a null record and joins the folder
    // when it is first saved. The last argument makes its constructor take the store's write hold
    // at once, so this call may wait for another process.
    STDMETHODIMP CreateMessage(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) override try {
        if (lppMessage)
            *lppMessage = nullptr;
        KQ_CALL(nullptr, "CreateMessage");
        if (!lppMessage)
            return MAPI_E_INVALID_PARAMETER;
        if (!interfaceOk(lpInterface, {&IID_IMessage, &IID_IMAPIProp}))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        if (ulFlags & MAPI_ASSOCIATED)
            return MAPI_E_NO_SUPPORT;
        *lppMessage = newMessageObject(node_, nullptr, true, true);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP CopyMessages(LPENTRYLIST lpMsgList, LPCIID, LPVOID lpDestFolder, ULONG_PTR, LPMAPIPROGRESS,
                              ULONG ulFlags) override try {
        KQ_CALL(nullptr, "CopyMessages");
        // A null array is accepted when the count is 0; such a list changes nothing and gives
        // S_OK.
        if (!lpMsgList || (lpMsgList->cValues && !lpMsgList->lpbin) || !lpDestFolder)
            return MAPI_E_INVALID_PARAMETER;
        bool destWritable = false;
        auto dest = folderNodeOf(lpDestFolder, &destWritable);
        if (!dest)
            return MAPI_E_INVALID_PARAMETER;
        bool move = (ulFlags & MESSAGE_MOVE) != 0;
        // A copy only needs a writable destination. A move also takes messages out of this folder,
        // so it needs both.
        if (!destWritable || (move && !writable_))
            return MAPI_E_NO_ACCESS;
        bool partial = false;
        // Ids are resolved before the first transfer, so moving one message cannot affect how a
        // later entry is looked up.
        auto records = listed(*lpMsgList, partial);
        // The whole call is one change of each store it touches.
        StoreChange sourceChange(*store_), destChange(*dest->store.lock());
        std::set<const MessageRecord*> moved;
        for (auto& record : records) {
            // Only moves are checked for duplicates. With the list A, A a move transfers A once
            // and reports partial completion, while a copy skips the insert and calls
            // transferMessage twice.
            if (move && !moved.insert(record.get()).second) { // listed twice: moved already
                partial = true;
                continue;
            }
            transferMessage(*record, *dest, move);
        }
        // Reached only when every transfer returned; an exception leaves without either done().
        // The changes end in the reverse of their opening order, which matters when both folders
        // are in one store and the changes nest on it.
        destChange.done();
        sourceChange.done();
        return kqCall.done(partial ? MAPI_W_PARTIAL_COMPLETION : S_OK);
    }
    KQ_GUARD

    STDMETHODIMP DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR, LPMAPIPROGRESS, ULONG) override try {
        KQ_CALL(nullptr, "DeleteMessages");
        if (!lpMsgList || (lpMsgList->cValues && !lpMsgList->lpbin))
            return MAPI_E_INVALID_PARAMETER;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        bool partial = false;
        // Entries that name no message of this folder only set partial; the others are still
        // deleted.
        auto records = listed(*lpMsgList, partial);
        StoreChange change(*store_);
        for (auto& record : records)
            deleteMessage(*record);
        change.done();
        return kqCall.done(partial ? MAPI_W_PARTIAL_COMPLETION : S_OK);
    }
    KQ_GUARD

    STDMETHODIMP CreateFolder(ULONG, LPSTR lpszFolderName, LPSTR lpszFolderComment, LPCIID lpInterface,
                              ULONG ulFlags, LPMAPIFOLDER* lppFolder) override try {
        if (lppFolder)
            *lppFolder = nullptr;
        KQ_CALL(nullptr, "CreateFolder");
        if (!lpszFolderName || !*lpszFolderName || !lppFolder)
            return MAPI_E_INVALID_PARAMETER;
        if (!interfaceOk(lpInterface, {&IID_IMAPIFolder, &IID_IMAPIContainer, &IID_IMAPIProp}))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        auto child = findChild(*node_, lpszFolderName);
        // With OPEN_IF_EXISTS an existing folder of that name is opened as it is, and the comment
        // passed in is not applied to it.
        if (child && !(ulFlags & OPEN_IF_EXISTS))
            return MAPI_E_COLLISION;
        if (!child) {
            child = addFolder(*store_, node_, lpszFolderName, "");
            if (lpszFolderComment && *lpszFolderComment) {
                putProp(child->props, Prop(PR_COMMENT, std::string(lpszFolderComment)));
                // The folder was added before its comment was set, so this further change has to
                // be reported by itself.
                folderSaved(*child);
            }
        }
        *lppFolder = newFolderObject(child, true, storeWritable_);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

    STDMETHODIMP CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPSTR, ULONG_PTR, LPMAPIPROGRESS,
                            ULONG) override KQ_NO_SUPPORT(nullptr, "CopyFolder");
    STDMETHODIMP DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
        KQ_NO_SUPPORT(nullptr, "DeleteFolder");
    STDMETHODIMP SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override
        KQ_NO_SUPPORT(nullptr, "SetReadFlags");
    STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override
        KQ_NO_SUPPORT(nullptr, "GetMessageStatus");
    STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override
        KQ_NO_SUPPORT(nullptr, "SetMessageStatus");
    STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG) override KQ_NO_SUPPORT(nullptr, "SaveContentsSort");

    STDMETHODIMP EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override try {
        KQ_CALL(nullptr, "EmptyFolder");
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        for (const auto& message : messagesOf(*node_))
            deleteMessage(*message);
        return kqCall.done(S_OK);
    }
    KQ_GUARD

protected:
    bool supports(REFIID riid) const override {
        return IsEqualIID(riid, IID_IMAPIFolder) || IsEqualIID(riid, IID_IMAPIContainer) ||
               IsEqualIID(riid, IID_IMAPIProp);
    }
    const PropMap& stored() const override { return node_->props; }
    PropMap& storedForWrite() override { return props_.forWrite(); }
    void computed(PropMap& out) const override { out = folderProps(*node_); }
    bool isComputed(ULONG tag) const override { return isComputedFolderTag(tag); }
    // Properties of a folder in a read-only file are refused before they change anything.
    bool canWrite() const override { return writable_ && !store_->backend->readOnly(); }
    // Second half of a property write: the writer fills the map from storedForWrite() and then
    // calls this, which saves the folder straight away.
    void changed() override {
        props_.save([&] { folderSaved(*node_); });
    }
    // Nothing is left to do on SaveChanges, because changed() has already saved each write.
    HRESULT commit(ULONG) override { return S_OK; }
    StoreNode* nameStore() const override { return store_.get(); }
    // The shared pointer keeps the node alive after its folder is deleted, so an open object has
    // to ask the flag.
    HRESULT usable() const override { return node_->deleted ? MAPI_E_OBJECT_DELETED : S_OK; }

private:
    // The messages of this folder that the list names; `partial` when an entry names none of them.
    std::vector<std::shared_ptr<MessageRecord>> listed(const ENTRYLIST& list, bool& partial) const {
        std::vector<std::shared_ptr<MessageRecord>> records;
        for (ULONG i = 0; i < list.cValues; ++i) {
            auto parsed = parseEntryId(list.lpbin[i].cb, list.lpbin[i].lpb);
            std::shared_ptr<MessageRecord> record;
            // The number is looked up in this store only, so an id from another store must be
            // refused first or it could match an unrelated message here.
            if (parsed && parsed->kind == EntryKind::message && sameUid(parsed->store, store_->uid))
                record = findMessage(*store_, parsed->number);
            // A message that has since moved elsewhere counts as not found. If its folder is gone,
            // lock() gives null, which also differs from node_.
            if (!record || record->folder.lock() != node_) {
                // Only ever set to true here, so the caller must start it at false.
                partial = true;
                continue;
            }
            // Order and duplicates are kept: for the ids A, unknown, A the result is A, A with
            // partial set.
            records.push_back(std::move(record));
        }
        return records;
    }

    std::shared_ptr<FolderNode> node_;
    // The node refers to its store weakly; this strong reference keeps the store alive as long as
    // the object.
    std::shared_ptr<StoreNode> store_;
    bool writable_;
    bool storeWritable_;
    // Bound to the node's own map and not to a copy, so writes are seen by every object on the
    // node.
    UndoableProps props_{node_->props};
};

} // namespace

IMAPIFolder* newFolderObject(std::shared_ptr<FolderNode> folder, bool writable, bool storeWritable) {
    return new FolderObject(std::move(folder), writable, storeWritable);
}

// The pointer must have been an IMAPIFolder pointer before it became void, since the static_cast
// cannot check that. A folder of another implementation fails the dynamic_cast and gives null, in
// which case writable is left untouched.
std::shared_ptr<FolderNode> folderNodeOf(LPVOID folder, bool* writable) {
    auto* object = dynamic_cast<FolderObject*>(static_cast<IMAPIFolder*>(folder));
    if (!object)
        return nullptr;
    if (writable)
        *writable = object->writable();
    return object->node();
}

} // namespace kqmapi::detail
