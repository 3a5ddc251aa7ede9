#include "db/open_settings.hpp"

namespace pelmarin {

Result<SqliteConnection> open_read_write(const std::filesystem::path& db_path) {
    PEL_TRY(SqliteConnection conn, SqliteConnection::open(db_path, queue_db_open_flags));
    sqlite3_extended_result_codes(conn.handle(), 1);
    sqlite3_busy_timeout(conn.handle(), queue_db_busy_timeout_ms);
    // Debian's SQLite leaves foreign keys off by default; the items table relies on its
    // batch reference being enforced. The pragma does not read the file.
    PEL_TRY_STATUS(conn.execute("PRAGMA foreign_keys=ON"));
    return conn;
}

}  // namespace pelmarin
