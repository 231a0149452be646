// A thin RAII layer over SQLite: a connection and its prepared statements. Every failure throws
// StoreError with the MAPI result that fits SQLite's code and a text naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "model.h"

namespace kqmapi::detail::file {

class Database {
public:
    // SQLITE_OPEN_* flags; failures name `shownAs`, the store file the user knows (default: `path`).
    Database(const std::string& path, int flags, const std::string& shownAs = {});
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* handle() const { return db_; }
    bool readOnly() const;
    void exec(const char* sql);
    // One statement without values (BEGIN, COMMIT, a savepoint), prepared once for the connection's
    // life: a writer runs a few of them a record, and parsing them again cost more than running them.
    void run(const char* sql);
    [[noreturn]] void fail(int code, const std::string& what = {}) const;

private:
    std::string shownAs_; // the file that failures name
    sqlite3* db_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept_; // what run() prepared, by its text
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const Binary& value);
    Statement& bind(int index, const std::string& value);
    Statement& bindNull(int index);
    bool step(); // true while a row is there; resets itself after the last one
    void run();  // steps to the end
    void reset();

    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    const BYTE* blob(int column, std::size_t& size) const;
    std::string text(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The MAPI result for an SQLite result code.
HRESULT resultOfSqlite(int code);

} // namespace kqmapi::detail::file
