// Administration of the MAPI provider for the host, tests and tools (never the module): stores, folders
// and messages made and inspected directly, the default profile, settings, and a reset between tests.
// Everything here works on saved state, as another client of the store would see it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kqmapi.h"

namespace kqmapi::detail {
struct FolderNode;
struct StoreNode;
} // namespace kqmapi::detail

namespace kqmapi::admin {

using Binary = std::vector<BYTE>;
using Strings = std::vector<std::string>;
using Longs = std::vector<LONG>;
using Times = std::vector<FILETIME>;
using Binaries = std::vector<Binary>;

// A stored value. The property type of the tag decides the alternative: PT_I2/PT_LONG LONG, PT_BOOLEAN bool,
// PT_DOUBLE double, PT_I8 LONGLONG, PT_SYSTIME FILETIME, PT_STRING8 std::string, PT_UNICODE std::u16string,
// PT_BINARY Binary, PT_CLSID GUID, PT_MV_STRING8 Strings, PT_MV_LONG Longs, PT_MV_SYSTIME Times,
// PT_MV_BINARY Binaries.
using Value = std::variant<LONG, bool, double, LONGLONG, FILETIME, std::string, std::u16string, Binary, GUID,
                           Strings, Longs, Times, Binaries>;

// One property. The constructors convert to the alternative that the tag's type asks for and throw
// std::invalid_argument when the value cannot be of that type.
struct Prop {
    ULONG tag = PR_NULL;
    Value value;

    Prop(ULONG tag, long long number);
    Prop(ULONG tag, int number) : Prop(tag, static_cast<long long>(number)) {}
    Prop(ULONG tag, long number) : Prop(tag, static_cast<long long>(number)) {}
    Prop(ULONG tag, unsigned int number) : Prop(tag, static_cast<long long>(number)) {}
    Prop(ULONG tag, unsigned long number) : Prop(tag, static_cast<long long>(number)) {}
    Prop(ULONG tag, bool flag);
    Prop(ULONG tag, double number);
    Prop(ULONG tag, const char* text);
    Prop(ULONG tag, std::string text);
    Prop(ULONG tag, std::u16string text);
    Prop(ULONG tag, const FILETIME& time);
    Prop(ULONG tag, const GUID& guid);
    Prop(ULONG tag, Binary bytes);
    Prop(ULONG tag, Strings texts);
    Prop(ULONG tag, Longs numbers);
    Prop(ULONG tag, Times times);
    Prop(ULONG tag, Binaries values);
    Prop(ULONG tag, Value value); // no conversion; the alternative must fit the tag
};
using Props = std::vector<Prop>;
using Recipient = Props; // PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID ...

// A MAPI_TO recipient (or `type`) with the three texts; an empty text is left out of the recipient.
Recipient recipient(std::string displayName, std::string emailAddress = {}, std::string addressType = "SMTP",
                    LONG type = MAPI_TO);

// A UTC instant as FILETIME; fileTicks gives its 100 ns ticks since 1601.
FILETIME fileTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
std::uint64_t fileTicks(const FILETIME& time);

// A saved message as a folder holds it.
struct MessageData {
    Binary entryId;
    Props props;                       // ascending by tag
    std::vector<Recipient> recipients; // in recipient-table order

    const Value* find(ULONG tag) const; // null when missing
    bool has(ULONG tag) const { return find(tag) != nullptr; }
    std::string text(ULONG tag) const; // std::out_of_range when missing or not PT_STRING8
    LONG number(ULONG tag) const;      // std::out_of_range when missing or not PT_LONG
};

class Store;

// A store file that failed: not a store, damaged, newer, busy, read-only ... `code` is the MAPI result the
// provider answers for it, and what() names the file and the reason.
class StoreFileError : public std::runtime_error {
public:
    StoreFileError(HRESULT code, const std::string& what) : std::runtime_error(what), code(code) {}
    HRESULT code;
};

// A folder of a store. Handles stay valid (and keep the folder's data alive) after reset().
class Folder {
public:
    std::string name() const;
    Binary entryId() const;
    std::string containerClass() const; // empty when the folder has none
    Store store() const;

    Folder createFolder(const std::string& name, const std::string& containerClass = "IPF.Note");
    std::optional<Folder> findSubfolder(std::string_view name) const; // first of that name, in creation order
    Folder subfolder(std::string_view name) const;                    // std::out_of_range when missing
    std::vector<Folder> subfolders() const;

    // Adds a saved message, as a client's CreateMessage, SetProps, ModifyRecipients and SaveChanges would;
    // answers its entry id.
    Binary addMessage(const Props& props, const std::vector<Recipient>& recipients = {});
    void deleteMessage(const Binary& entryId); // std::out_of_range when the folder does not hold it
    std::vector<MessageData> messages() const; // in contents-table order (the order in which they were saved)
    std::size_t messageCount() const;
    std::optional<MessageData> message(const Binary& entryId) const;

    std::optional<Value> prop(ULONG tag) const; // a folder property as GetProps would answer it
    void setProp(const Prop& prop);
    void deleteProp(ULONG tag);

    Folder(std::shared_ptr<kqmapi::detail::FolderNode> node, std::shared_ptr<kqmapi::detail::StoreNode> store)
        : node_(std::move(node)), store_(std::move(store)) {}
    const std::shared_ptr<kqmapi::detail::FolderNode>& node() const { return node_; }
    bool operator==(const Folder& other) const { return node_ == other.node_; }

private:
    std::shared_ptr<kqmapi::detail::FolderNode> node_;
    std::shared_ptr<kqmapi::detail::StoreNode> store_; // a folder's store lives as long as its handles
};

// Where a store keeps its data. An empty `file` keeps it in memory; otherwise the store lives in that SQLite
// file (Linux): opened when it exists, else created. A file that is not a store throws
// kqmapi::admin::StoreFileError naming the file and the reason.
struct StoreOptions {
    std::string file;
    bool standardFolders = true; // Inbox, Calendar, Contacts, Journal, Notes, Tasks, Deleted Items
    bool readOnly = false;       // open the file for reading only (writes answer MAPI_E_NO_ACCESS)
};

class Store {
public:
    std::string displayName() const;
    Binary entryId() const;
    Folder root() const;        // the store's root folder, above the IPM subtree
    Folder ipmSubtree() const;  // "Top of Information Store"
    Folder wastebasket() const; // "Deleted Items"

    // A folder by its backslash path of display names below the IPM subtree ("" is the subtree itself);
    // runs of backslashes count as one. folder() throws std::out_of_range when a component is missing.
    std::optional<Folder> findFolder(std::string_view path) const;
    Folder folder(std::string_view path) const;
    // Creates the last component of `path` (its parents must exist) with the container class.
    Folder createFolder(std::string_view path, const std::string& containerClass = "IPF.Note");
    std::optional<Folder> folderById(const Binary& entryId) const;

    // The store's tag for a named property, mapping the name if it is new (as GetIDsFromNames with
    // MAPI_CREATE); `type` goes into the tag.
    ULONG namedTag(const GUID& propertySet, LONG lid, ULONG type);
    ULONG namedTag(const GUID& propertySet, std::string_view name, ULONG type);

    explicit Store(std::shared_ptr<kqmapi::detail::StoreNode> node) : node_(std::move(node)) {}
    const std::shared_ptr<kqmapi::detail::StoreNode>& node() const { return node_; }
    bool operator==(const Store& other) const { return node_ == other.node_; }

private:
    std::shared_ptr<kqmapi::detail::StoreNode> node_;
};

// A new store with the standard folders (unless options say otherwise); in no profile or session yet.
Store createStore(const std::string& displayName, const StoreOptions& options = {});

// What a store file holds: its schema version and what SQLite's integrity check found (nothing when the
// file is whole). Throws StoreFileError when the file is not a store or does not open.
struct StoreFileCheck {
    int schemaVersion = 0;
    std::vector<std::string> problems;
};
StoreFileCheck checkStoreFile(const std::string& file);

// The default profile: the stores that every later MAPILogonEx lists. makeDefault marks the store as the
// profile's default store (PR_DEFAULT_STORE); the first store added is the default until then.
void addToProfile(const Store& store, bool makeDefault = false);
void removeFromProfile(const Store& store);
std::vector<Store> profileStores();
std::optional<Store> findStore(std::string_view displayName); // among the profile's stores
// The profile's default store; when the profile has none, the store named defaultStoreName() is created
// with the standard folders and added, as the first logon would.
Store defaultStore();
// Lists the store in an open session's stores table at once (the session must be one of this provider's).
void addToSession(LPMAPISESSION session, const Store& store);

// Settings. The default store's name: setDefaultStoreName, else environment KQMAPI_PROFILE, else "Mailbox".
// The default store's file: setDefaultStoreFile ("" keeps it in memory), else environment KQMAPI_STORE
// (":memory:" keeps it in memory), else ${XDG_DATA_HOME:-$HOME/.local/share}/kqjrnl/Mailbox.kqstore.
void setDefaultStoreFile(std::string file);
std::string defaultStoreFile(); // empty when the default store lives in memory
// How long a write waits for another process's write to the same file before it answers MAPI_E_BUSY.
void setBusyTimeout(unsigned milliseconds);
// Told once each time a call of this process starts waiting for another process that holds a store file
// (its file name as the user gave it), so a front end can say why it waits. Empty: nobody is told.
void setBusyNotice(std::function<void(const std::string& file)> notice);
// While one lives, this process's writes to store files share their transactions: the release of the last
// message being written keeps the file's write lock and transaction for the next, and commit() makes all of
// it durable at once. Meanwhile other processes wait for the lock and see none of it, so a front end that
// writes many messages commits whenever due() says the batch is old or large enough, and before it stops
// or waits for anything else. The end of the batch commits what is left (a failure is then told only by
// lastStoreError()); a file whose commit fails keeps none of the batch's changes.
class WriteBatch {
public:
    explicit WriteBatch(std::size_t maxWrites = 1000,
                        std::chrono::milliseconds maxAge = std::chrono::milliseconds(200));
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch();
    // One more write done: true once maxWrites were done or maxAge passed since the last commit.
    bool due();
    // Throws StoreFileError, naming the file, when a file kept none of what was pending.
    void commit();

private:
    std::size_t maxWrites_;
    std::chrono::milliseconds maxAge_;
    std::size_t writes_ = 0;
    std::chrono::steady_clock::time_point since_;
};

// What the last failure of a store file was (the file and the reason: not a store, busy, read-only ...);
// empty when none failed since reset().
std::string lastStoreError();
void setDefaultStoreName(std::string name);
std::string defaultStoreName();
// GetProps answers a text or binary value longer than this many bytes as PT_ERROR/MAPI_E_NOT_ENOUGH_MEMORY
// (OpenProperty still reads it). Default 8192.
void setLargeTextThreshold(std::size_t bytes);
std::size_t largeTextThreshold();

// MAPIInitialize calls not yet matched by MAPIUninitialize, and sessions logged on and not logged off.
int initializeCount();
std::size_t openSessions();

// Back to the start: no stores, an empty profile, settings and faults at their defaults, the call log and
// counters cleared, MAPI uninitialised. Objects still held by a client keep working on their own data.
void reset();

} // namespace kqmapi::admin
