// The admin API: the same model operations the COM objects use, on saved state.
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "kqmapi_admin.h"
#include "kqmapi_faults.h"
#include "objects.h"
#include "settings.h"

namespace kqmapi::admin {

using namespace kqmapi::detail;

namespace {

// Gives plain C++ handles on the provider's model, so that stores, folders and messages can be
// built and inspected without COM calls. Folder and Store methods reach their model node through
// node() and pass it to functions of kqmapi::detail; messages are handed out as MessageData
// copies. Finders answer an empty optional for something absent, while folder(), subfolder() and
// deleteMessage() throw. Adding a message or a new named property runs inside a StoreChange, which
// must reach done(). The free functions work on the shared Profile and Settings, which reset()
// replaces.
Folder handle(std::shared_ptr<kqmapi::detail::FolderNode> folder) {
    auto store = folder->store.lock();
    return Folder(std::move(folder), std::move(store));
}
Store handle(std::shared_ptr<kqmapi::detail::StoreNode> store) {
    return Store(std::move(store));
}

// Splits at backslashes and drops empty parts, so leading, trailing and doubled separators don't
// matter: "\A\\B\" gives A and B. An empty path gives no parts.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\') {
            if (!current.empty())
                parts.push_back(std::move(current));
            // A moved-from string has an unspecified value; clearing it makes it a known empty one
            // before the next part is gathered.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

// `computed` tells which tags the caller may not set. The first such tag throws, and as the map is
// still local, nothing has reached the model by then.
PropMap toMap(const Props& props, bool (*computed)(ULONG)) {
    PropMap map;
    for (const Prop& prop : props) {
        if (computed(prop.tag))
            throw std::invalid_argument("kqmapi: a computed property cannot be set");
        putProp(map, prop);
    }
    return map;
}

MessageData dataOf(const MessageRecord& record) {
    MessageData data;
    data.entryId = messageEntryId(record);
    // Moving is right only while allProps answers a map of its own; were it to answer a reference
    // into the row, reading a message would empty it.
    for (auto& [id, prop] : allProps(*record.row))
        data.props.push_back(std::move(prop));
    for (const auto& recipient : recipientsOf(record)) {
        Recipient r;
        for (const auto& [id, prop] : recipient)
            r.push_back(prop);
        data.recipients.push_back(std::move(r));
    }
    return data;
}

// Null unless the id parses, names a message, the store is still alive and the message lies in
// this very folder.
std::shared_ptr<MessageRecord> recordIn(const kqmapi::detail::FolderNode& folder, const Binary& entryId) {
    auto parsed = parseEntryId(static_cast<ULONG>(entryId.size()), entryId.data());
    auto store = folder.store.lock();
    if (!parsed || parsed->kind != EntryKind::message || !store)
        return nullptr;
    auto record = findMessage(*store, parsed->number);
    // The lookup goes through the whole store, so a message of another folder is found too and has
    // to be turned down here.
    return record && record->folder.lock().get() == &folder ? record : nullptr;
}

// Numeric names in PS_MAPI stand for the property id itself and need no mapping: lid 0x3001 with
// type 0x001F gives 0x3001001F. Other names are looked up and, when unknown, given an id.
ULONG tagFor(kqmapi::detail::StoreNode& store, const PropertyName& name, ULONG type) {
    if (IsEqualGUID(name.set, PS_MAPI) && name.kind == MNID_ID)
        return PROP_TAG(type, static_cast<ULONG>(name.lid));
    if (auto known = store.names.find(name))
        return PROP_TAG(type, *known);
    // Opened only for a name the store doesn't know yet, so asking for a known name changes
    // nothing.
    StoreChange change(store);
    auto id = store.names.create(name);
    if (!id)
        throw std::length_error("kqmapi: no named property ids left");
    change.done();
    return PROP_TAG(type, *id);
}

} // namespace

std::string Folder::name() const {
    return textOf(node()->props, PR_DISPLAY_NAME);
}

Binary Folder::entryId() const {
    return folderEntryId(*node());
}

std::string Folder::containerClass() const {
    return textOf(node()->props, PR_CONTAINER_CLASS);
}

Store Folder::store() const {
    return handle(node()->store.lock());
}

// Names must be unique among the children of one parent only; the same name may exist elsewhere in
// the store.
Folder Folder::createFolder(const std::string& name, const std::string& containerClass) {
    auto folder = node();
    if (findChild(*folder, name))
        throw std::invalid_argument("kqmapi: folder exists: " + name);
    return handle(addFolder(*folder->store.lock(), folder, name, containerClass));
}

std::optional<Folder> Folder::findSubfolder(std::string_view name) const {
    if (auto child = findChild(*node(), name))
        return handle(child);
    return std::nullopt;
}

Folder Folder::subfolder(std::string_view name) const {
    if (auto child = findSubfolder(name))
        return *child;
    throw std::out_of_range("kqmapi: no folder " + std::string(name));
}

std::vector<Folder> Folder::subfolders() const {
    std::vector<Folder> out;
    for (const auto& child : node()->children)
        out.push_back(handle(child));
    return out;
}

// Properties and recipients are checked and completed before the change is opened, so a refused
// property throws without having touched the store.
Binary Folder::addMessage(const Props& props, const std::vector<Recipient>& recipients) {
    PropMap map = toMap(props, isComputedMessageTag);
    applyNewMessageDefaults(map);
    std::vector<PropMap> recips;
    for (const Recipient& recipient : recipients) {
        // Recipients have no computed tags to refuse, so the check lets every tag through.
        PropMap r = toMap(recipient, [](ULONG) { return false; });
        applyRecipientDefaults(r);
        recips.push_back(std::move(r));
    }
    // Inside the change, so the order is taken after what other processes added.
    auto store = node()->store.lock();
    StoreChange change(*store);
    auto record = saveMessage(*node(), nullptr, nextOrder(), std::move(map), std::move(recips));
    change.done();
    return messageEntryId(*record);
}

void Folder::deleteMessage(const Binary& entryId) {
    auto record = recordIn(*node(), entryId);
    if (!record)
        throw std::out_of_range("kqmapi: the folder holds no such message");
    // Qualified because the member of the same name hides the model's function inside this class.
    kqmapi::detail::deleteMessage(*record);
}

std::vector<MessageData> Folder::messages() const {
    std::vector<MessageData> out;
    for (const auto& record : kqmapi::detail::messagesOf(*node()))
        out.push_back(dataOf(*record));
    return out;
}

std::size_t Folder::messageCount() const {
    return node()->contents.size();
}

std::optional<MessageData> Folder::message(const Binary& entryId) const {
    if (auto record = recordIn(*node(), entryId))
        return dataOf(*record);
    return std::nullopt;
}

std::optional<Value> Folder::prop(ULONG tag) const {
    PropMap props = folderProps(*node());
    // `prop` points into the local map, so the value is copied out before the map goes.
    if (const Prop* prop = findProp(props, tag))
        return prop->value;
    return std::nullopt;
}

void Folder::setProp(const Prop& prop) {
    if (isComputedFolderTag(prop.tag))
        throw std::invalid_argument("kqmapi: a computed property cannot be set");
    putProp(node()->props, prop);
    // The map is altered in memory first; folderSaved then acts on the folder as it now stands.
    folderSaved(*node());
}

void Folder::deleteProp(ULONG tag) {
    // The map is keyed by property id, so the type in the tag is ignored: 0x3001001E also removes
    // a value held as 0x3001001F. An absent id erases nothing.
    node()->props.erase(PROP_ID(tag));
    folderSaved(*node());
}

std::string Store::displayName() const {
    return textOf(node()->props, PR_DISPLAY_NAME);
}

Binary Store::entryId() const {
    return storeEntryId(*node());
}

Folder Store::root() const {
    return handle(node()->root);
}

Folder Store::ipmSubtree() const {
    return handle(node()->ipmSubtree);
}

Folder Store::wastebasket() const {
    return handle(node()->wastebasket);
}

// Walks down from the IPM subtree one part at a time and stops at the first missing one. An empty
// path answers the subtree itself.
std::optional<Folder> Store::findFolder(std::string_view path) const {
    auto folder = node()->ipmSubtree;
    for (const auto& part : components(path)) {
        folder = findChild(*folder, part);
        if (!folder)
            return std::nullopt;
    }
    return handle(folder);
}

Folder Store::folder(std::string_view path) const {
    if (auto found = findFolder(path))
        return *found;
    throw std::out_of_range("kqmapi: no folder " + std::string(path));
}

// Creates only the last part; its parents must exist, or folder() throws std::out_of_range. For
// "A\B\C" the parent path becomes "A\B\", whose trailing separator components() drops. For "A"
// it's empty, which means the IPM subtree.
Folder Store::createFolder(std::string_view path, const std::string& containerClass) {
    auto parts = components(path);
    if (parts.empty())
        throw std::invalid_argument("kqmapi: empty folder path");
    std::string name = parts.back();
    parts.pop_back();
    std::string parentPath;
    for (const auto& part : parts)
        parentPath += part + "\\";
    return folder(parentPath).createFolder(name, containerClass);
}

std::optional<Folder> Store::folderById(const Binary& entryId) const {
    auto parsed = parseEntryId(static_cast<ULONG>(entryId.size()), entryId.data());
    // The id of a message parses too, so the kind is checked before its number is taken for a
    // folder's.
    if (!parsed || parsed->kind != EntryKind::folder)
        return std::nullopt;
    if (auto folder = kqmapi::detail::findFolder(*node(), static_cast<ULONG>(parsed->number)))
        return handle(folder);
    return std::nullopt;
}

ULONG Store::namedTag(const GUID& propertySet, LONG lid, ULONG type) {
    return tagFor(*node(), {propertySet, MNID_ID, lid, {}}, type);
}

ULONG Store::namedTag(const GUID& propertySet, std::string_view name, ULONG type) {
    return tagFor(*node(), {propertySet, MNID_STRING, 0, std::u16string(name.begin(), name.end())}, type);
}

Store createStore(const std::string& displayName, const StoreOptions& options) {
    return handle(newStore(displayName, options));
}

// Stores are compared by node, so adding one twice keeps a single entry. The first store added
// becomes the default even without makeDefault.
void addToProfile(const Store& store, bool makeDefault) {
    Profile& p = profile();
    const auto& n = store.node();
    if (std::find(p.stores.begin(), p.stores.end(), n) == p.stores.end())
        p.stores.push_back(n);
    if (makeDefault || !p.defaultStore)
        p.defaultStore = n;
}

void removeFromProfile(const Store& store) {
    Profile& p = profile();
    const auto& n = store.node();
    p.stores.erase(std::remove(p.stores.begin(), p.stores.end(), n), p.stores.end());
    // Comes after the erase, so that front() can't be the store just removed. With A, B and C and
    // A as default, removing A makes B the default; removing the last store leaves none.
    if (p.defaultStore == n)
        p.defaultStore = p.stores.empty() ? nullptr : p.stores.front();
}

std::vector<Store> profileStores() {
    std::vector<Store> out;
    for (const auto& store : profile().stores)
        out.push_back(handle(store));
    return out;
}

// Answers the first match in profile order when several stores share a name.
std::optional<Store> findStore(std::string_view displayName) {
    for (const auto& store : profile().stores)
        if (compareText(textOf(store->props, PR_DISPLAY_NAME), displayName) == 0)
            return handle(store);
    return std::nullopt;
}

Store defaultStore() {
    return handle(ensureDefaultStore());
}

void addToSession(LPMAPISESSION session, const Store& store) {
    if (!session || !addStoreToSession(session, store.node()))
        throw std::invalid_argument("kqmapi: not a session of this provider");
}

void setDefaultStoreName(std::string name) {
    settings().defaultStoreName = std::move(name);
}

std::string defaultStoreName() {
    return effectiveDefaultStoreName();
}

void setDefaultStoreFile(std::string file) {
    settings().defaultStoreFile = std::move(file);
}

std::string defaultStoreFile() {
    return effectiveDefaultStoreFile();
}

void setBusyTimeout(unsigned milliseconds) {
    settings().busyTimeoutMs = milliseconds;
}

void setBusyNotice(std::function<void(const std::string& file)> notice) {
    settings().busyNotice = std::move(notice);
}

WriteBatch::WriteBatch(std::size_t maxWrites, std::chrono::milliseconds maxAge)
    : maxWrites_(maxWrites), maxAge_(maxAge), since_(std::chrono::steady_clock::now()) {
    ++detail::writeBatches();
}

WriteBatch::~WriteBatch() {
    // Lowered before the commit, so that commitWriteBatches no longer counts this batch as open.
    --detail::writeBatches();
    try {
        // A destructor that lets an exception out ends the process, so a failed store write is
        // caught here.
        detail::commitWriteBatches();
    } catch (const StoreFileError&) {
        // Told by lastStoreError(); a writer that must know commits before the batch ends.
    }
}

// Counts a write each time it's called, so call it once per write. With maxWrites 3 the third call
// answers true, and later ones do too until commit() resets the count; the age limit can make it
// true sooner. It commits nothing itself.
bool WriteBatch::due() {
    return ++writes_ >= maxWrites_ || std::chrono::steady_clock::now() - since_ >= maxAge_;
}

void WriteBatch::commit() {
    // Count and age restart before the commit, so they start afresh even when the commit throws.
    writes_ = 0;
    since_ = std::chrono::steady_clock::now();
    // A process waiting for the lock polls for it (every millisecond at most): it gets its turn before
    // this one takes the lock again.
    if (detail::commitWriteBatches())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::string lastStoreError() {
    return settings().lastStoreError;
}

void setLargeTextThreshold(std::size_t bytes) {
    settings().largeTextThreshold = bytes;
}

std::size_t largeTextThreshold() {
    return settings().largeTextThreshold;
}

int initializeCount() {
    return profile().initCount;
}

std::size_t openSessions() {
    return profile().openSessions;
}

void reset() {
    Profile& p = profile();
    // Read before the profile is overwritten: the generation must survive the reset and grow by
    // one, 4 becoming 5, so that the new profile differs from the one before it.
    unsigned generation = p.generation + 1;
    p = Profile{};
    p.generation = generation;
    settings() = Settings{};
    faults::reset();
}

} // namespace kqmapi::admin
