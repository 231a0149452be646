// SQLite connections and statements that answer failures as StoreError.
#include "sqlite.h"

#include "files.h"

namespace kqmapi::detail::file {

HRESULT resultOfSqlite(int code) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xFF is 5, SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return MAPI_E_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return MAPI_E_NO_ACCESS;
    case SQLITE_FULL:
        return MAPI_E_NOT_ENOUGH_DISK;
    case SQLITE_NOMEM:
        return MAPI_E_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return MAPI_E_CORRUPT_STORE;
    default:
        return MAPI_E_DISK_ERROR;
    }
}

Database::Database(const std::string& path, int flags, const std::string& shownAs)
    : shownAs_(shownAs.empty() ? path : shownAs) {
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
    // Database at the same time.
    int rc = sqlite3_open_v2(sqliteName(path).c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still made a connection, which no destructor will close.
        std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        // The message belongs to the connection, so `reason` had to be copied before this close.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        fail(rc, reason);
    }
    sqlite3_extended_result_codes(db_, 1);
}

// The kept statements go first: `sqlite3_close_v2` puts off the real close while a statement is
// still unfinalized.
Database::~Database() {
    for (auto& [sql, stmt] : kept_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

bool Database::readOnly() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    // Copied and freed before `fail` can throw, or the message would leak.
    std::string text = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        fail(rc, text);
}

// Prepares a statement on first use and keeps it until the Database is destroyed, so it suits a
// small set of fixed texts. It steps once only: a row is accepted and dropped, and further rows
// are not fetched.
void Database::run(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    for (auto& [text, kept] : kept_)
        if (text == sql) {
            stmt = kept;
            break;
        }
    if (!stmt) {
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        kept_.emplace_back(sql, stmt);
    }
    int rc = sqlite3_step(stmt);
    // Ends the statement at once, so that it holds no lock and can be stepped again next time.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail(rc);
}

void Database::fail(int code, const std::string& what) const {
    std::string reason = what;
    // The connection's message describes its latest failure, so it is used only if that has the
    // same code; otherwise the general text for `code` serves.
    if (reason.empty())
        reason = db_ && sqlite3_errcode(db_) == code ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    if ((code & 0xFF) == SQLITE_BUSY)
        reason = "busy: another process is writing the store (" + reason + ")";
    throw StoreError(resultOfSqlite(code), shownAs_ + ": " + reason);
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Parameters count from 1. A statement that has returned a row must be reset before it is bound
// again.
Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, const Binary& value) {
    // A zero-length blob is still a blob, not NULL.
    static const BYTE none = 0;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may be gone before `step`.
    sqlite3_bind_blob(stmt_, index, value.empty() ? &none : value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

// True while there is a row to read. At the end or on failure the statement is reset before
// returning or throwing, keeping its bindings. A caller that stops early must call `reset` itself,
// or the read stays open.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        db_.fail(rc);
    return false;
}

void Statement::run() {
    while (step()) {
    }
}

// Clears the bindings too, so a parameter not bound again is NULL rather than the previous value.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// NULL reads as 0; ask `isNull` first where the two differ.
std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// The bytes belong to SQLite and last only until the next step or reset. An empty blob gives a
// null pointer with size 0.
const BYTE* Statement::blob(int column, std::size_t& size) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return static_cast<const BYTE*>(data);
}

std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The explicit length keeps embedded zero bytes; NULL becomes an empty string.
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

} // namespace kqmapi::detail::file
