// The stores' data: stores with their folder trees and named-property maps, folders with their rows and
// index, saved messages. COM objects and the admin API both change it only through the functions here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rows.h"

namespace kqmapi::detail {

struct StoreNode;
struct FolderNode;

// Where a store's changes go. The memory backend keeps nothing beyond the nodes themselves; a file backend
// writes every change as one transaction and reads the store back when it is opened. The model calls
// begin/commit around a change (StoreChange) and the saved* hooks before it changes the nodes, so a write
// the backend refuses leaves the nodes as they were.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;
    // Fills a new node from what the backend holds; false when it holds no store yet.
    virtual bool load(StoreNode&) { return false; }
    virtual void begin(StoreNode&) {}
    virtual void commit(StoreNode&) {}
    virtual void rollback(StoreNode&) noexcept {}
    virtual void storeSaved(const StoreNode&) {}
    virtual void folderSaved(const FolderNode&) {}
    // A backend whose rows fetch their values (rowFetcher) may take the message's values and recipients:
    // its rows read them from it, and the nodes keep none.
    virtual void messageSaved(const FolderNode&, std::uint64_t, std::uint64_t, PropMap&,
                              std::vector<PropMap>&) {}
    virtual void messageDeleted(std::uint64_t) {}
    virtual bool readOnly() const { return false; } // every change answers MAPI_E_NO_ACCESS
    // What reads a saved message's values (its stored ones and those that follow from its contents) when
    // a row is read, keyed by message id; empty: rows hold their values. Rows then hold none.
    virtual RowFetcher rowFetcher() { return {}; }
    // True when the backend, not the message's record, holds its saved recipients.
    virtual bool keepsRecipients() const { return false; }
    virtual std::vector<PropMap> savedRecipients(std::uint64_t) { return {}; }
    // Called once a change's node updates are applied (or dropped after a rollback).
    virtual void settled(StoreNode&) {}
    // The write lock for a span of changes (a message being written, from its creation or opening until its
    // release): the store first catches up with what other processes committed, and no other process
    // writes until the last hold ends. Throws StoreError (MAPI_E_BUSY) when the lock is not had in time.
    virtual void hold(StoreNode&) {}
    virtual void unhold(StoreNode&) noexcept {}
    // While an admin::WriteBatch lives, the end of the last hold keeps the write transaction and lock for
    // the holds after it (joinWriteBatch); commitBatch commits it, throwing StoreError when the file keeps
    // none of it. closing: the store goes away (its batch is committed).
    virtual void commitBatch(StoreNode&) {}
    virtual void closing(StoreNode&) noexcept {}
    // One state of the store for readers (an open contents table): caught up when the first one opens, kept
    // until the last one closes or this process writes.
    virtual void openSnapshot(StoreNode&) {}
    virtual void closeSnapshot(StoreNode&) noexcept {}
    // Before a contents table reads its rows (RowSource::beforeRead).
    virtual void beforeRead(StoreNode&) {}
};
std::unique_ptr<StoreBackend> makeBackend(const admin::StoreOptions& options);
// The file backend (only where the platform has one; elsewhere it throws StoreError).
std::unique_ptr<StoreBackend> makeFileBackend(const admin::StoreOptions& options);

// A store operation that failed with a MAPI result; the methods answer its code.
using StoreError = admin::StoreFileError;

// One change of a store, durable as a whole: the outermost one begins the backend's transaction and
// done() commits it; one left without done() is rolled back. The nodes change only once the outermost
// change is committed (then() defers each step), so a change that fails leaves them as they were.
class StoreChange {
public:
    explicit StoreChange(StoreNode& store);
    StoreChange(const StoreChange&) = delete;
    StoreChange& operator=(const StoreChange&) = delete;
    ~StoreChange();
    void then(std::function<void()> apply); // runs after the commit, in the order given
    void done();

private:
    StoreNode& store_;
    bool done_ = false;
};

struct PropertyName {
    GUID set;
    ULONG kind; // MNID_ID or MNID_STRING
    LONG lid;
    std::u16string name;
};

// The store's named properties: ids from 0x8000 in the order the names were first mapped.
class NameMap {
public:
    std::optional<ULONG> find(const PropertyName& name) const;
    std::optional<ULONG> create(const PropertyName& name); // nullopt when the id range is exhausted
    const PropertyName* nameOf(ULONG id) const;
    std::vector<ULONG> ids() const;
    std::size_t size() const { return names_.size(); }
    void truncate(std::size_t count); // forgets the names mapped after the first `count`

private:
    static std::string keyOf(const PropertyName& name);
    std::vector<PropertyName> names_;
    std::unordered_map<std::string, ULONG> ids_;
};

struct MessageRecord {
    std::uint64_t id = 0;    // in its entry id; a move gives a new one
    std::uint64_t order = 0; // creation order, the contents tables' order
    std::weak_ptr<FolderNode> folder;
    RowPtr row;        // saved properties with the computed ones
    Binary recipients; // encoded (codec.h), as the row's values are; empty when the backend keeps them

    bool deleted = false;
};

struct FolderNode : std::enable_shared_from_this<FolderNode> {
    ULONG id = 0;
    std::uint64_t order = 0;
    std::weak_ptr<StoreNode> store;
    std::weak_ptr<FolderNode> parent;
    PropMap props;
    std::vector<std::shared_ptr<FolderNode>> children;
    RowSource contents{true};
    std::shared_ptr<const RowShape> messageShape; // the last shape a message row of it took
    RowSource hierarchy{false};
    bool rowDue = false;       // its row in the parent's hierarchy waits to be redone
    bool childRowsDue = false; // a child's row does
    bool deleted = false;
};

struct StoreNode : std::enable_shared_from_this<StoreNode> {
    StoreNode() = default;
    StoreNode(const StoreNode&) = delete;
    StoreNode& operator=(const StoreNode&) = delete;
    ~StoreNode();
    MAPIUID uid{};
    PropMap props; // PR_DISPLAY_NAME and what clients set
    std::shared_ptr<FolderNode> root, ipmSubtree, wastebasket;
    std::unordered_map<ULONG, std::weak_ptr<FolderNode>> folders;
    std::unordered_map<std::uint64_t, std::shared_ptr<MessageRecord>> messages;
    NameMap names;
    ULONG nextFolderId = 1;
    std::uint64_t nextMessageId = 1;
    std::unique_ptr<StoreBackend> backend;
    int changeDepth = 0;                        // StoreChange nesting
    std::vector<std::function<void()>> pending; // node changes waiting for the commit
};

// Entry ids: 4 flag bytes, the store's uid, the object type, the object's number.
enum class EntryKind : ULONG { store = MAPI_STORE, folder = MAPI_FOLDER, message = MAPI_MESSAGE };
struct ParsedEntryId {
    MAPIUID store;
    EntryKind kind;
    std::uint64_t number;
};
Binary makeEntryId(const MAPIUID& store, EntryKind kind, std::uint64_t number);
bool sameUid(const MAPIUID& a, const MAPIUID& b);
Binary uidBytes(const MAPIUID& uid); // a store's record and instance key
std::optional<ParsedEntryId> parseEntryId(ULONG cb, const void* bytes);
Binary storeEntryId(const StoreNode& store);
Binary folderEntryId(const FolderNode& folder);
Binary messageEntryId(const MessageRecord& message);

std::uint64_t nextOrder(); // provider-wide creation order
std::uint64_t orderAtLeast(std::uint64_t order);
std::shared_ptr<StoreNode> newStore(const std::string& displayName, const admin::StoreOptions& options);

std::shared_ptr<FolderNode> addFolder(StoreNode& store, const std::shared_ptr<FolderNode>& parent,
                                      const std::string& name, const std::string& containerClass);
std::shared_ptr<FolderNode> findFolder(const StoreNode& store, ULONG id);
std::shared_ptr<FolderNode> findChild(const FolderNode& parent, std::string_view name);
// The folder's own values with the computed ones (entry ids, counts, object type ...).
PropMap folderProps(const FolderNode& folder);
void folderChanged(FolderNode& folder); // its row in the parent's hierarchy is redone before it is read
void redoChildRows(FolderNode& parent); // what folderChanged left to do, before the hierarchy is read
void folderSaved(FolderNode& folder);   // its own properties changed: written, and its row redone

// Loading a store from its backend: nodes with their saved ids, given in their saved order (a saved order
// the provider has passed already becomes the next one, so orders stay unique and ascending).
std::shared_ptr<FolderNode> loadFolder(StoreNode& store, const std::shared_ptr<FolderNode>& parent, ULONG id,
                                       std::uint64_t order, PropMap props);
void loadMessage(FolderNode& folder, std::uint64_t id, std::uint64_t order, PropMap props,
                 std::vector<PropMap> recipients);
bool isComputedFolderTag(ULONG tag);

// Where a backend that fetches its rows' values (StoreBackend::rowFetcher) holds a saved message.
struct SavedMessage {
    ULONG folder = 0;
    std::uint64_t order = 0;
};
// The message numbered `id` becomes what is saved (nullopt: it is gone), in open tables too; its values
// are the backend's.
void syncMessage(StoreNode& store, std::uint64_t id, std::optional<SavedMessage> saved);
// A folder another process made or changed.
void syncFolder(StoreNode& store, ULONG id, std::optional<ULONG> parent, std::uint64_t order, PropMap props);

// Holds the store's write lock while it lives (StoreBackend::hold); empty for a store without one.
class WriteHold {
public:
    WriteHold() = default;
    explicit WriteHold(std::shared_ptr<StoreNode> store);
    WriteHold(WriteHold&& other) noexcept = default;
    WriteHold& operator=(WriteHold&& other) noexcept;
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;
    ~WriteHold();
    explicit operator bool() const { return store_ != nullptr; }

private:
    std::shared_ptr<StoreNode> store_;
};

// admin::WriteBatch objects alive (a reset of the provider leaves them be).
int& writeBatches();
// The stores whose backends keep a write batch's transaction open, committed by commitWriteBatches (the
// first failure thrown, after every store was tried); false when none had one.
void joinWriteBatch(StoreNode& store);
bool commitWriteBatches();

// Keeps one state of the store for an open table (StoreBackend::openSnapshot).
class ReadSnapshot {
public:
    explicit ReadSnapshot(std::shared_ptr<StoreNode> store);
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot();

private:
    std::shared_ptr<StoreNode> store_;
};

// Saves a message into `folder`: a new one (record null) joins the folder, an existing one is replaced.
std::shared_ptr<MessageRecord> saveMessage(FolderNode& folder, std::shared_ptr<MessageRecord> record,
                                           std::uint64_t order, PropMap props,
                                           std::vector<PropMap> recipients);
void deleteMessage(MessageRecord& message);
// Moves or copies a message to `dest`; named properties are carried over by name between stores.
std::shared_ptr<MessageRecord> transferMessage(MessageRecord& message, FolderNode& dest, bool move);
std::shared_ptr<MessageRecord> findMessage(const StoreNode& store, std::uint64_t id);
// The folder's messages in its contents order (the store owns their records; the contents rows name them).
std::vector<std::shared_ptr<MessageRecord>> messagesOf(const FolderNode& folder);
std::vector<PropMap> recipientsOf(const MessageRecord& message);
// The saved properties without the computed ones (what an opened message starts from).
PropMap storedMessageProps(const MessageRecord& message);
bool isComputedMessageTag(ULONG tag);
PropMap messageComputed(const StoreNode& store, const FolderNode* folder, const MessageRecord* message,
                        const PropMap& props, const std::vector<PropMap>& recipients);
// The computed values that follow from where a message is (entry ids and keys when it has an id, its store
// and parent folder) and from what it holds (size, the display lists of its recipients).
void putMessagePlace(PropMap& out, const MAPIUID& store, const Binary* parent, std::uint64_t id,
                     std::uint64_t order, const WantedTags& wanted = {});
PropMap messageContentComputed(const PropMap& props, const std::vector<PropMap>& recipients);
PropMap recipientRow(const PropMap& recipient); // with PR_INSTANCE_KEY
// A recipient without a type is a MAPI_TO one.
void applyRecipientDefaults(PropMap& recipient);
// The row id after the highest the recipients hold (0 when none holds one).
LONG nextRowId(const std::vector<PropMap>& recipients);
// What CreateMessage gives a new message: class "IPM.Note", flags unsent and read.
void applyNewMessageDefaults(PropMap& props);

FILETIME now();

} // namespace kqmapi::detail
