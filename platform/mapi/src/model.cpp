// Stores, folders and saved messages.
#include "model.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "codec.h"

namespace kqmapi::detail {
namespace {

// Keeps the in-memory tree of a message store in step with the backend behind it. A write opens a
// StoreChange, hands the new state to the backend and queues the matching update of folders,
// records and table rows; the queue runs once the outermost change has committed, so a failed
// commit attaches nothing. Loading and syncing attach nodes directly, without queueing. Folders
// and messages draw their order from one process-wide counter, and entry ids are built from a
// store's uid, a kind and a number.
std::uint64_t& orderCounter() {
    static std::uint64_t counter = 0;
    return counter;
}

// The key is the raw eight bytes of the order in the machine's own byte order, so compare it for
// equality, not for sorting.
Binary orderKey(std::uint64_t order) {
    Binary key(8);
    std::memcpy(key.data(), &order, 8);
    return key;
}

// A store without a backend falls back to one shared default object, so callers can use the result
// without testing for null.
StoreBackend& backendOf(StoreNode& store) {
    static StoreBackend none;
    return store.backend ? *store.backend : none;
}

// Hands back a strong pointer, so the store stays alive while the caller works with it; a folder
// whose store is gone throws.
std::shared_ptr<StoreNode> storeOf(const FolderNode& folder) {
    auto store = folder.store.lock();
    if (!store)
        throw std::logic_error("folder without store");
    return store;
}

// The shape of the folder's message rows: every one derives its place from the message's id and order,
// and fetches its values when the backend keeps them (one shape for the folder's rows).
std::shared_ptr<const RowShape> messageShapeIn(const StoreNode& store, FolderNode& folder, RowFetcher fetch) {
    // The cached shape is reused as long as both fetchers are present or both are absent. In that
    // case the fetcher passed in is dropped and the earlier one stays in use.
    if (folder.messageShape && static_cast<bool>(folder.messageShape->fetch) == static_cast<bool>(fetch))
        return folder.messageShape;
    auto shape = std::make_shared<RowShape>();
    // The uid and the folder's entry id are copied into the closure, so a row can derive its place
    // without reaching back to the store or folder. The uid must therefore be final before the
    // first message row is made.
    shape->derived = [uid = store.uid, parent = folderEntryId(folder)](
                         std::uint64_t id, std::uint64_t order, PropMap& values, const WantedTags& wanted) {
        putMessagePlace(values, uid, &parent, id, order, wanted);
    };
    shape->fetch = std::move(fetch);
    folder.messageShape = shape;
    return shape;
}

// The row holds the saved values with the computed ones that follow from its contents, and derives those
// that follow from its place; with a backend that reads values on demand it holds none of them.
RowPtr messageRow(const StoreNode& store, FolderNode& folder, const MessageRecord& record, PropMap props,
                  const std::vector<PropMap>& recipients, RowFetcher fetch) {
    RowData row;
    row.order = record.order;
    row.key = record.id;
    // Noted before the fetcher is moved into the shape, because a moved-from function can no
    // longer be asked whether it was set.
    const bool fetched = static_cast<bool>(fetch);
    row.shape = messageShapeIn(store, folder, std::move(fetch));
    if (fetched)
        return std::make_shared<const RowData>(std::move(row));
    for (auto& [id, prop] : messageContentComputed(props, recipients)) // the computed value wins
        props.insert_or_assign(id, std::move(prop));
    return makeRow(std::move(row), props);
}

// What an indexed folder's index needs to forget of a message's row before the backend changes it, when
// the row reads its values from the backend (afterwards they are the new ones, or none).
std::optional<PropMap> indexedValues(const FolderNode& folder, const MessageRecord* record) {
    if (!record || !record->row || !record->row->shape || !record->row->shape->fetch ||
        !folder.contents.hasIndex())
        return std::nullopt;
    return rowValues(*record->row);
}

// A saved message's record takes its new values and joins (or stays in) the folder's contents.
void attachMessage(FolderNode& folder, const std::shared_ptr<MessageRecord>& record, PropMap props,
                   std::vector<PropMap> recipients, const PropMap* before = nullptr) {
    auto store = storeOf(folder);
    record->row =
        messageRow(*store, folder, *record, std::move(props), recipients, backendOf(*store).rowFetcher());
    record->recipients.clear();
    // Recipients are encoded into the record just for backends that don't keep them; recipientsOf
    // makes the same choice when it reads them back.
    if (!backendOf(*store).keepsRecipients()) {
        record->recipients = encodePropsList(recipients);
        record->recipients.shrink_to_fit();
    }
    // Must be asked before the put below, which would make every message look known. A message
    // saved again leaves the folder's count unchanged, so the folder's own row need not be redone.
    bool isNew = !folder.contents.find(record->order);
    store->messages[record->id] = record;
    folder.contents.put(record->row, before);
    if (isNew)
        folderChanged(folder);
}

// The tag a named property of `from` has in `to`.
ULONG carryTag(const StoreNode& from, StoreNode& to, ULONG tag) {
    // Ids from 0x8000 up are handed out per store by its NameMap, so one name can be 0x8003 in one
    // store and 0x8000 in another. Lower ids mean the same in both, and within a single store
    // nothing needs translating.
    if (PROP_ID(tag) < 0x8000 || &from == &to)
        return tag;
    const PropertyName* name = from.names.nameOf(PROP_ID(tag));
    if (!name)
        return tag;
    // The name points into the other store's map, which this call leaves alone because the two
    // stores differ here.
    auto id = to.names.create(*name);
    return id ? PROP_TAG(PROP_TYPE(tag), *id) : tag;
}

// Builds a new map instead of changing tags in place, since entries go by property id and a
// carried named property may get a different one.
PropMap carryProps(const StoreNode& from, StoreNode& to, const PropMap& props) {
    PropMap out;
    for (const auto& [id, prop] : props) {
        Prop copy = prop;
        copy.tag = carryTag(from, to, prop.tag);
        putProp(out, std::move(copy));
    }
    return out;
}

// Makes the folder reachable by id and from its parent. The folder's store and parent must be set
// first; a root has no parent and so joins no child list.
void attachFolder(StoreNode& store, const std::shared_ptr<FolderNode>& folder) {
    store.folders[folder->id] = folder;
    // The closure holds the store weakly, so a folder's table doesn't keep its store alive. While
    // a change is open the backend isn't asked, so a read inside a change doesn't call beforeRead.
    folder->contents.setBeforeRead([weak = store.weak_from_this()] {
        if (auto node = weak.lock(); node && node->backend && node->changeDepth == 0)
            node->backend->beforeRead(*node);
    });
    folder->hierarchy.setBeforeRead([weak = folder->weak_from_this()] {
        if (auto node = weak.lock())
            redoChildRows(*node);
    });
    if (auto parent = folder->parent.lock()) {
        parent->children.push_back(folder);
        // Both rows are due: the new folder has none yet, and the parent may have just gained its
        // first subfolder.
        folderChanged(*folder);
        folderChanged(*parent);
    }
}

// Compares property ids and ignores the type half of the tag, so a tag asked for with another type
// still matches.
bool idIn(ULONG tag, std::initializer_list<ULONG> tags) {
    for (ULONG t : tags)
        if (PROP_ID(t) == PROP_ID(tag))
            return true;
    return false;
}

} // namespace

std::unique_ptr<StoreBackend> makeBackend(const admin::StoreOptions& options) {
    if (!options.file.empty())
        return makeFileBackend(options);
    return std::make_unique<StoreBackend>();
}

// Changes nest: the backend's begin is called when the depth is 0, and inner changes just raise
// it. The depth goes up after begin, so if begin throws, the count is untouched and no destructor
// runs to lower it.
StoreChange::StoreChange(StoreNode& store) : store_(store) {
    if (store_.changeDepth == 0)
        backendOf(store_).begin(store_);
    ++store_.changeDepth;
}

// A change left without done(), usually by an exception, lowers the depth. If it was the
// outermost, the queued updates are dropped and the backend rolls back; an inner one leaves that
// to the change around it.
StoreChange::~StoreChange() {
    if (!done_ && --store_.changeDepth == 0) {
        store_.pending.clear();
        backendOf(store_).rollback(store_);
        backendOf(store_).settled(store_);
    }
}

// Queues an in-memory update to run after the outermost commit, in the order queued. Whatever it
// captures by reference must live until then, which may be long after the inner change's own
// done().
void StoreChange::then(std::function<void()> apply) {
    store_.pending.push_back(std::move(apply));
}

void StoreChange::done() {
    // Set before anything can throw, so that the destructor doesn't lower the depth a second time
    // after a failed commit.
    done_ = true;
    // With addFolder called inside makeStandardStore, the depth goes from 2 to 1 here and the call
    // returns; the outer done() takes it to 0 and commits.
    if (--store_.changeDepth > 0)
        return;
    try {
        backendOf(store_).commit(store_);
    } catch (...) {
        store_.pending.clear();
        backendOf(store_).rollback(store_);
        backendOf(store_).settled(store_);
        throw;
    }
    // The list is moved out first, so the store's own queue is empty while the updates run. The
    // depth is already 0 at this point.
    auto pending = std::move(store_.pending);
    store_.pending.clear();
    for (auto& apply : pending)
        apply();
    // Called last, when the in-memory tree already shows what was committed.
    backendOf(store_).settled(store_);
}

WriteHold::WriteHold(std::shared_ptr<StoreNode> store) {
    backendOf(*store).hold(*store);
    store_ = std::move(store);
}

// Lets go of the hold it has before taking over the other's. The moved-from pointer becomes null,
// so the other's destructor releases nothing and hold and unhold stay paired.
WriteHold& WriteHold::operator=(WriteHold&& other) noexcept {
    if (this != &other) {
        if (store_)
            backendOf(*store_).unhold(*store_);
        store_ = std::move(other.store_);
    }
    return *this;
}

WriteHold::~WriteHold() {
    if (store_)
        backendOf(*store_).unhold(*store_);
}

// The body runs before the members are destroyed, so the backend can still read the node. Weak
// pointers to the store no longer lock by now.
StoreNode::~StoreNode() {
    if (backend)
        backend->closing(*this);
}

namespace {
// Held weakly, so waiting for a batch commit doesn't keep a store open; one that has closed
// meanwhile is skipped.
std::vector<std::weak_ptr<StoreNode>>& batchedStores() {
    static std::vector<std::weak_ptr<StoreNode>> stores;
    return stores;
}
} // namespace

// Returns a reference, so callers both read and change the count through it.
int& writeBatches() {
    static int alive = 0;
    return alive;
}

void joinWriteBatch(StoreNode& store) {
    batchedStores().push_back(store.weak_from_this());
}

// Tries the remaining stores even when one fails with a StoreError, then throws the first such
// error at the end. Otherwise returns whether a store that is still open was in the list.
bool commitWriteBatches() {
    std::optional<StoreError> failed;
    bool any = false;
    // The list is emptied before the loop, so a store that joins during a commit goes into the
    // next batch and doesn't disturb this iteration.
    for (const auto& weak : std::exchange(batchedStores(), {}))
        if (const auto store = weak.lock()) {
            any = true;
            try {
                backendOf(*store).commitBatch(*store);
            } catch (const StoreError& error) {
                if (!failed)
                    failed = error;
            }
        }
    if (failed)
        throw *failed;
    return any;
}

// Holds the store strongly, so it can't close before the destructor closes the snapshot.
ReadSnapshot::ReadSnapshot(std::shared_ptr<StoreNode> store) {
    backendOf(*store).openSnapshot(*store);
    store_ = std::move(store);
}

ReadSnapshot::~ReadSnapshot() {
    backendOf(*store_).closeSnapshot(*store_);
}

// Joins the 16 bytes of the set, one byte for the kind, and the number or the text. The kind byte
// matters: a four-byte number and a two-character name both give 21 bytes, and could otherwise
// collide. Text is compared byte for byte, so case counts.
std::string NameMap::keyOf(const PropertyName& name) {
    std::string key(reinterpret_cast<const char*>(&name.set), sizeof(GUID));
    key.push_back(static_cast<char>(name.kind));
    if (name.kind == MNID_ID)
        key.append(reinterpret_cast<const char*>(&name.lid), sizeof(LONG));
    else
        key.append(reinterpret_cast<const char*>(name.name.data()), name.name.size() * sizeof(char16_t));
    return key;
}

std::optional<ULONG> NameMap::find(const PropertyName& name) const {
    auto it = ids_.find(keyOf(name));
    if (it == ids_.end())
        return std::nullopt;
    return it->second;
}

// Returns the id the name already has, or gives it the next one. An id is 0x8000 plus the name's
// position in names_, so names may be removed from the end but not from the middle.
std::optional<ULONG> NameMap::create(const PropertyName& name) {
    if (auto id = find(name))
        return id;
    // Leaves room for 0x7FFE names, the last getting id 0xFFFD; after that new names are refused
    // with an empty result.
    if (names_.size() >= 0xFFFE - 0x8000)
        return std::nullopt;
    ULONG id = 0x8000 + static_cast<ULONG>(names_.size());
    names_.push_back(name);
    ids_.emplace(keyOf(name), id);
    return id;
}

// Drops the newest names until count are left, which keeps the remaining ids valid and without
// gaps. The key is built from the last name, so it must be erased before the name is popped.
void NameMap::truncate(std::size_t count) {
    while (names_.size() > count) {
        ids_.erase(keyOf(names_.back()));
        names_.pop_back();
    }
}

// The pointer leads into names_, so use it before the map is next changed. Ids below the named
// range or not yet given out yield null.
const PropertyName* NameMap::nameOf(ULONG id) const {
    if (id < 0x8000 || id - 0x8000 >= names_.size())
        return nullptr;
    return &names_[id - 0x8000];
}

std::vector<ULONG> NameMap::ids() const {
    std::vector<ULONG> out;
    for (std::size_t i = 0; i < names_.size(); ++i)
        out.push_back(0x8000 + static_cast<ULONG>(i));
    return out;
}

// Lays out 32 bytes: four zero bytes, the uid at 4, the kind at 20 and the number at 24, the last
// two in the machine's byte order. parseEntryId reads the same offsets, so change both together.
Binary makeEntryId(const MAPIUID& store, EntryKind kind, std::uint64_t number) {
    Binary id(4 + sizeof(MAPIUID) + 4 + 8, 0);
    std::memcpy(id.data() + 4, store.ab, sizeof(MAPIUID));
    ULONG k = static_cast<ULONG>(kind);
    std::memcpy(id.data() + 20, &k, 4);
    std::memcpy(id.data() + 24, &number, 8);
    return id;
}

bool sameUid(const MAPIUID& a, const MAPIUID& b) {
    return std::memcmp(a.ab, b.ab, sizeof(MAPIUID)) == 0;
}

Binary uidBytes(const MAPIUID& uid) {
    return Binary(uid.ab, uid.ab + sizeof(MAPIUID));
}

// Checks the form alone: the length, the four leading zeros and a known kind. Whether the uid is
// that of the store at hand, and whether the number names anything, is left to the caller.
std::optional<ParsedEntryId> parseEntryId(ULONG cb, const void* bytes) {
    if (!bytes || cb != 32)
        return std::nullopt;
    const auto* b = static_cast<const BYTE*>(bytes);
    if (b[0] || b[1] || b[2] || b[3])
        return std::nullopt;
    ParsedEntryId parsed{};
    // Copied instead of read through a cast pointer, as the caller's bytes may not be aligned.
    std::memcpy(parsed.store.ab, b + 4, sizeof(MAPIUID));
    ULONG kind;
    std::memcpy(&kind, b + 20, 4);
    if (kind != MAPI_STORE && kind != MAPI_FOLDER && kind != MAPI_MESSAGE)
        return std::nullopt;
    parsed.kind = static_cast<EntryKind>(kind);
    std::memcpy(&parsed.number, b + 24, 8);
    return parsed;
}

Binary storeEntryId(const StoreNode& store) {
    return makeEntryId(store.uid, EntryKind::store, 0);
}

Binary folderEntryId(const FolderNode& folder) {
    return makeEntryId(storeOf(folder)->uid, EntryKind::folder, folder.id);
}

Binary messageEntryId(const MessageRecord& message) {
    auto folder = message.folder.lock();
    return makeEntryId(storeOf(*folder)->uid, EntryKind::message, message.id);
}

std::uint64_t nextOrder() {
    return ++orderCounter();
}

// Gives the saved order if it is still ahead of the counter, otherwise the next free one. With the
// counter at 5, a saved 9 gives 9 and a saved 3 gives 6. Results keep rising, so items loaded in
// sequence keep that sequence.
std::uint64_t orderAtLeast(std::uint64_t order) {
    orderCounter() = std::max(orderCounter() + 1, order);
    return orderCounter();
}

// A new store: its uid, name and standard folders, made as one change.
static void makeStandardStore(StoreNode& store, const std::string& displayName,
                              const admin::StoreOptions& options) {
    static std::mt19937 random(std::random_device{}());
    static ULONG counter = 0;
    StoreChange change(store);
    const char tag[4] = {'K', 'Q', 'S', 'T'};
    // The uid is filled before the first folder is added because entry ids contain it. It is made
    // of four fixed bytes, a serial counted within this process and eight random bytes, so stores
    // made by different processes differ too.
    std::memcpy(store.uid.ab, tag, 4);
    ULONG serial = ++counter;
    std::memcpy(store.uid.ab + 4, &serial, 4);
    for (int i = 8; i < 16; ++i)
        store.uid.ab[i] = static_cast<BYTE>(random());
    putProp(store.props, Prop(PR_DISPLAY_NAME, displayName));
    // The folders made here are not attached until the outermost done(), but the returned pointers
    // can already serve as parents. Attaching follows the order of creation, so a parent is in
    // place before its children.
    store.root = addFolder(store, nullptr, "", "");
    store.ipmSubtree = addFolder(store, store.root, "Top of Information Store", "");
    if (options.standardFolders) {
        static const std::pair<const char*, const char*> kStandard[] = {
            {"Inbox", "IPF.Note"},      {"Calendar", "IPF.Appointment"}, {"Contacts", "IPF.Contact"},
            {"Journal", "IPF.Journal"}, {"Notes", "IPF.StickyNote"},     {"Tasks", "IPF.Task"}};
        for (const auto& [name, cls] : kStandard)
            addFolder(store, store.ipmSubtree, name, cls);
    }
    store.wastebasket = addFolder(store, store.ipmSubtree, "Deleted Items", "IPF.Note");
    store.backend->storeSaved(store);
    change.done();
}

// Opens what the backend can load, and makes a new store if there is nothing; the display name
// matters just in the second case. The node must be owned by a shared pointer before that, since
// folders take weak pointers to it.
std::shared_ptr<StoreNode> newStore(const std::string& displayName, const admin::StoreOptions& options) {
    auto store = std::make_shared<StoreNode>();
    store->backend = makeBackend(options);
    if (store->backend->load(*store))
        return store;
    try {
        makeStandardStore(*store, displayName, options);
    } catch (const StoreError& error) {
        if (error.code != MAPI_E_COLLISION)
            throw;
        return newStore(displayName, options); // another process made the file first: open theirs
    }
    return store;
}

std::shared_ptr<FolderNode> addFolder(StoreNode& store, const std::shared_ptr<FolderNode>& parent,
                                      const std::string& name, const std::string& containerClass) {
    StoreChange change(store);
    PropMap props;
    putProp(props, Prop(PR_DISPLAY_NAME, name));
    if (!containerClass.empty())
        putProp(props, Prop(PR_CONTAINER_CLASS, containerClass));
    // The queued closure below holds the folder strongly, which keeps it alive until it joins its
    // parent's children. Inside an outer change, findFolder and findChild don't find it yet.
    auto folder = std::make_shared<FolderNode>();
    folder->id = store.nextFolderId;
    folder->order = nextOrder();
    // The store owns its folders through the tree; nodes point back weakly.
    folder->store = store.weak_from_this();
    folder->parent = parent;
    folder->props = std::move(props);
    ++store.nextFolderId;
    backendOf(store).folderSaved(*folder);
    change.then([&store, folder] { attachFolder(store, folder); });
    change.done();
    return folder;
}

// Attaches at once, without a StoreChange, and so doesn't write the folder back to the backend.
std::shared_ptr<FolderNode> loadFolder(StoreNode& store, const std::shared_ptr<FolderNode>& parent, ULONG id,
                                       std::uint64_t order, PropMap props) {
    auto folder = std::make_shared<FolderNode>();
    folder->id = id;
    folder->order = orderAtLeast(order);
    folder->store = store.weak_from_this();
    folder->parent = parent;
    folder->props = std::move(props);
    // Keeps new ids above the loaded ones, in whatever sequence they arrive: after loading 7 the
    // next folder gets at least 8.
    store.nextFolderId = std::max(store.nextFolderId, id + 1);
    attachFolder(store, folder);
    return folder;
}

// The map holds folders weakly, so an entry may outlast its folder; expired and deleted ones both
// count as not found.
std::shared_ptr<FolderNode> findFolder(const StoreNode& store, ULONG id) {
    auto it = store.folders.find(id);
    if (it == store.folders.end())
        return nullptr;
    auto folder = it->second.lock();
    return folder && !folder->deleted ? folder : nullptr;
}

std::shared_ptr<FolderNode> findChild(const FolderNode& parent, std::string_view name) {
    for (const auto& child : parent.children) {
        const Prop* display = findProp(child->props, PR_DISPLAY_NAME);
        if (display && compareText(std::get<std::string>(display->value), name) == 0)
            return child;
    }
    return nullptr;
}

// Must list the same properties that folderProps fills in; change the two together.
bool isComputedFolderTag(ULONG tag) {
    return idIn(tag, {PR_ENTRYID, PR_RECORD_KEY, PR_INSTANCE_KEY, PR_OBJECT_TYPE, PR_STORE_ENTRYID,
                      PR_PARENT_ENTRYID, PR_FOLDER_TYPE, PR_CONTENT_COUNT, PR_SUBFOLDERS, PR_DEPTH});
}

// Computed values are put after the saved ones are copied. The root names itself as its parent,
// and having no parent is also what makes its type FOLDER_ROOT.
PropMap folderProps(const FolderNode& folder) {
    PropMap props = folder.props;
    auto store = storeOf(folder);
    Binary id = folderEntryId(folder);
    auto parent = folder.parent.lock();
    putProp(props, Prop(PR_ENTRYID, id));
    putProp(props, Prop(PR_RECORD_KEY, id));
    putProp(props, Prop(PR_INSTANCE_KEY, orderKey(folder.order)));
    putProp(props, Prop(PR_OBJECT_TYPE, static_cast<long long>(MAPI_FOLDER)));
    putProp(props, Prop(PR_STORE_ENTRYID, storeEntryId(*store)));
    putProp(props, Prop(PR_PARENT_ENTRYID, parent ? folderEntryId(*parent) : id));
    putProp(props, Prop(PR_FOLDER_TYPE, parent ? FOLDER_GENERIC : FOLDER_ROOT));
    putProp(props, Prop(PR_CONTENT_COUNT, static_cast<long long>(folder.contents.size())));
    putProp(props, Prop(PR_SUBFOLDERS, !folder.children.empty()));
    putProp(props, Prop(PR_DEPTH, 1));
    return props;
}

// A folder's row is redone when its parent's hierarchy is next read, not at every message saved in it.
void folderChanged(FolderNode& folder) {
    // Two flags are set: one marks the child whose row is stale, the other lets redoChildRows
    // return at once when no child is. A root appears in no hierarchy and is skipped.
    if (auto parent = folder.parent.lock()) {
        folder.rowDue = true;
        parent->childRowsDue = true;
    }
}

// Runs before a read of the parent's hierarchy. A hundred messages saved in one child since the
// last read cost a single new row here.
void redoChildRows(FolderNode& parent) {
    if (!parent.childRowsDue)
        return;
    parent.childRowsDue = false;
    for (const auto& child : parent.children)
        if (child->rowDue) {
            child->rowDue = false;
            parent.hierarchy.put(makeRow(child->order, folderProps(*child)));
        }
}

void folderSaved(FolderNode& folder) {
    auto store = storeOf(folder);
    StoreChange change(*store);
    backendOf(*store).folderSaved(folder);
    // The folder is captured by reference, so the caller must keep it alive until the outermost
    // change is done.
    change.then([&folder] { folderChanged(folder); });
    change.done();
}

// Asked of every value a message is read with: a switch rather than a search.
bool isComputedMessageTag(ULONG tag) {
    // Covers what putMessagePlace and messageContentComputed fill in. A property added to either
    // belongs here as well, or saveMessage would store a caller's value for it.
    switch (PROP_ID(tag)) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_OBJECT_TYPE):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_MESSAGE_SIZE):
    case PROP_ID(PR_HASATTACH):
    case PROP_ID(PR_DISPLAY_TO):
    case PROP_ID(PR_DISPLAY_CC):
    case PROP_ID(PR_DISPLAY_BCC):
        return true;
    default:
        return false;
    }
}

void putMessagePlace(PropMap& out, const MAPIUID& store, const Binary* parent, std::uint64_t id,
                     std::uint64_t order, const WantedTags& wanted) {
    // An id of 0 stands for a message without a record, as messageComputed passes it; such a
    // message gets no entry id, record key or instance key.
    if (id) {
        if (wanted(PR_ENTRYID))
            putProp(out, Prop(PR_ENTRYID, makeEntryId(store, EntryKind::message, id)));
        if (wanted(PR_RECORD_KEY))
            putProp(out, Prop(PR_RECORD_KEY, makeEntryId(store, EntryKind::message, id)));
        if (wanted(PR_INSTANCE_KEY))
            putProp(out, Prop(PR_INSTANCE_KEY, orderKey(order)));
    }
    if (wanted(PR_OBJECT_TYPE))
        putProp(out, Prop(PR_OBJECT_TYPE, static_cast<long long>(MAPI_MESSAGE)));
    if (wanted(PR_STORE_ENTRYID))
        putProp(out, Prop(PR_STORE_ENTRYID, makeEntryId(store, EntryKind::store, 0)));
    if (parent && wanted(PR_PARENT_ENTRYID))
        putProp(out, Prop(PR_PARENT_ENTRYID, *parent));
    if (wanted(PR_HASATTACH))
        putProp(out, Prop(PR_HASATTACH, false));
}

// Derives what follows from the values alone, so it can be worked out before the message has an id
// or a folder. Recipients feed the display lists but don't count towards the size.
PropMap messageContentComputed(const PropMap& props, const std::vector<PropMap>& recipients) {
    PropMap out;
    std::size_t size = 0;
    for (const auto& [id, prop] : props)
        size += valueSize(prop.value) + 8;
    putProp(out, Prop(PR_MESSAGE_SIZE, static_cast<long long>(size)));
    std::string to, cc, bcc;
    for (const auto& recipient : recipients) {
        const Prop* type = findProp(recipient, PR_RECIPIENT_TYPE);
        const Prop* name = findProp(recipient, PR_DISPLAY_NAME);
        if (!type || !name)
            continue;
        LONG kind = std::get<LONG>(type->value);
        std::string& list = kind == MAPI_CC ? cc : (kind == MAPI_BCC ? bcc : to);
        // An unknown type was pointed at the To list above, so it has to be left out before
        // anything is appended.
        if (kind != MAPI_TO && kind != MAPI_CC && kind != MAPI_BCC)
            continue;
        list += (list.empty() ? "" : "; ") + std::get<std::string>(name->value);
    }
    putProp(out, Prop(PR_DISPLAY_TO, to));
    putProp(out, Prop(PR_DISPLAY_CC, cc));
    putProp(out, Prop(PR_DISPLAY_BCC, bcc));
    return out;
}

// Works with or without a folder and a record: no folder means no parent entry id, no record means
// none of the ids that come from one.
PropMap messageComputed(const StoreNode& store, const FolderNode* folder, const MessageRecord* message,
                        const PropMap& props, const std::vector<PropMap>& recipients) {
    PropMap out = messageContentComputed(props, recipients);
    std::optional<Binary> parent;
    if (folder)
        parent = folderEntryId(*folder);
    putMessagePlace(out, store.uid, parent ? &*parent : nullptr, message ? message->id : 0,
                    message ? message->order : 0);
    return out;
}

// The instance key is the row id's four bytes; a recipient without a row id gets no key.
PropMap recipientRow(const PropMap& recipient) {
    PropMap row = recipient;
    if (const Prop* rowId = findProp(recipient, PR_ROWID)) {
        Binary key(4);
        LONG id = std::get<LONG>(rowId->value);
        std::memcpy(key.data(), &id, 4);
        putProp(row, Prop(PR_INSTANCE_KEY, key));
    }
    return row;
}

void applyRecipientDefaults(PropMap& recipient) {
    if (!findProp(recipient, PR_RECIPIENT_TYPE))
        putProp(recipient, Prop(PR_RECIPIENT_TYPE, MAPI_TO));
}

// One above the highest id in use, so gaps aren't refilled: ids 0 and 4 give 5, and an empty list
// gives 0.
LONG nextRowId(const std::vector<PropMap>& recipients) {
    LONG next = 0;
    for (const auto& recipient : recipients)
        if (const Prop* rowId = findProp(recipient, PR_ROWID))
            next = std::max(next, std::get<LONG>(rowId->value) + 1);
    return next;
}

std::shared_ptr<MessageRecord> saveMessage(FolderNode& folder, std::shared_ptr<MessageRecord> record,
                                           std::uint64_t order, PropMap props,
                                           std::vector<PropMap> recipients) {
    auto store = storeOf(folder);
    StoreChange change(*store);
    // Computed values sent by the caller are dropped, so they can't be stored and later pass for
    // saved ones.
    for (auto it = props.begin(); it != props.end();)
        it = isComputedMessageTag(it->second.tag) ? props.erase(it) : std::next(it);
    FILETIME stamp = now();
    if (!findProp(props, PR_CREATION_TIME))
        putProp(props, Prop(PR_CREATION_TIME, stamp));
    putProp(props, Prop(PR_LAST_MODIFICATION_TIME, stamp));
    LONG rowId = nextRowId(recipients);
    for (auto& recipient : recipients)
        if (!findProp(recipient, PR_ROWID))
            putProp(recipient, Prop(PR_ROWID, static_cast<long long>(rowId++)));
    // A new message's id is spent even when the save fails, so no file ever names two messages by it.
    std::uint64_t id = record ? record->id : store->nextMessageId++;
    // Has to come before messageSaved: once the backend has the new values, the old ones the index
    // must forget can't be read any more.
    auto before = indexedValues(folder, record.get());
    // An existing record keeps its id and its order; the order argument counts for new messages
    // alone.
    backendOf(*store).messageSaved(folder, id, record ? record->order : order, props, recipients);
    if (!record) {
        record = std::make_shared<MessageRecord>();
        record->id = id;
        record->order = order;
        record->folder = folder.weak_from_this();
    }
    // The record's row changes in this queued step, so after a failed commit an existing record
    // still shows its old row. The values are moved out when it runs, hence mutable.
    change.then([folder = folder.shared_from_this(), record, props = std::move(props),
                 recipients = std::move(recipients), before = std::move(before)]() mutable {
        attachMessage(*folder, record, std::move(props), std::move(recipients), before ? &*before : nullptr);
    });
    change.done();
    return record;
}

void loadMessage(FolderNode& folder, std::uint64_t id, std::uint64_t order, PropMap props,
                 std::vector<PropMap> recipients) {
    auto store = storeOf(folder);
    auto record = std::make_shared<MessageRecord>();
    record->id = id;
    record->order = orderAtLeast(order);
    record->folder = folder.weak_from_this();
    // Keeps ids for new messages above the loaded ones, so a loaded id isn't given out again.
    store->nextMessageId = std::max(store->nextMessageId, id + 1);
    attachMessage(folder, record, std::move(props), std::move(recipients));
}

// A record leaves its folder and the store; whoever still holds it sees it deleted.
static void detachMessage(StoreNode& store, FolderNode& folder, MessageRecord& record,
                          const PropMap* before = nullptr) {
    folder.contents.erase(record.order, before);
    // The map may own the last strong pointer to the record, so the caller must hold one of its
    // own for the next line to be valid.
    store.messages.erase(record.id);
    record.deleted = true;
    folderChanged(folder);
}

// Brings memory in line with what the backend now holds for one message. An empty saved value
// means it is gone; a different folder means the old record is marked deleted and a new one is
// loaded there.
void syncMessage(StoreNode& store, std::uint64_t id, std::optional<SavedMessage> saved) {
    auto record = findMessage(store, id);
    auto folder = record ? record->folder.lock() : nullptr;
    if (record && folder && (!saved || folder->id != saved->folder)) {
        detachMessage(store, *folder, *record);
        record.reset();
    }
    if (!saved)
        return;
    if (record) {
        // Attaching again replaces the row, and with it the old values. The empty maps suit a
        // backend that fetches rows and keeps recipients itself; with another they would leave the
        // message blank.
        attachMessage(*folder, record, {}, {});
        return;
    }
    // A folder no process made is damage the next logon reports; here the message is left out.
    if (auto into = findFolder(store, saved->folder))
        loadMessage(*into, id, saved->order, {}, {});
}

// A known folder takes the new properties and keeps its parent and order. An unknown one is added
// if its parent is already known, so parents must be synced before their children.
void syncFolder(StoreNode& store, ULONG id, std::optional<ULONG> parent, std::uint64_t order, PropMap props) {
    if (auto folder = findFolder(store, id)) {
        folder->props = std::move(props);
        folderChanged(*folder);
        return;
    }
    std::shared_ptr<FolderNode> parentNode = parent ? findFolder(store, *parent) : nullptr;
    if (parentNode)
        loadFolder(store, parentNode, id, order, std::move(props));
}

void deleteMessage(MessageRecord& message) {
    auto folder = message.folder.lock();
    if (!folder || message.deleted)
        return;
    auto store = storeOf(*folder);
    StoreChange change(*store);
    auto before = indexedValues(*folder, &message);
    backendOf(*store).messageDeleted(message.id);
    // The record stays findable until the change commits. Deleting the same message twice within
    // one outer change queues this twice, and the deleted check turns the second run into a no-op.
    // Holding keep lets detachMessage finish with the record after the map drops it.
    change.then([folder, store, keep = findMessage(*store, message.id), before = std::move(before)] {
        if (keep && !keep->deleted) // the record outlives its removal
            detachMessage(*store, *folder, *keep, before ? &*before : nullptr);
    });
    change.done();
}

std::shared_ptr<MessageRecord> transferMessage(MessageRecord& message, FolderNode& dest, bool move) {
    auto source = message.folder.lock();
    auto from = storeOf(*source);
    auto to = storeOf(dest);
    StoreChange fromChange(*from), toChange(*to);
    // Properties and recipients are read before the delete below, since a backend that reads on
    // demand may no longer have them afterwards.
    PropMap props = carryProps(*from, *to, storedMessageProps(message));
    std::vector<PropMap> recipients;
    for (const auto& recipient : recipientsOf(message))
        recipients.push_back(carryProps(*from, *to, recipient));
    // A moved message keeps its place in creation order; a copy is a new message.
    std::uint64_t order = move ? message.order : nextOrder();
    // The delete is queued before the save. Within one folder both use the same order, so the
    // other way round the removal would take out the new row.
    if (move)
        deleteMessage(message);
    auto copy = saveMessage(dest, nullptr, order, std::move(props), std::move(recipients));
    // With two stores the destination commits first, so if the source then fails the message is in
    // both, not lost. Within one store this just lowers the depth, and the next line commits both
    // halves together.
    toChange.done();
    fromChange.done();
    return copy;
}

std::shared_ptr<MessageRecord> findMessage(const StoreNode& store, std::uint64_t id) {
    auto it = store.messages.find(id);
    return it == store.messages.end() ? nullptr : it->second;
}

// Follows the sequence of the contents rows, whose key is the message id; a row without a record
// is passed over.
std::vector<std::shared_ptr<MessageRecord>> messagesOf(const FolderNode& folder) {
    auto store = storeOf(folder);
    std::vector<std::shared_ptr<MessageRecord>> out;
    for (const RowPtr& row : folder.contents.rows())
        if (auto record = findMessage(*store, row->key))
            out.push_back(std::move(record));
    return out;
}

// A message whose folder is gone has no way to its backend, and gives an empty list.
std::vector<PropMap> recipientsOf(const MessageRecord& message) {
    auto folder = message.folder.lock();
    if (!folder)
        return {};
    StoreBackend& backend = backendOf(*storeOf(*folder));
    if (backend.keepsRecipients())
        return backend.savedRecipients(message.id);
    return decodePropsList(message.recipients.data(), message.recipients.size());
}

PropMap storedMessageProps(const MessageRecord& message) {
    // What the row derives is computed every one; of what it holds only the values of its contents are.
    return heldValues(*message.row, WantedTags([](ULONG tag) { return !isComputedMessageTag(tag); }));
}

// Fills in what is missing and leaves given values alone; without flags, a new message starts as
// unsent and read.
void applyNewMessageDefaults(PropMap& props) {
    if (!findProp(props, PR_MESSAGE_CLASS))
        putProp(props, Prop(PR_MESSAGE_CLASS, "IPM.Note"));
    if (!findProp(props, PR_MESSAGE_FLAGS))
        putProp(props, Prop(PR_MESSAGE_FLAGS, MSGFLAG_UNSENT | MSGFLAG_READ));
}

// The time is in UTC, as Windows file times are.
FILETIME now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

} // namespace kqmapi::detail
