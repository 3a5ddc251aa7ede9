#include "db/page_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "db/db_test_support.hpp"
#include "db/sqlite.hpp"

namespace pelmarin {
namespace {

using testing::query_rows;
using testing::TempFolder;

TEST(PageCache, IsInPlaceOnceAConnectionIsOpen) {
    TempFolder dir;
    auto conn = open_read_write(dir / "t.db");
    ASSERT_TRUE(conn.ok()) << conn.error().full_message();
    EXPECT_TRUE(page_cache_installed());
}

std::string random_text(std::mt19937& rng, size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(length, '0');
    for (char& c : text) c = digits[rng() % 16];
    return text;
}

// Random keys in 1 KiB pages make SQLite rebalance and swap pages through its spare page number
// at most commits; rolled-back transactions that grew the file make it drop the pages past the
// end; a second connection's commits make the first drop its whole cache. Through all of that,
// with caches large enough to keep every page, both connections must read exactly what was
// committed and the file must stay whole.
TEST(PageCache, SplitsRollbacksAndAnotherWriterLeaveWhatWasCommitted) {
    TempFolder dir;
    auto first = open_read_write(dir / "t.db");
    ASSERT_TRUE(first.ok()) << first.error().full_message();
    ASSERT_TRUE(first->execute("PRAGMA page_size=1024").ok());
    ASSERT_TRUE(first->execute("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE(first->execute("CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT NOT NULL)").ok());
    ASSERT_TRUE(first->execute("CREATE INDEX t_v ON t (substr(v, 1, 40))").ok());
    auto second = open_read_write(dir / "t.db");
    ASSERT_TRUE(second.ok()) << second.error().full_message();
    for (SqliteConnection* conn : {&*first, &*second}) ASSERT_TRUE(conn->execute("PRAGMA cache_size=-65536").ok());

    std::mt19937 rng(20261218);
    std::map<std::string, std::string> committed;
    for (int round = 0; round < 1500; ++round) {
        SqliteConnection& conn = rng() % 5 == 0 ? *second : *first;
        std::map<std::string, std::string> after = committed;
        ASSERT_TRUE(conn.execute("BEGIN IMMEDIATE").ok());
        for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
            const std::string id = random_text(rng, 32);
            // Now and then a value that needs overflow pages of its own.
            const std::string v = random_text(rng, rng() % 8 == 0 ? 1500 + rng() % 3000 : 20 + rng() % 200);
            auto insert = conn.prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
            ASSERT_TRUE(insert.ok() && insert->bind(1, id).ok() && insert->bind(2, v).ok() && insert->run().ok());
            after[id] = v;
        }
        if (!after.empty() && rng() % 3 == 0) {
            auto victim = after.begin();
            std::advance(victim, rng() % after.size());
            auto remove = conn.prepare("DELETE FROM t WHERE id = ?1");
            ASSERT_TRUE(remove.ok() && remove->bind(1, victim->first).ok() && remove->run().ok());
            after.erase(victim);
        }
        if (rng() % 4 == 0) {
            ASSERT_TRUE(conn.execute("ROLLBACK").ok());
        } else {
            ASSERT_TRUE(conn.execute("COMMIT").ok());
            committed = std::move(after);
        }
    }

    std::vector<std::vector<std::string>> expected;
    for (const auto& [id, v] : committed) expected.push_back({id, v});
    for (SqliteConnection* conn : {&*first, &*second}) {
        EXPECT_EQ(query_rows(*conn, "SELECT id, v FROM t ORDER BY id"), expected);
        EXPECT_EQ(query_rows(*conn, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
    }
}

}  // namespace
}  // namespace pelmarin
