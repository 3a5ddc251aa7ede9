#include "db/open_settings.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace pelmarin {
namespace {

// A thin layer over the default file system of SQLite that opens an existing write-ahead log
// without the create flag; everything else is the default's. Where the log does not exist (or
// vanished meanwhile), it is opened as usual.
sqlite3_vfs* base_vfs = nullptr;

int open_existing_log(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if (name != nullptr && (flags & SQLITE_OPEN_WAL) && (flags & SQLITE_OPEN_CREATE)) {
        int exists = 0;
        if (base_vfs->xAccess(base_vfs, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists &&
            base_vfs->xOpen(base_vfs, name, file, flags & ~SQLITE_OPEN_CREATE, out_flags) == SQLITE_OK)
            return SQLITE_OK;
    }
    return base_vfs->xOpen(base_vfs, name, file, flags, out_flags);
}

// Every step opens the same database, and SQLite resolves its name to a full path at each open,
// one lookup per folder on the way. The folders of the database stay where they are while a
// process runs, so the last resolution is kept and given again for the same name.
int full_path_of_last_name(sqlite3_vfs*, const char* name, int size, char* out) {
    static std::mutex guard;
    static std::string last_name;
    static std::string last_full;
    static int last_rc = SQLITE_ERROR;
    std::lock_guard lock(guard);
    if (name == nullptr || last_rc == SQLITE_ERROR || last_name != name) {
        const int rc = base_vfs->xFullPathname(base_vfs, name, size, out);
        // A relative name resolves against the current folder, which may change.
        if ((rc & 0xff) != SQLITE_OK || name == nullptr || !std::filesystem::path(name).is_absolute()) return rc;
        last_name = name;
        last_full.assign(out);
        last_rc = rc;
        return rc;
    }
    if (last_full.size() >= static_cast<size_t>(size)) return base_vfs->xFullPathname(base_vfs, name, size, out);
    std::memcpy(out, last_full.c_str(), last_full.size() + 1);
    return last_rc;
}

const char* step_vfs_name() {
    static const char* name = [] () -> const char* {
        static sqlite3_vfs step{};
        base_vfs = sqlite3_vfs_find(nullptr);
        if (base_vfs == nullptr) return nullptr;
        step = *base_vfs;
        step.pNext = nullptr;
        step.zName = "pelmarin-step";
        step.xOpen = open_existing_log;
        step.xFullPathname = full_path_of_last_name;
        if (sqlite3_vfs_register(&step, 0) != SQLITE_OK) return nullptr;
        return step.zName;
    }();
    return name;
}

Result<SqliteConnection> apply_settings(Result<SqliteConnection> opened) {
    PEL_TRY(SqliteConnection conn, std::move(opened));
    sqlite3_extended_result_codes(conn.handle(), 1);
    sqlite3_busy_timeout(conn.handle(), queue_db_busy_timeout_ms);
    // Debian's SQLite leaves foreign keys off by default; the items table relies on its
    // batch reference being enforced. The pragma does not read the file.
    PEL_TRY_STATUS(conn.execute("PRAGMA foreign_keys=ON"));
    return conn;
}

}  // namespace

Result<SqliteConnection> open_read_write(const std::filesystem::path& db_path) {
    return apply_settings(SqliteConnection::open(db_path, queue_db_open_flags));
}

Result<SqliteConnection> open_read_write_step(const std::filesystem::path& db_path) {
    return apply_settings(SqliteConnection::open(db_path, queue_db_open_flags, step_vfs_name()));
}

}  // namespace pelmarin
