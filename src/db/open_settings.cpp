#include "db/open_settings.hpp"

#include "db/joined_log_file.hpp"
#include "db/page_cache.hpp"

namespace pelmarin {
namespace {

// A thin layer over the default file system of SQLite for the connections of processing steps.
// It opens an existing write-ahead log without the create flag (where the log does not exist,
// or vanished meanwhile, it is opened as usual), and opens the log so that each frame's header
// and page reach the file in one write (see joined_log_file.hpp). Everything else is the
// default's.
sqlite3_vfs* base_vfs = nullptr;

int open_step_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if (name == nullptr || !(flags & SQLITE_OPEN_WAL)) return base_vfs->xOpen(base_vfs, name, file, flags, out_flags);
    if (flags & SQLITE_OPEN_CREATE) {
        int exists = 0;
        if (base_vfs->xAccess(base_vfs, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists &&
            open_joined_log_file(base_vfs, name, file, flags & ~SQLITE_OPEN_CREATE, out_flags) == SQLITE_OK)
            return SQLITE_OK;
    }
    return open_joined_log_file(base_vfs, name, file, flags, out_flags);
}

const char* step_vfs_name() {
    static const char* name = [] () -> const char* {
        install_page_cache();
        static sqlite3_vfs step{};
        base_vfs = sqlite3_vfs_find(nullptr);
        if (base_vfs == nullptr) return nullptr;
        step = *base_vfs;
        step.pNext = nullptr;
        step.zName = "pelmarin-step";
        step.szOsFile = joined_log_file_size(base_vfs);
        step.xOpen = open_step_file;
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
