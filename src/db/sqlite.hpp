#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace pelmarin {

class StatementCache;

// One prepared statement. Parameters are bound by their number (?N binds index N);
// columns of the current row are read by position, with strict type checks so that a
// stored value of the wrong kind fails instead of being converted silently.
class SqliteStatement {
public:
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    Status bind(int index, std::string_view value);
    Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Status bind(int index, int64_t value);
    Status bind(int index, std::nullopt_t);
    Status bind(int index, const std::optional<std::string>& value);
    Status bind(int index, const std::optional<int64_t>& value);

    // Binds the values to ?1, ?2, ... in order.
    template <class... Args>
    Status bind_all(const Args&... values) {
        int index = 0;
        Status outcome;
        auto bind_next = [&](const auto& value) {
            ++index;
            if (outcome.ok()) outcome = bind(index, value);
        };
        (bind_next(values), ...);
        return outcome;
    }

    // True when a row is ready to be read, false when the statement has finished.
    Result<bool> step();
    // Steps until the statement has finished; rows it yields are ignored.
    Status run();

    // Columns of the current row.
    int column_count() const { return sqlite3_column_count(stmt_); }
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    Result<int64_t> column_int64(int index) const;
    Result<std::optional<int64_t>> column_optional_int64(int index) const;

    // The failure of a column whose text could not be converted to its field's value;
    // `cause` is the converter's own message.
    ErrorChain conversion_error(int index, std::string cause) const;

private:
    friend class SqliteConnection;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache)
        : db_(db), stmt_(stmt), cache_(std::move(cache)) {}

    ErrorChain type_error(int index) const;
    // Hands the statement back to its connection's cache, or finalizes it.
    void release();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
};

// One open connection, closed when dropped. Used on the thread that opened it only.
// A statement that is dropped goes back, reset, to a cache of its connection and is handed
// out again for the same text: the processing steps run the same dozen statements for every
// item, and compiling them again each time cost more than running them.
class SqliteConnection {
public:
    // Opens the file (a UTF-8 name, or a "file:" URI when the flags allow URIs).
    static Result<SqliteConnection> open(const std::filesystem::path& path, int flags, const char* vfs = nullptr);

    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    Result<SqliteStatement> prepare(std::string_view sql);
    // Runs a text of one or more statements without parameters.
    Status execute(const std::string& sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    int64_t changes() const;
    // True while an explicit transaction is open.
    bool in_transaction() const;

    // The connection's current error as a database failure with the given result code.
    ErrorChain error(int code) const;

    sqlite3* handle() const { return db_; }

private:
    explicit SqliteConnection(sqlite3* db);
    void close();

    sqlite3* db_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
};

// An explicit write transaction on a connection, rolled back when dropped without commit():
// a failure half-way leaves nothing of it in the database.
class SqliteTransaction {
public:
    // BEGIN IMMEDIATE: takes the write lock at once (waiting up to the busy timeout), so a
    // transaction that has begun cannot fail later because another writer came first.
    static Result<SqliteTransaction> begin(SqliteConnection& conn);

    SqliteTransaction(SqliteTransaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    SqliteTransaction& operator=(SqliteTransaction&&) = delete;
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    Status commit();

private:
    explicit SqliteTransaction(SqliteConnection& conn) : conn_(&conn) {}
    SqliteConnection* conn_ = nullptr;
};

}  // namespace pelmarin
