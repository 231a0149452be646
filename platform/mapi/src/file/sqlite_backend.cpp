// The file backend: a store in one SQLite file. Opening reads the store into its nodes; every change is one
// transaction, begun with the write lock (so a writer waits for another, up to the busy timeout) and
// committed before the change is acknowledged. WAL lets readers go on while one process writes.
#include <algorithm>
#include <cerrno>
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
constexpr int kSchemaVersion = 1;

const char* const kSchema = R"(
CREATE TABLE store(key TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE folders(id INTEGER PRIMARY KEY, parent INTEGER, ord INTEGER NOT NULL, props BLOB NOT NULL);
CREATE TABLE messages(id INTEGER PRIMARY KEY, folder INTEGER NOT NULL, ord INTEGER NOT NULL,
                      props BLOB NOT NULL, recipients BLOB NOT NULL);
CREATE INDEX messages_in_folder ON messages(folder, ord);
CREATE TABLE names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL, lid INTEGER NOT NULL,
                   name BLOB NOT NULL);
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
        if (!fresh_ && info.size == 0)
            throw StoreError(MAPI_E_CORRUPT_STORE, path_ + ": not a store: the file is empty");
        if (fresh_) {
            // A new store is made in a file of its own and linked into place when complete, so the name
            // never shows a store half made, and of two processes creating it at once one wins.
            building_ = path_ + ".new-" + std::to_string(file::processId());
            file::removeFile(building_);
            db_ = std::make_unique<Database>(building_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, path_);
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
            prepareConnection();
        }
    }

    ~SqliteBackend() override {
        alive_.reset();
        statements_.reset();
        if (!building_.empty()) {
            db_.reset();
            file::removeFile(building_);
        }
    }

    bool load(StoreNode& store) override {
        if (fresh_)
            return false;
        db_->exec("BEGIN"); // one snapshot of the file, whatever other processes commit meanwhile
        try {
            loadAll(store);
            db_->exec("COMMIT");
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
        sqlite3_busy_timeout(db_->handle(), static_cast<int>(settings().busyTimeoutMs));
        db_->exec("BEGIN IMMEDIATE");
        inTransaction_ = true;
        if (!building_.empty() && !schemaMade_) {
            db_->exec(kSchema);
            db_->exec(("PRAGMA application_id = " + std::to_string(kApplicationId) + ";" +
                       "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";")
                          .c_str());
            schemaMade_ = true;
        } else {
            catchUp(store);
        }
    }

    void commit(StoreNode& store) override {
        if (readOnly_) // names mapped on a read-only file live in this process only
            return;
        saveNames(store);
        setKey("next_folder", rawBytes(store.nextFolderId));
        setKey("next_message", rawBytes(store.nextMessageId));
        if (HRESULT fault = storeCommitFault(); fault != S_OK)
            throw StoreError(fault, path_ + ": the change could not be written (injected fault)");
        db_->exec("COMMIT");
        inTransaction_ = false;
        persistedNames_ = store.names.size();
        if (!building_.empty())
            publish();
    }

    void rollback(StoreNode& store) noexcept override {
        store.names.truncate(std::max(namesAtBegin_, persistedNames_));
        if (inTransaction_)
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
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
        auto& s = statements().saveFolder;
        s.bind(1, static_cast<std::int64_t>(folder.id));
        if (auto parent = folder.parent.lock())
            s.bind(2, static_cast<std::int64_t>(parent->id));
        else
            s.bindNull(2);
        s.bind(3, static_cast<std::int64_t>(folder.order)).bind(4, encodeProps(folder.props)).run();
    }

    void messageSaved(const FolderNode& folder, std::uint64_t id, std::uint64_t order, const PropMap& props,
                      const std::vector<PropMap>& recipients) override {
        writable();
        statements()
            .saveMessage.bind(1, static_cast<std::int64_t>(id))
            .bind(2, static_cast<std::int64_t>(folder.id))
            .bind(3, static_cast<std::int64_t>(order))
            .bind(4, encodeProps(props))
            .bind(5, encodePropsList(recipients))
            .run();
    }

    void messageDeleted(std::uint64_t id) override {
        writable();
        statements().deleteMessage.bind(1, static_cast<std::int64_t>(id)).run();
    }

    bool readOnly() const override { return readOnly_; }

    // Large values stay in the file until asked for. A row may outlive the store (a table a client still
    // holds): then the value is gone.
    LazyLoader lazyLoader() override {
        return
            [this, alive = std::weak_ptr<bool>(alive_)](std::uint64_t id, ULONG tag) -> std::optional<Prop> {
                if (alive.expired())
                    return std::nullopt;
                return savedValue(id, tag);
            };
    }

    // Recipients stay in the file as well: they are read when a message is opened, listed or moved.
    bool keepsRecipients() const override { return true; }
    std::vector<PropMap> savedRecipients(std::uint64_t id) override {
        return messageBlob(statements().messageRecipients, id, checkedRecipients)
            .value_or(std::vector<PropMap>{});
    }

private:
    // The blob that `s` selects of the message numbered `id`, decoded; nullopt when the message is gone.
    template <class Decode>
    static auto messageBlob(Statement& s, std::uint64_t id, Decode decode)
        -> std::optional<decltype(decode(nullptr, 0))> {
        s.bind(1, static_cast<std::int64_t>(id));
        if (!s.step())
            return std::nullopt;
        std::size_t size = 0;
        const BYTE* data = s.blob(0, size);
        try {
            auto decoded = decode(data, size);
            s.reset();
            return decoded;
        } catch (...) {
            s.reset();
            throw;
        }
    }

    std::optional<Prop> savedValue(std::uint64_t id, ULONG tag) {
        auto props = messageBlob(statements().messageProps, id, decodeProps);
        if (!props)
            return std::nullopt;
        auto it = props->find(PROP_ID(tag));
        if (it == props->end())
            return std::nullopt;
        return std::move(it->second);
    }

    struct Statements {
        explicit Statements(Database& db)
            : saveFolder(db, "INSERT INTO folders(id, parent, ord, props) VALUES(?1, ?2, ?3, ?4) "
                             "ON CONFLICT(id) DO UPDATE SET props = excluded.props"),
              // A message saved again keeps its place: only its values change.
              saveMessage(
                  db, "INSERT INTO messages(id, folder, ord, props, recipients) VALUES(?1, ?2, ?3, ?4, ?5) "
                      "ON CONFLICT(id) DO UPDATE SET props = excluded.props, "
                      "recipients = excluded.recipients"),
              deleteMessage(db, "DELETE FROM messages WHERE id = ?1"),
              messageProps(db, "SELECT props FROM messages WHERE id = ?1"),
              messageRecipients(db, "SELECT recipients FROM messages WHERE id = ?1"),
              setKey(db, "INSERT OR REPLACE INTO store(key, value) VALUES(?1, ?2)"),
              getKey(db, "SELECT value FROM store WHERE key = ?1"),
              addName(db, "INSERT INTO names(id, guid, kind, lid, name) VALUES(?1, ?2, ?3, ?4, ?5)"),
              namesFrom(db, "SELECT id, guid, kind, lid, name FROM names WHERE id >= ?1 ORDER BY id") {}
        Statement saveFolder, saveMessage, deleteMessage, messageProps, messageRecipients, setKey, getKey,
            addName, namesFrom;
    };

    Statements& statements() {
        if (!statements_)
            statements_ = std::make_unique<Statements>(*db_);
        return *statements_;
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
        sqlite3_busy_timeout(db_->handle(), static_cast<int>(settings().busyTimeoutMs));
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
        sqlite3_busy_timeout(db_->handle(), static_cast<int>(settings().busyTimeoutMs));
        if (readOnly_)
            return;
        // WAL: readers go on while one process writes; NORMAL sync: a killed process loses nothing that
        // was committed, and the file stays whole even when the machine stops.
        db_->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    }

    // The finished new store takes its name; when another process made one under it first, ours is
    // dropped and the store stays that of this process only until it is opened again.
    void publish() {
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
        statements().setKey.bind(1, std::string(key)).bind(2, value).run();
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

    // What other processes committed since this one last looked: the id counters and new names.
    void catchUp(StoreNode& store) {
        if (auto next = wholeKey<ULONG>("next_folder"))
            store.nextFolderId = std::max(store.nextFolderId, *next);
        if (auto next = wholeKey<std::uint64_t>("next_message"))
            store.nextMessageId = std::max(store.nextMessageId, *next);
        readNames(store);
        persistedNames_ = store.names.size();
        namesAtBegin_ = store.names.size();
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
        for (std::size_t i = persistedNames_; i < store.names.size(); ++i) {
            auto id = static_cast<ULONG>(0x8000 + i);
            const PropertyName* name = store.names.nameOf(id);
            statements()
                .addName.bind(1, static_cast<std::int64_t>(id))
                .bind(2, rawBytes(name->set))
                .bind(3, static_cast<std::int64_t>(name->kind))
                .bind(4, static_cast<std::int64_t>(name->lid))
                .bind(5, bytesOf(name->name.data(), name->name.size() * 2))
                .run();
        }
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

    void loadMessages(StoreNode& store) {
        Statement s(*db_, "SELECT id, folder, ord, props, recipients FROM messages ORDER BY ord, id");
        while (s.step()) {
            auto folder = findFolder(store, static_cast<ULONG>(s.integer(1)));
            if (!folder)
                notAStore(MAPI_E_CORRUPT_STORE, "damaged store file: a message without its folder");
            std::size_t propsSize = 0, recipientsSize = 0;
            const BYTE* props = s.blob(3, propsSize);
            PropMap values = decodeProps(props, propsSize);
            const BYTE* recipients = s.blob(4, recipientsSize);
            loadMessage(*folder, static_cast<std::uint64_t>(s.integer(0)),
                        static_cast<std::uint64_t>(s.integer(2)), std::move(values),
                        checkedRecipients(recipients, recipientsSize));
        }
    }

    std::string path_;
    std::string building_; // the file a new store is made in, until it is published under path_
    std::unique_ptr<Database> db_;
    std::unique_ptr<Statements> statements_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // what lazy loaders ask before they read
    bool fresh_ = false;
    bool schemaMade_ = false;
    bool readOnly_ = false;
    bool inTransaction_ = false;
    std::size_t persistedNames_ = 0;
    std::size_t namesAtBegin_ = 0;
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
    detail::newStore("", options); // opens only a store, and reads every value back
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
