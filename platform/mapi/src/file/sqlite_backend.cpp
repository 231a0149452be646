// The file backend: a store in one SQLite file. Opening reads the store into its nodes; every change is one
// transaction, begun with the write lock (so a writer waits for another, up to the busy timeout) and
// committed before the change is acknowledged, or a savepoint of the transaction a write hold keeps (a
// message being written) until the hold ends. Each write first catches up with what other processes
// committed since this one last looked, by the change number every row carries. WAL lets readers go on
// while one process writes; an open table reads one snapshot.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "calls.h"
#include "codec.h"
#include "files.h"
#include "settings.h"
#include "sqlite.h"

namespace kqmapi::detail {
namespace {

using file::Database;
using file::Statement;

constexpr int kApplicationId = 0x4B515354; // "KQST"
constexpr int kSchemaVersion = 2;

// Version 2: every folder and message row carries the number of the change that last wrote it (the store's
// "change" key counts them) and deleted messages leave their id with theirs, so a process catches up with
// the others by reading only what changed.
const char* const kSchema = R"(
CREATE TABLE store(key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE folders(id INTEGER PRIMARY KEY, parent INTEGER, ord INTEGER NOT NULL, props BLOB NOT NULL,
                     seq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages(id INTEGER PRIMARY KEY, folder INTEGER NOT NULL, ord INTEGER NOT NULL,
                      props BLOB NOT NULL, recipients BLOB NOT NULL, seq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL, lid INTEGER NOT NULL,
                   name BLOB NOT NULL);
)";

// What version 2 adds to a version-1 file (the tables above without the seq columns, and an index of
// messages by folder that no query used and every save paid for).
const char* const kChangeTracking = R"(
CREATE INDEX folders_by_change ON folders(seq);
CREATE INDEX messages_by_change ON messages(seq);
CREATE TABLE deleted(id INTEGER PRIMARY KEY, seq INTEGER NOT NULL);
CREATE INDEX deleted_by_change ON deleted(seq);
)";

const char* const kMigrateFrom1 = R"(
DROP INDEX IF EXISTS messages_in_folder;
ALTER TABLE folders ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
)";

Binary bytesOf(const void* data, std::size_t size) {
    const auto* b = static_cast<const BYTE*>(data);
    return Binary(b, b + size);
}

template <class T> Binary rawBytes(const T& value) {
    return bytesOf(&value, sizeof(T));
}

// Every saved recipient has its row id; the recipient table orders and names rows by it.
std::vector<PropMap> checkedRecipients(const BYTE* bytes, std::size_t size) {
    std::vector<PropMap> recipients = decodePropsList(bytes, size);
    for (const PropMap& recipient : recipients)
        if (!findProp(recipient, PR_ROWID))
            throw StoreError(MAPI_E_CORRUPT_STORE, "damaged recipient list");
    return recipients;
}

// A URI that reads the file as it is, without locks or a shared-memory file.
std::string immutableUri(const std::string& path) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri.push_back(c);
        }
    }
    return uri + "?immutable=1";
}

class SqliteBackend final : public StoreBackend {
public:
    explicit SqliteBackend(const admin::StoreOptions& options) : path_(options.file) {
        const file::FileStatus info = file::fileStatus(path_);
        fresh_ = !info.exists;
        if (fresh_ && options.readOnly)
            throw StoreError(MAPI_E_NOT_FOUND, path_ + ": no such store file");
        if (!fresh_ && !info.regular) // a folder, a pipe or a device: SQLite would answer I/O errors
            throw StoreError(MAPI_E_CORRUPT_STORE, path_ + ": not a store: not a regular file");
        if (!fresh_ && info.size == 0 && options.readOnly)
            throw StoreError(MAPI_E_CORRUPT_STORE, path_ + ": not a store: the file is empty");
        if (fresh_) {
            // A new store is made in a file of its own and linked into place when complete, so the name
            // never shows a store half made, and of two processes creating it at once one wins.
            building_ = path_ + ".new-" + std::to_string(file::processId());
            file::removeFile(building_);
            db_ = std::make_unique<Database>(building_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, path_);
            watchBusy();
            creating_ = true;
        } else if (info.size == 0) {
            // An empty file (made by `touch`, or by a program reserving the name) becomes the store in
            // place, under the write lock, so of two processes one makes it and the other opens it.
            db_ = std::make_unique<Database>(path_, SQLITE_OPEN_READWRITE);
            readOnly_ = db_->readOnly();
            if (readOnly_)
                notAStore(MAPI_E_CORRUPT_STORE, "not a store: the file is empty");
            watchBusy();
            fresh_ = creating_ = true;
        } else {
            db_ = std::make_unique<Database>(path_,
                                             options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
            readOnly_ = db_->readOnly();
            try {
                validate();
            } catch (const StoreError& error) {
                // A WAL file in a folder this process may not write has no shared-memory file to read
                // through; then it is read as it is, without locks.
                if (!readOnly_ || error.code != MAPI_E_NO_ACCESS)
                    throw;
                db_ = std::make_unique<Database>(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                                 path_);
                validate();
            }
            if (!readOnly_ && schemaVersion_ < kSchemaVersion)
                migrate();
            prepareConnection();
        }
    }

    ~SqliteBackend() override {
        alive_.reset();
        changes_.reset();
        statements_.reset();
        if (!building_.empty()) {
            db_.reset();
            file::removeFile(building_);
        }
    }

    bool load(StoreNode& store) override {
        if (fresh_)
            return false;
        db_->run("BEGIN"); // one snapshot of the file, whatever other processes commit meanwhile
        try {
            loadAll(store);
            // A store that never writes reads that snapshot for as long as it is open: what is read of it
            // later (recipients, large values) belongs to the same state.
            if (readOnly_)
                txn_ = Txn::read;
            else
                db_->run("COMMIT");
        } catch (...) {
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        persistedNames_ = store.names.size();
        return true;
    }

    void begin(StoreNode& store) override {
        namesAtBegin_ = store.names.size();
        if (readOnly_)
            return;
        if (holding()) {
            db_->run("SAVEPOINT change");
            return;
        }
        beginWrite(store);
    }

    void commit(StoreNode& store) override {
        if (readOnly_) // names mapped on a read-only file live in this process only
            return;
        saveNames(store);
        if (HRESULT fault = storeCommitFault(); fault != S_OK)
            throw StoreError(fault, path_ + ": the change could not be written (injected fault)");
        if (holding()) {
            db_->run("RELEASE change");
            holdWrote_ = true;
            return; // durable when the hold ends, which writes the counters once for all its changes
        }
        commitWrite(store, true);
        if (creating_)
            finishCreating();
    }

    void rollback(StoreNode& store) noexcept override {
        forgetAll();
        if (holding()) {
            store.names.truncate(std::max(namesAtBegin_, namesAtHold_));
            sqlite3_exec(db_->handle(), "ROLLBACK TO change; RELEASE change", nullptr, nullptr, nullptr);
            return;
        }
        store.names.truncate(std::max(namesAtBegin_, persistedNames_));
        if (txn_ == Txn::write)
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        txn_ = Txn::none;
    }

    void settled(StoreNode& store) override {
        if (!holding())
            resumeSnapshot(store);
    }

    void hold(StoreNode& store) override {
        if (readOnly_ || holds_++ > 0 || batched_)
            return;
        try {
            beginWrite(store);
        } catch (...) {
            --holds_;
            resumeSnapshot(store);
            throw;
        }
        namesAtHold_ = store.names.size();
        touched_.clear();
    }

    // The end of the last hold commits what its changes wrote, unless a write batch keeps the transaction
    // for the holds after it (commitBatch ends it).
    void unhold(StoreNode& store) noexcept override {
        if (readOnly_ || --holds_ > 0 || txn_ != Txn::write || batched_)
            return;
        if (writeBatches() > 0) {
            batched_ = true;
            joinWriteBatch(store);
            return;
        }
        endHold(store);
    }

    void commitBatch(StoreNode& store) override {
        if (!batched_)
            return;
        if (holds_ > 0) { // a message being written: the batch goes on past its release
            joinWriteBatch(store);
            return;
        }
        batched_ = false;
        if (const std::optional<StoreError> failed = endHold(store))
            throw *failed;
    }

    void closing(StoreNode& store) noexcept override {
        if (batched_) {
            batched_ = false;
            if (holds_ == 0)
                endHold(store); // a failure is the store's last error
        }
    }

    void openSnapshot(StoreNode& store) override {
        if (readOnly_)
            return;
        if (snapshots_ == 0 && txn_ == Txn::none)
            beginRead(store);
        ++snapshots_;
    }

    void closeSnapshot(StoreNode&) noexcept override {
        if (readOnly_ || --snapshots_ > 0)
            return;
        snapshotDue_ = false;
        if (txn_ != Txn::read)
            return;
        sqlite3_exec(db_->handle(), "COMMIT", nullptr, nullptr, nullptr);
        txn_ = Txn::none;
        forgetAll();
    }

    void storeSaved(const StoreNode& store) override {
        writable();
        setKey("uid", rawBytes(store.uid));
        setKey("props", encodeProps(store.props));
        setKey("folders", [&] {
            Binary ids;
            for (const auto& folder : {store.root, store.ipmSubtree, store.wastebasket}) {
                Binary id = rawBytes(folder->id);
                ids.insert(ids.end(), id.begin(), id.end());
            }
            return ids;
        }());
    }

    void folderSaved(const FolderNode& folder) override {
        writable();
        auto& s = changes().saveFolder;
        s.bind(1, static_cast<std::int64_t>(folder.id));
        if (auto parent = folder.parent.lock())
            s.bind(2, static_cast<std::int64_t>(parent->id));
        else
            s.bindNull(2);
        s.bind(3, static_cast<std::int64_t>(folder.order))
            .bind(4, encodeProps(folder.props))
            .bind(5, change_)
            .run();
    }

    void messageSaved(const FolderNode& folder, std::uint64_t id, std::uint64_t order, PropMap& props,
                      std::vector<PropMap>& recipients) override {
        writable();
        changes()
            .saveMessage.bind(1, static_cast<std::int64_t>(id))
            .bind(2, static_cast<std::int64_t>(folder.id))
            .bind(3, static_cast<std::int64_t>(order))
            .bind(4, encodeProps(props))
            .bind(5, encodePropsList(recipients))
            .bind(6, change_)
            .run();
        remember(id, std::move(props), std::move(recipients)); // what the row and an index read next
        if (holding())
            touched_.push_back(id);
    }

    void messageDeleted(std::uint64_t id) override {
        writable();
        changes().deleteMessage.bind(1, static_cast<std::int64_t>(id)).run();
        changes().recordDeletion.bind(1, static_cast<std::int64_t>(id)).bind(2, change_).run();
        forget(id);
        if (holding())
            touched_.push_back(id);
    }

    bool readOnly() const override { return readOnly_; }

    // Rows hold no values: each is read from the file when it is asked for, in the state the connection
    // reads (one snapshot for a reader, this process's own changes for a writer). A row may outlive the
    // store (a table a client still holds): then its values are gone.
    RowFetcher rowFetcher() override {
        return [this, alive = std::weak_ptr<bool>(alive_)](std::uint64_t id) -> const PropMap* {
            if (alive.expired())
                return nullptr;
            const Fetched* fetched = fetch(id);
            return fetched ? &fetched->values : nullptr;
        };
    }

    // Recipients stay in the file as well: they are read when a message is opened, listed or moved.
    bool keepsRecipients() const override { return true; }
    std::vector<PropMap> savedRecipients(std::uint64_t id) override {
        const Fetched* fetched = fetch(id);
        return fetched ? fetched->recipients : std::vector<PropMap>{};
    }

private:
    enum class Txn { none, read, write };

    // The write lock, and the nodes brought up to what the file holds under it.
    void beginWrite(StoreNode& store) {
        if (txn_ == Txn::read) {
            db_->run("COMMIT");
            txn_ = Txn::none;
        }
        db_->run("BEGIN IMMEDIATE");
        txn_ = Txn::write;
        forgetAll();
        try {
            if (creating_ && !schemaMade_)
                makeSchema();
            else
                catchUp(store);
        } catch (...) {
            abandonTransaction();
            throw;
        }
        change_ = seen_ + 1;
        holdWrote_ = false;
    }

    // Commits the write transaction of the holds now over. Should that fail, the file keeps none of it, and
    // neither do the nodes: the messages it touched are read back as the file has them.
    std::optional<StoreError> endHold(StoreNode& store) noexcept {
        std::optional<StoreError> failed;
        try {
            if (HRESULT fault = storeCommitFault(); fault != S_OK)
                throw StoreError(fault, path_ + ": the change could not be written (injected fault)");
            commitWrite(store, holdWrote_);
        } catch (const StoreError& error) {
            failed = error;
        } catch (const std::exception& error) {
            failed.emplace(MAPI_E_CALL_FAILED, error.what());
        }
        if (failed) {
            settings().lastStoreError = failed->what();
            abandonTransaction();
            forgetAll();
            store.names.truncate(namesAtHold_);
            persistedNames_ = namesAtHold_;
            try {
                for (std::uint64_t id : touched_)
                    syncMessage(store, id, savedMessage(id));
            } catch (...) {
                // The nodes stay as they are; the next logon reads the file.
            }
        }
        touched_.clear();
        resumeSnapshot(store);
        return failed;
    }

    // Commits the write transaction; one that wrote nothing leaves the file's change number the one seen.
    void commitWrite(const StoreNode& store, bool wrote) {
        if (wrote)
            saveCounters(store);
        db_->run("COMMIT");
        txn_ = Txn::none;
        if (wrote)
            seen_ = change_;
        persistedNames_ = store.names.size();
    }

    // The id counters and the change number, written once a transaction.
    void saveCounters(const StoreNode& store) {
        setKey("next_folder", rawBytes(store.nextFolderId));
        setKey("next_message", rawBytes(store.nextMessageId));
        setKey("change", rawBytes(change_));
    }

    bool holding() const { return holds_ > 0 || batched_; }

    void abandonTransaction() noexcept {
        sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        txn_ = Txn::none;
    }

    void beginRead(StoreNode& store) {
        db_->run("BEGIN");
        txn_ = Txn::read;
        forgetAll();
        try {
            catchUp(store); // its first read fixes the snapshot
        } catch (...) {
            abandonTransaction();
            throw;
        }
    }

    // Open tables go on reading one snapshot once this process's write is over, from their next read: a
    // writer that goes on writing (an import with its table open) starts none in between.
    void resumeSnapshot(StoreNode&) noexcept { snapshotDue_ = snapshots_ > 0; }

    void beforeRead(StoreNode& store) override {
        if (!snapshotDue_ || txn_ != Txn::none || holding())
            return;
        snapshotDue_ = false;
        try {
            beginRead(store);
        } catch (...) {
            // The tables read the file as it is until the next change.
        }
    }

    // SQLite's own wait would not tell anyone; this one tells the front end once per wait, then polls
    // often, so two writers taking turns record by record both get their turns.
    void watchBusy() { sqlite3_busy_handler(db_->handle(), &SqliteBackend::onBusy, this); }

    static int onBusy(void* self, int count) {
        auto& backend = *static_cast<SqliteBackend*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) {
            backend.waitingSince_ = now;
            if (settings().busyNotice) {
                try {
                    settings().busyNotice(backend.path_);
                } catch (...) {
                    // A notice that fails changes nothing of the wait.
                }
            }
        }
        const auto waited = now - backend.waitingSince_;
        if (waited >= std::chrono::milliseconds(settings().busyTimeoutMs))
            return 0;
        std::this_thread::sleep_for(waited < std::chrono::seconds(1) ? std::chrono::microseconds(200)
                                                                     : std::chrono::milliseconds(1));
        return 1;
    }

    void makeSchema() {
        // An empty file another process made into a store while this one waited is theirs to keep.
        if (building_.empty() && pragma("schema_version") != 0)
            throw StoreError(MAPI_E_COLLISION,
                             path_ + ": another process created the store at the same time");
        db_->exec(kSchema);
        db_->exec(kChangeTracking);
        db_->exec(("PRAGMA application_id = " + std::to_string(kApplicationId) + ";" +
                   "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";")
                      .c_str());
        schemaMade_ = true;
        schemaVersion_ = kSchemaVersion;
    }

    void finishCreating() {
        creating_ = false;
        loaded_ = true; // the nodes are the store just made
        if (!building_.empty())
            publish();
        else
            prepareConnection();
    }

    // A version-1 file gets the change numbers in place, its data kept; the first process to open it for
    // writing does it, under the write lock.
    void migrate() {
        db_->run("BEGIN IMMEDIATE");
        try {
            if (pragma("user_version") == 1) {
                db_->exec(kMigrateFrom1);
                db_->exec(kChangeTracking);
                db_->exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
            }
            db_->run("COMMIT");
        } catch (...) {
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        schemaVersion_ = kSchemaVersion;
    }

    // A message's values as its row offers them, and its recipients, as the file holds them.
    struct Fetched {
        std::uint64_t id = 0;
        PropMap values;
        std::vector<PropMap> recipients;
    };

    // The values that follow from what the message holds join its row's; the computed value wins.
    static void withComputed(Fetched& row) {
        for (auto& [tagId, prop] : messageContentComputed(row.values, row.recipients))
            row.values.insert_or_assign(tagId, std::move(prop));
    }

    // Reading a message's row, then opening it, reads it once: the last few fetched are kept, until the
    // message changes or the connection's state does.
    const Fetched* fetch(std::uint64_t id) {
        std::optional<Fetched>& slot = fetched_[id % fetched_.size()];
        if (slot && slot->id == id)
            return &*slot;
        slot.reset();
        auto& s = statements().messageValues;
        s.bind(1, static_cast<std::int64_t>(id));
        if (!s.step())
            return nullptr;
        try {
            Fetched row;
            row.id = id;
            std::size_t propsSize = 0, recipientsSize = 0;
            const BYTE* props = s.blob(0, propsSize);
            row.values = decodeProps(props, propsSize);
            const BYTE* recipients = s.blob(1, recipientsSize);
            row.recipients = checkedRecipients(recipients, recipientsSize);
            s.reset();
            withComputed(row);
            slot = std::move(row);
            return &*slot;
        } catch (...) {
            s.reset();
            throw;
        }
    }

    void remember(std::uint64_t id, PropMap props, std::vector<PropMap> recipients) {
        Fetched row{id, std::move(props), std::move(recipients)};
        withComputed(row);
        fetched_[id % fetched_.size()] = std::move(row);
    }

    void forget(std::uint64_t id) {
        std::optional<Fetched>& slot = fetched_[id % fetched_.size()];
        if (slot && slot->id == id)
            slot.reset();
    }

    void forgetAll() {
        for (auto& slot : fetched_)
            slot.reset();
    }

    // Where a message row is: its folder and order (columns from `first`).
    static SavedMessage savedMessageAt(Statement& s, int first) {
        SavedMessage saved;
        saved.folder = static_cast<ULONG>(s.integer(first));
        saved.order = static_cast<std::uint64_t>(s.integer(first + 1));
        return saved;
    }

    std::optional<SavedMessage> savedMessage(std::uint64_t id) {
        auto& s = statements().messageRow;
        s.bind(1, static_cast<std::int64_t>(id));
        if (!s.step())
            return std::nullopt;
        try {
            SavedMessage saved = savedMessageAt(s, 0);
            s.reset();
            return saved;
        } catch (...) {
            s.reset();
            throw;
        }
    }

    // What every store file answers (version 1 too, read-only).
    struct Statements {
        explicit Statements(Database& db)
            : messageValues(db, "SELECT props, recipients FROM messages WHERE id = ?1"),
              messageRow(db, "SELECT folder, ord FROM messages WHERE id = ?1"),
              getKey(db, "SELECT value FROM store WHERE key = ?1"),
              namesFrom(db, "SELECT id, guid, kind, lid, name FROM names WHERE id >= ?1 ORDER BY id"),
              dataVersion(db, "PRAGMA data_version") {}
        Statement messageValues, messageRow, getKey, namesFrom, dataVersion;
    };

    // Writing and catching up, with the change numbers of version 2.
    struct Changes {
        explicit Changes(Database& db)
            : saveFolder(db, "INSERT INTO folders(id, parent, ord, props, seq) VALUES(?1, ?2, ?3, ?4, ?5) "
                             "ON CONFLICT(id) DO UPDATE SET props = excluded.props, seq = excluded.seq"),
              // A message saved again keeps its place: only its values change.
              saveMessage(db, "INSERT INTO messages(id, folder, ord, props, recipients, seq) "
                              "VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                              "ON CONFLICT(id) DO UPDATE SET props = excluded.props, "
                              "recipients = excluded.recipients, seq = excluded.seq"),
              deleteMessage(db, "DELETE FROM messages WHERE id = ?1"),
              recordDeletion(db, "INSERT OR REPLACE INTO deleted(id, seq) VALUES(?1, ?2)"),
              messagesSince(db, "SELECT id, folder, ord FROM messages WHERE seq > ?1 ORDER BY ord, id"),
              deletedSince(db, "SELECT id FROM deleted WHERE seq > ?1"),
              foldersSince(db, "SELECT id, parent, ord, props FROM folders WHERE seq > ?1 ORDER BY ord, id"),
              setKey(db, "INSERT OR REPLACE INTO store(key, value) VALUES(?1, ?2)"),
              addName(db, "INSERT INTO names(id, guid, kind, lid, name) VALUES(?1, ?2, ?3, ?4, ?5)") {}
        Statement saveFolder, saveMessage, deleteMessage, recordDeletion, messagesSince, deletedSince,
            foldersSince, setKey, addName;
    };

    Statements& statements() {
        if (!statements_)
            statements_ = std::make_unique<Statements>(*db_);
        return *statements_;
    }

    Changes& changes() {
        if (!changes_)
            changes_ = std::make_unique<Changes>(*db_);
        return *changes_;
    }

    void writable() const {
        if (readOnly_)
            throw StoreError(MAPI_E_NO_ACCESS, path_ + ": the store file is read-only");
    }

    [[noreturn]] void notAStore(HRESULT code, const std::string& reason) const {
        throw StoreError(code, path_ + ": " + reason);
    }

    // Reads only: nothing is written into a file until it has proved to be a store of a version we know.
    void validate() {
        watchBusy();
        std::int64_t application = 0, version = 0;
        try {
            application = pragma("application_id");
            version = pragma("user_version");
        } catch (const StoreError& error) {
            if (error.code != MAPI_E_CORRUPT_STORE)
                throw;
            if (hasSqliteHeader())
                notAStore(MAPI_E_CORRUPT_STORE,
                          "damaged store file: " + std::string(sqlite3_errmsg(db_->handle())));
            notAStore(MAPI_E_CORRUPT_STORE, "not a store: not an SQLite database");
        }
        if (application != kApplicationId)
            notAStore(MAPI_E_CORRUPT_STORE, "not a store: another SQLite database");
        if (version > kSchemaVersion)
            notAStore(MAPI_E_VERSION, "store schema version " + std::to_string(version) +
                                          " is newer than this provider's " + std::to_string(kSchemaVersion));
        if (version < 1)
            notAStore(MAPI_E_CORRUPT_STORE, "not a store: no schema version");
        schemaVersion_ = static_cast<int>(version);
    }

    bool hasSqliteHeader() const {
        static const char kMagic[16] = "SQLite format 3";
        char head[16] = {};
        return file::readStart(path_, head, sizeof(head)) == sizeof(head) &&
               std::memcmp(head, kMagic, sizeof(head)) == 0;
    }

    std::int64_t pragma(const char* name) {
        Statement s(*db_, (std::string("PRAGMA ") + name).c_str());
        std::int64_t value = s.step() ? s.integer(0) : 0;
        s.reset();
        return value;
    }

    void prepareConnection() {
        watchBusy();
        if (readOnly_)
            return;
        // WAL: readers go on while one process writes; NORMAL sync: a killed process loses nothing that
        // was committed, and the file stays whole even when the machine stops. Two processes switching a
        // file that is not in WAL yet (a store just made in place) meet a lock SQLite won't wait for:
        // the switch is tried again within the busy timeout.
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settings().busyTimeoutMs);
        for (;;) {
            try {
                db_->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
                return;
            } catch (const StoreError& error) {
                if (error.code != MAPI_E_BUSY || std::chrono::steady_clock::now() >= giveUp)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The finished new store takes its name; when another process made one under it first, ours is
    // dropped and the store stays that of this process only until it is opened again.
    void publish() {
        versionSeen_ = -1; // a new connection counts its own data versions
        changes_.reset();
        statements_.reset();
        db_.reset();
        const int error = file::linkFile(building_, path_);
        file::removeFile(building_);
        building_.clear();
        if (error == EEXIST && file::fileStatus(path_).exists)
            throw StoreError(MAPI_E_COLLISION,
                             path_ + ": another process created the store at the same time");
        if (error != 0) // a name that links nowhere exists too, but no store will ever be found there
            throw StoreError(MAPI_E_DISK_ERROR, path_ + ": the store cannot be made there: " +
                                                    (error == EEXIST ? std::string("a link to a missing file")
                                                                     : file::errorText(error)));
        db_ = std::make_unique<Database>(path_, SQLITE_OPEN_READWRITE);
        prepareConnection();
    }

    void setKey(const char* key, const Binary& value) {
        changes().setKey.bind(1, std::string(key)).bind(2, value).run();
    }

    std::optional<Binary> getKey(const char* key) {
        auto& s = statements().getKey;
        s.bind(1, std::string(key));
        if (!s.step())
            return std::nullopt;
        std::size_t size = 0;
        const BYTE* data = s.blob(0, size);
        Binary value = bytesOf(data, size);
        s.reset();
        return value;
    }

    // The value under `key`, when the file holds one of its size.
    template <class T> std::optional<T> wholeKey(const char* key) {
        auto bytes = getKey(key);
        if (!bytes || bytes->size() != sizeof(T))
            return std::nullopt;
        T value;
        std::memcpy(&value, bytes->data(), sizeof(T));
        return value;
    }

    template <class T> T keyValue(const char* key) {
        std::optional<T> value = wholeKey<T>(key);
        if (!value)
            notAStore(MAPI_E_CORRUPT_STORE, std::string("damaged store file: no ") + key);
        return *value;
    }

    // What other processes committed since this one last looked: the id counters, new names, the store's
    // properties, and the folders and messages whose change number is past the last one seen.
    void catchUp(StoreNode& store) {
        // SQLite's data version moves only when another connection commits, so while it stands the nodes
        // are the file's; asking it costs a fifth of reading the change key.
        const std::int64_t version = dataVersion();
        if (schemaVersion_ >= 2 && loaded_ && version == versionSeen_) {
            writtenNames_ = store.names.size();
            return;
        }
        auto change = wholeKey<std::int64_t>("change").value_or(0);
        versionSeen_ = version;
        if (schemaVersion_ >= 2 && change == seen_ && loaded_) {
            writtenNames_ = store.names.size();
            return;
        }
        if (auto next = wholeKey<ULONG>("next_folder"))
            store.nextFolderId = std::max(store.nextFolderId, *next);
        if (auto next = wholeKey<std::uint64_t>("next_message"))
            store.nextMessageId = std::max(store.nextMessageId, *next);
        readNames(store);
        persistedNames_ = store.names.size();
        namesAtBegin_ = store.names.size();
        writtenNames_ = store.names.size();
        if (schemaVersion_ < 2 || !loaded_) {
            seen_ = change;
            return;
        }
        if (auto props = getKey("props"))
            store.props = decodeProps(props->data(), props->size());
        auto& folders = changes().foldersSince;
        folders.bind(1, seen_);
        while (folders.step())
            syncFolder(store, static_cast<ULONG>(folders.integer(0)),
                       folders.isNull(1) ? std::nullopt
                                         : std::optional<ULONG>(static_cast<ULONG>(folders.integer(1))),
                       static_cast<std::uint64_t>(folders.integer(2)), blobProps(folders, 3));
        // Rows are read first and applied after, so applying never runs inside a statement's steps.
        std::vector<std::pair<std::uint64_t, SavedMessage>> saved;
        auto& messages = changes().messagesSince;
        messages.bind(1, seen_);
        while (messages.step())
            saved.emplace_back(static_cast<std::uint64_t>(messages.integer(0)), savedMessageAt(messages, 1));
        std::vector<std::uint64_t> gone;
        auto& deleted = changes().deletedSince;
        deleted.bind(1, seen_);
        while (deleted.step())
            gone.push_back(static_cast<std::uint64_t>(deleted.integer(0)));
        for (std::uint64_t id : gone)
            syncMessage(store, id, std::nullopt);
        for (auto& [id, message] : saved)
            syncMessage(store, id, std::move(message));
        seen_ = change;
    }

    // Read inside a transaction, it also fixes the snapshot that transaction reads.
    std::int64_t dataVersion() {
        auto& s = statements().dataVersion;
        std::int64_t version = s.step() ? s.integer(0) : -1;
        s.reset();
        return version;
    }

    static PropMap blobProps(Statement& s, int column) {
        std::size_t size = 0;
        const BYTE* data = s.blob(column, size);
        return decodeProps(data, size);
    }

    void readNames(StoreNode& store) {
        auto& s = statements().namesFrom;
        s.bind(1, static_cast<std::int64_t>(0x8000 + store.names.size()));
        while (s.step()) {
            if (s.integer(0) != static_cast<std::int64_t>(0x8000 + store.names.size()))
                notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: named property ids out of order");
            PropertyName name{};
            std::size_t size = 0;
            const BYTE* guid = s.blob(1, size);
            if (size != sizeof(GUID))
                notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: a property set is not a GUID");
            std::memcpy(&name.set, guid, sizeof(GUID));
            name.kind = static_cast<ULONG>(s.integer(2));
            name.lid = static_cast<LONG>(s.integer(3));
            const BYTE* text = s.blob(4, size);
            name.name.resize(size / 2);
            if (size)
                std::memcpy(name.name.data(), text, size / 2 * 2);
            store.names.create(name);
        }
    }

    void saveNames(const StoreNode& store) {
        for (std::size_t i = std::min(writtenNames_, store.names.size()); i < store.names.size(); ++i) {
            auto id = static_cast<ULONG>(0x8000 + i);
            const PropertyName* name = store.names.nameOf(id);
            changes()
                .addName.bind(1, static_cast<std::int64_t>(id))
                .bind(2, rawBytes(name->set))
                .bind(3, static_cast<std::int64_t>(name->kind))
                .bind(4, static_cast<std::int64_t>(name->lid))
                .bind(5, bytesOf(name->name.data(), name->name.size() * 2))
                .run();
        }
        writtenNames_ = store.names.size();
    }

    void loadAll(StoreNode& store) {
        store.uid = keyValue<MAPIUID>("uid");
        auto props = getKey("props");
        if (!props)
            notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: no store properties");
        store.props = decodeProps(props->data(), props->size());
        loadFolders(store);
        loadMessages(store);
        readNames(store);
        catchUp(store);
        loaded_ = true;
    }

    void loadFolders(StoreNode& store) {
        struct Row {
            std::optional<ULONG> parent;
            std::uint64_t order;
            PropMap props;
        };
        std::map<ULONG, Row> rows;
        std::vector<ULONG> inOrder;
        Statement s(*db_, "SELECT id, parent, ord, props FROM folders ORDER BY ord, id");
        while (s.step()) {
            auto id = static_cast<ULONG>(s.integer(0));
            std::size_t size = 0;
            const BYTE* data = s.blob(3, size);
            Row row{s.isNull(1) ? std::nullopt : std::optional<ULONG>(static_cast<ULONG>(s.integer(1))),
                    static_cast<std::uint64_t>(s.integer(2)), decodeProps(data, size)};
            rows.emplace(id, std::move(row));
            inOrder.push_back(id);
        }
        // A folder is made after its parent, so its parent is loaded first; one that names no folder
        // before it is damage. The root has no parent to hold it until the store does.
        std::vector<std::shared_ptr<FolderNode>> loaded;
        for (ULONG id : inOrder) {
            Row& row = rows.at(id);
            std::shared_ptr<FolderNode> parent;
            if (row.parent) {
                parent = findFolder(store, *row.parent);
                if (!parent)
                    notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: a folder without its parent");
            }
            loaded.push_back(loadFolder(store, parent, id, row.order, std::move(row.props)));
        }
        auto ids = getKey("folders");
        if (!ids || ids->size() != 3 * sizeof(ULONG))
            notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: no standard folders");
        ULONG special[3];
        std::memcpy(special, ids->data(), sizeof(special));
        store.root = findFolder(store, special[0]);
        store.ipmSubtree = findFolder(store, special[1]);
        store.wastebasket = findFolder(store, special[2]);
        if (!store.root || !store.ipmSubtree || !store.wastebasket)
            notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: no standard folders");
    }

    // Only where each message is: its values are read when asked for.
    void loadMessages(StoreNode& store) {
        Statement s(*db_, "SELECT id, folder, ord FROM messages ORDER BY ord, id");
        while (s.step()) {
            auto folder = findFolder(store, static_cast<ULONG>(s.integer(1)));
            if (!folder)
                notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: a message without its folder");
            loadMessage(*folder, static_cast<std::uint64_t>(s.integer(0)),
                        static_cast<std::uint64_t>(s.integer(2)), {}, {});
        }
    }

    std::string path_;
    std::string building_; // the file a new store is made in, until it is published under path_
    std::unique_ptr<Database> db_;
    std::unique_ptr<Statements> statements_;
    std::unique_ptr<Changes> changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // what lazy loaders ask before they read
    bool fresh_ = false;
    bool creating_ = false; // the schema is made by the first change, in building_ or in place
    bool schemaMade_ = false;
    bool readOnly_ = false;
    bool loaded_ = false; // the nodes hold the file's rows: catching up applies what changed
    int schemaVersion_ = kSchemaVersion;
    Txn txn_ = Txn::none;
    int holds_ = 0;                      // WriteHolds alive: changes are savepoints of the write transaction
    bool batched_ = false;               // a write batch keeps the transaction past the last hold
    bool holdWrote_ = false;             // a change of the hold's transaction was kept
    bool snapshotDue_ = false;           // open tables start a new snapshot at their next read
    int snapshots_ = 0;                  // open tables reading one snapshot
    std::int64_t seen_ = 0;              // the last change of the file the nodes hold
    std::int64_t versionSeen_ = -1;      // the connection's data version at the last catching up
    std::int64_t change_ = 0;            // the number this process's write gives the rows it writes
    std::vector<std::uint64_t> touched_; // messages the hold's changes wrote, read back should it fail
    std::array<std::optional<Fetched>, 8> fetched_;
    std::chrono::steady_clock::time_point waitingSince_;
    std::size_t persistedNames_ = 0; // names the file holds durably
    std::size_t writtenNames_ = 0;   // names the open write transaction holds
    std::size_t namesAtBegin_ = 0;
    std::size_t namesAtHold_ = 0;
};

} // namespace

std::unique_ptr<StoreBackend> makeFileBackend(const admin::StoreOptions& options) {
    return std::make_unique<SqliteBackend>(options);
}

} // namespace kqmapi::detail

namespace kqmapi::admin {

StoreFileCheck checkStoreFile(const std::string& file) {
    StoreOptions options;
    options.file = file;
    options.readOnly = true;
    {
        // Opens only a store; then every message's values and recipients are read back.
        auto store = detail::newStore("", options);
        for (const auto& [id, record] : store->messages) {
            detail::allProps(*record->row);
            detail::recipientsOf(*record);
        }
    }
    // The open above proved the file; read it the way that open could.
    auto db = std::make_unique<detail::file::Database>(file, SQLITE_OPEN_READONLY);
    try {
        detail::file::Statement probe(*db, "PRAGMA user_version");
        probe.step();
        probe.reset();
    } catch (const detail::StoreError& error) {
        if (error.code != MAPI_E_NO_ACCESS)
            throw;
        db = std::make_unique<detail::file::Database>(detail::immutableUri(file),
                                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, file);
    }
    StoreFileCheck check;
    detail::file::Statement version(*db, "PRAGMA user_version");
    check.schemaVersion = version.step() ? static_cast<int>(version.integer(0)) : 0;
    version.reset();
    detail::file::Statement integrity(*db, "PRAGMA integrity_check");
    while (integrity.step())
        if (std::string line = integrity.text(0); line != "ok")
            check.problems.push_back(line);
    return check;
}

} // namespace kqmapi::admin
