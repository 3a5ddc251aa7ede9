#pragma once

#include <filesystem>

#include "db/sqlite.hpp"

namespace pelmarin {

// Read-write, created when missing, URI names allowed, no SQLite mutex (a connection never
// leaves the thread that opened it): 0x8046.
inline constexpr int queue_db_open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

inline constexpr int queue_db_busy_timeout_ms = 5000;

// Opens the queue database with the settings every read-write connection shares: the flags
// above, extended result codes, the busy timeout and foreign-key enforcement. The journal
// mode is left as it is.
Result<SqliteConnection> open_read_write(const std::filesystem::path& db_path);

// The same for a connection of one processing step, on a database whose write-ahead log other
// connections of this process keep open: the log file is opened without being created anew, so
// that the first flush of each short-lived connection does not flush the database's folder too
// (SQLite does that once for every connection that may have created the log).
Result<SqliteConnection> open_read_write_step(const std::filesystem::path& db_path);

}  // namespace pelmarin
