#pragma once

#include <sqlite3.h>

namespace pelmarin {

// SQLite writes each frame of its write-ahead log as two calls: the frame's 24-byte header, then
// the page right after it. An item's steps log some 37 frames, so half of the write calls an
// item makes are those headers. A log file opened through `open_joined_log_file` holds a header
// back and writes it with the page that follows it, in one call.
//
// Nothing can see the difference: a frame counts only once the log's index in shared memory
// names it, which SQLite updates after both writes have returned, and the header that is held
// back is written before any other call on the file (a read, a flush, a truncation, a lock,
// the close) reaches the file underneath. A write that does not continue the held header writes
// the header on its own first.

// The bytes a file of `base` takes when opened through open_joined_log_file: the size a VFS
// built on `base` must give as its szOsFile.
int joined_log_file_size(const sqlite3_vfs* base);

// Opens `name` through `base` into `file`, which must have joined_log_file_size(base) bytes, as a
// log file whose frame headers are joined to their pages. On failure `file` holds no open file.
int open_joined_log_file(sqlite3_vfs* base, const char* name, sqlite3_file* file, int flags, int* out_flags);

}  // namespace pelmarin
