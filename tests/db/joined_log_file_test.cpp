/*
 * Tests a layer that holds back a 24-byte log frame header so that it can go out in one write with
 * the page that follows it. The fixture puts the layer over a fake VFS whose file methods note the
 * calls they get, and its tests compare that list with the expected one. The last test uses real
 * SQLite instead: it writes through a step connection, then reads a copy of the database and its
 * log.
 */
#include "db/joined_log_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/db_test_support.hpp"

namespace pelmarin {
namespace {

using testing::config_in;
using testing::query_rows;
using testing::TempFolder;

// ---- the layer over a file system that records what reaches it ----

std::vector<std::string>* recorded = nullptr;
// No write has a negative size, so -1 lets them all succeed.
int failing_write_size = -1;  // a write of this many bytes fails

// sqlite3_file has to come first, because SQLite reaches a file's methods through the pMethods
// pointer at its start.
struct RecordingFile {
    sqlite3_file file;
};

// The comma operator notes the call first and then yields the result code.
int rec_close(sqlite3_file*) { return recorded->push_back("close"), SQLITE_OK; }
int rec_read(sqlite3_file*, void* out, int amount, sqlite3_int64 offset) {
    recorded->push_back("read " + std::to_string(amount) + "@" + std::to_string(offset));
    std::memset(out, 0, static_cast<std::size_t>(amount));
    return SQLITE_OK;
}
int rec_write(sqlite3_file*, const void*, int amount, sqlite3_int64 offset) {
    recorded->push_back("write " + std::to_string(amount) + "@" + std::to_string(offset));
    // The write is noted before this point, so a failed attempt shows up in the list too.
    return amount == failing_write_size ? SQLITE_IOERR_WRITE : SQLITE_OK;
}
int rec_truncate(sqlite3_file*, sqlite3_int64) { return recorded->push_back("truncate"), SQLITE_OK; }
int rec_sync(sqlite3_file*, int) { return recorded->push_back("sync"), SQLITE_OK; }
int rec_size(sqlite3_file*, sqlite3_int64* size) { return *size = 0, recorded->push_back("size"), SQLITE_OK; }
int rec_lock(sqlite3_file*, int) { return recorded->push_back("lock"), SQLITE_OK; }
int rec_unlock(sqlite3_file*, int) { return recorded->push_back("unlock"), SQLITE_OK; }
int rec_reserved(sqlite3_file*, int* out) { return *out = 0, recorded->push_back("reserved"), SQLITE_OK; }
int rec_control(sqlite3_file*, int, void*) { return recorded->push_back("control"), SQLITE_NOTFOUND; }
// This and rec_device leave no entry, so the expected lists don't depend on whether they are
// asked.
int rec_sector(sqlite3_file*) { return 512; }
int rec_device(sqlite3_file*) { return 0; }

// Version 1 of the method table ends with xDeviceCharacteristics, so no shared-memory or
// memory-mapping methods are needed.
const sqlite3_io_methods recording_methods = {1, rec_close, rec_read, rec_write, rec_truncate, rec_sync,
                                              rec_size, rec_lock, rec_unlock, rec_reserved, rec_control,
                                              rec_sector, rec_device};

int rec_open(sqlite3_vfs*, const char*, sqlite3_file* file, int, int*) {
    // SQLite takes a file with a non-null pMethods as open and in need of xClose.
    file->pMethods = &recording_methods;
    return SQLITE_OK;
}

// The file methods are plain functions without access to the fixture, so they reach calls_ through
// the global recorded, which is set for the length of one test.
class JoinedLogFileTest : public ::testing::Test {
public:
    void SetUp() override {
        recorded = &calls_;
        failing_write_size = -1;
        vfs_.szOsFile = sizeof(RecordingFile);
        vfs_.xOpen = rec_open;
        // The size is worked out from this VFS, so szOsFile is filled in first.
        storage_.resize(static_cast<std::size_t>(joined_log_file_size(&vfs_)));
        open();
    }
    void TearDown() override {
        // Closing still notes its calls through recorded, so the pointer is cleared only
        // afterwards.
        close();
        recorded = nullptr;
    }

    void open() {
        // A failed assertion returns before open_ is set, so close() won't touch a file that never
        // opened.
        ASSERT_EQ(open_joined_log_file(&vfs_, "x-wal", file(), SQLITE_OPEN_WAL, nullptr), SQLITE_OK);
        open_ = true;
    }
    int close() {
        if (!open_) return SQLITE_OK;
        // Cleared first so that a test that closes the file itself doesn't get a second xClose
        // from TearDown.
        open_ = false;
        return file()->pMethods->xClose(file());
    }

    // The file object lives inside the bytes of storage_, so the vector must not be resized while
    // the file is open.
    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }
    int write(int amount, sqlite3_int64 offset) {
        // These bytes are gone when write() returns, so a layer that holds a header needs its own
        // copy of them.
        const std::vector<char> bytes(static_cast<std::size_t>(amount), 'x');
        return file()->pMethods->xWrite(file(), bytes.data(), amount, offset);
    }

    std::vector<std::string> calls_;
    sqlite3_vfs vfs_{};
    std::vector<char> storage_;  // as SQLite gives a file: the VFS's szOsFile bytes
    bool open_ = false;
};

// The header at 32 ends at 32 + 24 = 56, where its page starts, so the two join into 24 + 1024 =
// 1048 bytes at 32. In the other cases the held header has to go out as 24@32 ahead of the call
// that follows.
TEST_F(JoinedLogFileTest, AFrameHeaderReachesTheFileWithItsPageOrBeforeAnythingElse) {
    struct Case {
        const char* name;
        // Its result code is dropped in the loop, since these cases check only which calls arrive
        // and in what order.
        std::function<int(JoinedLogFileTest&)> after_header;  // what follows a header written at 32
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"its page", [](auto& t) { return t.write(1024, 56); }, {"write 1048@32"}},
        {"a write elsewhere", [](auto& t) { return t.write(1024, 2000); }, {"write 24@32", "write 1024@2000"}},
        {"another header", [](auto& t) { return t.write(24, 2000); }, {"write 24@32"}},  // held in its turn
        {"a read", [](auto& t) {
             char out[8];
             return t.file()->pMethods->xRead(t.file(), out, 8, 0);
         }, {"write 24@32", "read 8@0"}},
        {"a flush", [](auto& t) { return t.file()->pMethods->xSync(t.file(), SQLITE_SYNC_NORMAL); },
         {"write 24@32", "sync"}},
        {"a size", [](auto& t) {
             sqlite3_int64 size = 0;
             return t.file()->pMethods->xFileSize(t.file(), &size);
         }, {"write 24@32", "size"}},
        {"a truncation", [](auto& t) { return t.file()->pMethods->xTruncate(t.file(), 0); },
         {"write 24@32", "truncate"}},
        {"a lock", [](auto& t) { return t.file()->pMethods->xLock(t.file(), SQLITE_LOCK_SHARED); },
         {"write 24@32", "lock"}},
        {"a file control", [](auto& t) { return t.file()->pMethods->xFileControl(t.file(), 0, nullptr); },
         {"write 24@32", "control"}},
        {"the close", [](auto& t) { return t.close(); }, {"write 24@32", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may end with a header still held, as "another header" does at 2000. Closing
        // before calls_ is cleared keeps that header's write out of the next case's list.
        close();
        open();
        calls_.clear();
        ASSERT_EQ(write(24, 32), SQLITE_OK);
        EXPECT_TRUE(calls_.empty()) << "the header was written on its own";
        (void)c.after_header(*this);
        EXPECT_EQ(calls_, c.expected);
    }
}

// The header's own write has already reported success, so its failure can only surface in the
// later call that sends it.
TEST_F(JoinedLogFileTest, AHeldHeaderThatCannotBeWrittenFailsTheCallThatWritesIt) {
    failing_write_size = 24;
    ASSERT_EQ(write(24, 32), SQLITE_OK);
    EXPECT_EQ(file()->pMethods->xSync(file(), SQLITE_SYNC_NORMAL), SQLITE_IOERR_WRITE);
    EXPECT_EQ(calls_, (std::vector<std::string>{"write 24@32"})) << "the flush went ahead";
    // Now 24 bytes would succeed and the joined write of 24 + 1024 fails, which the page's write
    // has to report.
    failing_write_size = 1048;
    ASSERT_EQ(write(24, 32), SQLITE_OK);
    EXPECT_EQ(write(1024, 56), SQLITE_IOERR_WRITE);
}

// Offset 56 is where a page would follow a header at 32, but no header is held, so nothing is
// joined.
TEST_F(JoinedLogFileTest, WritesOfOtherSizesGoStraightThrough) {
    EXPECT_EQ(write(32, 0), SQLITE_OK);  // the log's own header
    EXPECT_EQ(write(4096, 56), SQLITE_OK);
    EXPECT_EQ(calls_, (std::vector<std::string>{"write 32@0", "write 4096@56"}));
}

// ---- through SQLite ----

// The log a step connection wrote, read afresh: a copy of the database and its log (not the log's
// index in shared memory) makes SQLite rebuild the index from the log, frame by frame, checking
// each frame's header and the checksum that covers the header and its page. A header written to
// the wrong place or with the wrong page ends the log there, and rows go missing.
TEST(JoinedLogFileThroughSqlite, WhatAStepConnectionLogsIsReadBackWholeAtEveryPageSize) {
    // With its header, a page makes a write of 1048, 4120 or 65560 bytes; 65536 is the largest
    // page size SQLite allows.
    for (const int page_size : {1024, 4096, 65536}) {
        SCOPED_TRACE(page_size);
        TempFolder dir;
        const auto db_path = dir / "log.db";
        // Stays open until the files are copied: by default SQLite checkpoints and deletes the log
        // when the last connection closes, which would leave no log to copy.
        auto holder = open_read_write(db_path);
        ASSERT_TRUE(holder.ok());
        // Has to come before the switch to WAL, after which SQLite no longer changes the page
        // size.
        ASSERT_TRUE(holder->execute("PRAGMA page_size=" + std::to_string(page_size)).ok());
        ASSERT_TRUE(holder->execute("PRAGMA journal_mode=WAL").ok());
        ASSERT_TRUE(holder->execute("CREATE TABLE t(n INTEGER PRIMARY KEY, b BLOB)").ok());
        {
            auto step = open_read_write_step(db_path);
            ASSERT_TRUE(step.ok()) << step.error().full_message();
            // Small commits, then one larger than the page cache, which spills pages into the log
            // in the middle of its transaction and writes some of them again.
            ASSERT_TRUE(step->execute("PRAGMA cache_size=10").ok());
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(step->execute("INSERT INTO t(b) VALUES (randomblob(300))").ok());
            ASSERT_TRUE(step->execute("BEGIN; WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                                      "WHERE i < 2000) INSERT INTO t(b) SELECT randomblob(200) FROM k; "
                                      "UPDATE t SET b = randomblob(250) WHERE n % 3 = 0; COMMIT;")
                            .ok());
        }
        const auto copy = dir / "copy.db";
        std::filesystem::copy_file(db_path, copy);
        // SQLite finds a log by the database's name plus "-wal", so the copy's log must be named
        // after the copy.
        std::filesystem::copy_file(db_path.string() + "-wal", copy.string() + "-wal");
        auto reader = open_read_write(copy);
        ASSERT_TRUE(reader.ok());
        // 50 + 2000 inserts give 2050 rows, and 683 of the keys 1 to 2050 divide by 3 (683 * 3 =
        // 2049). The other blobs are 300 or 200 bytes long, so a length of 250 picks out just the
        // updated rows.
        EXPECT_EQ(query_rows(*reader, "SELECT COUNT(*), SUM(length(b) = 250) FROM t")[0],
                  (std::vector<std::string>{"2050", "683"}));
        EXPECT_EQ(query_rows(*reader, "PRAGMA integrity_check")[0][0], "ok");
    }
}

}  // namespace
}  // namespace pelmarin
