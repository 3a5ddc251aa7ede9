/*
 * Wraps SQLite handles in movable owners and turns result codes into Status, Result and ErrorChain
 * values. SqliteConnection::prepare first looks in the connection's StatementCache for an idle
 * statement with the same text and compiles one when none is found; dropping a SqliteStatement
 * offers it back through release. Closing the connection closes the cache too, after which a
 * returned statement is finalized. SqliteTransaction runs its BEGIN, COMMIT and ROLLBACK through
 * execute, which bypasses the cache.
 */
#include "db/sqlite.hpp"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "db/page_cache.hpp"

namespace pelmarin {

// The idle statements of one connection, by their text. The statements handed out share it,
// as they may be dropped after their connection has closed; they are finalized then.
class StatementCache {
public:
    // The statement leaves the cache, so two users of one text at the same time get separate
    // statements. Null tells prepare to compile.
    sqlite3_stmt* take(std::string_view sql) {
        if (!open_) return nullptr;
        auto found = idle_.find(sql);
        if (found == idle_.end() || found->second.empty()) return nullptr;
        sqlite3_stmt* stmt = found->second.back();
        found->second.pop_back();
        return stmt;
    }

    // Keeps the statement, reset and unbound, for the next prepare of its text; false when it
    // is to be finalized instead. The bounds keep a connection that builds texts on the fly
    // from growing without end.
    bool give_back(sqlite3_stmt* stmt) {
        if (!open_) return false;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        // The view points into the statement's own memory, which stays valid here because release
        // finalizes it only after this returns false.
        const std::string_view text = sqlite3_sql(stmt);
        auto found = idle_.find(text);
        if (found == idle_.end()) {
            // Nothing is evicted: a text keeps its place until close, even while its list is
            // empty. With 64 texts known, a statement with a 65th is refused.
            if (idle_.size() >= max_texts) return false;
            found = idle_.emplace(std::string(text), std::vector<sqlite3_stmt*>{}).first;
        }
        if (found->second.size() >= max_per_text) return false;
        found->second.push_back(stmt);
        return true;
    }

    // open_ stays false from here on, so statements still handed out are refused when they are
    // dropped later.
    void close() {
        open_ = false;
        for (auto& [text, statements] : idle_)
            for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
        idle_.clear();
    }

private:
    static constexpr size_t max_texts = 64;
    static constexpr size_t max_per_text = 4;

    bool open_ = true;
    std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> idle_;
};

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

// ---- statement ----

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::move(other.cache_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        release();
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { release(); }

void SqliteStatement::release() {
    // After a move stmt_ is null: nothing is given back, and sqlite3_finalize ignores a null
    // pointer.
    sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
    const bool kept = stmt != nullptr && cache_ && cache_->give_back(stmt);
    cache_.reset();
    if (!kept) sqlite3_finalize(stmt);
}

// The message belongs to the connection, not the statement, so it is read right after the failing
// call, before another call replaces it.
static Status bind_outcome(sqlite3* db, int rc) {
    if (rc == SQLITE_OK) return {};
    return ErrorChain::database(rc, sqlite3_errmsg(db));
}

Status SqliteStatement::bind(int index, std::string_view value) {
    // An empty view may have no storage at all; SQLite would take its null pointer for NULL.
    const char* data = value.data() != nullptr ? value.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go
    // away before step.
    return bind_outcome(db_, sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status SqliteStatement::bind(int index, int64_t value) {
    return bind_outcome(db_, sqlite3_bind_int64(stmt_, index, value));
}

Status SqliteStatement::bind(int index, std::nullopt_t) { return bind_outcome(db_, sqlite3_bind_null(stmt_, index)); }

Status SqliteStatement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Status SqliteStatement::bind(int index, const std::optional<int64_t>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
}

Result<bool> SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return ErrorChain::database(rc, sqlite3_errmsg(db_));
}

Status SqliteStatement::run() {
    for (;;) {
        PEL_TRY(bool row, step());
        if (!row) return {};
    }
}

ErrorChain SqliteStatement::type_error(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return ErrorChain::database(SQLITE_MISMATCH,
                                fmt::format("Invalid column type {} at index: {}, name: {}",
                                            type_name(sqlite3_column_type(stmt_, index)), index,
                                            name ? name : ""));
}

ErrorChain SqliteStatement::conversion_error(int index, std::string cause) const {
    return ErrorChain::database(
        SQLITE_MISMATCH,
        fmt::format("Conversion error from type {} at index: {}", type_name(sqlite3_column_type(stmt_, index)), index),
        {std::move(cause)});
}

Result<std::string> SqliteStatement::column_text(int index) const {
    // The type is read before sqlite3_column_text, since a conversion could change what SQLite
    // reports for it.
    if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return type_error(index);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // Asked after the text, so it counts UTF-8 bytes; building the string from this size keeps any
    // NUL inside the text.
    const int size = sqlite3_column_bytes(stmt_, index);
    return std::string(text ? text : "", static_cast<size_t>(size));
}

Result<std::optional<std::string>> SqliteStatement::column_optional_text(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
    PEL_TRY(std::string text, column_text(index));
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<int64_t>> SqliteStatement::column_optional_int64(int index) const {
    const int type = sqlite3_column_type(stmt_, index);
    if (type == SQLITE_NULL) return std::optional<int64_t>();
    // A stored 3.0 is a Real and fails here, where sqlite3_column_int64 alone would return 3.
    if (type != SQLITE_INTEGER) return type_error(index);
    return std::optional<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<int64_t> SqliteStatement::column_int64(int index) const {
    // NULL is turned away first, so the optional below holds a value whenever its read succeeds.
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return type_error(index);
    PEL_TRY(auto value, column_optional_int64(index));
    return *value;
}

// ---- connection ----

Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, int flags, const char* vfs) {
    // SQLite takes UTF-8 names on every platform; u8string() gives them (on Linux, the bytes as they are).
    const std::u8string name = path.u8string();
    // Opening a database initializes SQLite, so the layer has to be installed before the call
    // below.
    install_page_cache();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        // SQLite normally gives a handle even when opening fails, so the message is read from it
        // before it is closed. Without a handle, only the general text for the code is left.
        ErrorChain error = ErrorChain::database(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return error;
    }
    return SqliteConnection(db);
}

SqliteConnection::SqliteConnection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

SqliteConnection::~SqliteConnection() { close(); }

void SqliteConnection::close() {
    // Idle statements are finalized first. Those still in use do not block the close:
    // sqlite3_close_v2 puts off freeing the connection until the last of them is finalized.
    if (cache_) cache_->close();
    cache_.reset();
    sqlite3_close_v2(std::exchange(db_, nullptr));
}

Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
    if (sqlite3_stmt* cached = cache_ ? cache_->take(sql) : nullptr) return SqliteStatement(db_, cached, cache_);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return error(rc);
    }
    // Only a text that is one whole statement is found again under its own text.
    const bool whole = stmt != nullptr && tail == sql.data() + sql.size();
    // "SELECT 1; SELECT 2" compiles only its first statement and leaves tail at the rest, so that
    // statement gets no cache and is finalized when dropped.
    return SqliteStatement(db_, stmt, whole ? cache_ : nullptr);
}

Status SqliteConnection::execute(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec stops at the first statement that fails; outside a transaction, the ones before
    // it stay in effect.
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return ErrorChain::database(sqlite3_extended_errcode(db_), std::move(text));
}

int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

// BEGIN turns autocommit off; COMMIT, ROLLBACK or an error that makes SQLite roll back by itself
// turns it on again.
bool SqliteConnection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

ErrorChain SqliteConnection::error(int code) const { return ErrorChain::database(code, sqlite3_errmsg(db_)); }

// ---- transaction ----

Result<SqliteTransaction> SqliteTransaction::begin(SqliteConnection& conn) {
    PEL_TRY_STATUS(conn.execute("BEGIN IMMEDIATE"));
    return SqliteTransaction(conn);
}

SqliteTransaction::~SqliteTransaction() {
    // A failed statement may already have ended the transaction.
    if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

Status SqliteTransaction::commit() {
    // Clearing conn_ first keeps the destructor from rolling back again. A second commit finds
    // null and returns success without running anything.
    SqliteConnection* conn = std::exchange(conn_, nullptr);
    if (conn == nullptr) return {};
    auto committed = conn->execute("COMMIT");
    // A COMMIT refused as busy leaves the transaction open, so it is rolled back here. The caller
    // gets the COMMIT's failure, not the rollback's outcome.
    if (!committed && conn->in_transaction()) (void)conn->execute("ROLLBACK");
    return committed;
}

}  // namespace pelmarin
