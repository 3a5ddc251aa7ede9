#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "db/db_test_support.hpp"

namespace pelmarin {
namespace {

using testing::query_rows;
using testing::TempFolder;

// An empty text is a value, not an absent one: a view with no storage behind it must not
// reach SQLite as a null pointer, which SQLite takes for NULL.
TEST(SqliteStatement, EmptyTextIsBoundAsTextNotNull) {
    TempFolder dir;
    auto conn = open_read_write(dir / "t.db");
    ASSERT_TRUE(conn.ok()) << conn.error().full_message();
    ASSERT_TRUE(conn->execute("CREATE TABLE t (v TEXT NOT NULL)").ok());

    auto insert = conn->prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert.ok());
    ASSERT_TRUE(insert->bind(1, std::string_view{}).ok());
    auto ran = insert->run();
    ASSERT_TRUE(ran.ok()) << ran.error().full_message();

    EXPECT_EQ(query_rows(*conn, "SELECT typeof(v), length(v) FROM t"),
              (std::vector<std::vector<std::string>>{{"text", "0"}}));
}

// Dropped statements are kept and handed out again for the same text; a kept one must come back
// as if freshly compiled: no bindings of its last use, and no read of the database left open
// (a half-read SELECT would otherwise pin its snapshot and miss later commits).
TEST(SqliteStatement, AReusedStatementStartsUnboundOnTheNewestData) {
    TempFolder dir;
    auto conn = open_read_write(dir / "t.db");
    auto other = open_read_write(dir / "t.db");
    ASSERT_TRUE(conn.ok() && other.ok());
    ASSERT_TRUE(conn->execute("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE(conn->execute("CREATE TABLE t (v TEXT NOT NULL)").ok());
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('a'), ('b')").ok());

    const std::string select = "SELECT v FROM t ORDER BY v";
    {
        auto half_read = conn->prepare(select);
        ASSERT_TRUE(half_read.ok());
        ASSERT_TRUE(*half_read->step());  // one row of two, then dropped
    }
    ASSERT_TRUE(other->execute("INSERT INTO t VALUES ('c')").ok());
    EXPECT_EQ(query_rows(*conn, select), (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));

    const std::string insert = "INSERT INTO t (v) VALUES (?1)";
    {
        auto first = conn->prepare(insert);
        ASSERT_TRUE(first.ok() && first->bind(1, "d").ok() && first->run().ok());
    }
    auto unbound = conn->prepare(insert);
    ASSERT_TRUE(unbound.ok());
    auto ran = unbound->run();
    ASSERT_FALSE(ran.ok()) << "the binding of the statement's last use was kept";
    EXPECT_EQ(ran.error().full_message(), "NOT NULL constraint failed: t.v");
}

TEST(SqliteStatement, TwoStatementsOfOneTextRunSideBySide) {
    TempFolder dir;
    auto conn = open_read_write(dir / "t.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2)").ok());
    const std::string select = "SELECT v FROM t ORDER BY v";
    std::vector<std::string> pairs;
    for (int round = 0; round < 2; ++round) {  // the second round runs on kept statements
        auto outer = conn->prepare(select);
        ASSERT_TRUE(outer.ok());
        while (*outer->step()) {
            auto inner = conn->prepare(select);
            ASSERT_TRUE(inner.ok());
            while (*inner->step())
                pairs.push_back(std::to_string(*outer->column_int64(0)) + std::to_string(*inner->column_int64(0)));
        }
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"11", "12", "21", "22", "11", "12", "21", "22"}));
}

TEST(SqliteStatement, MayBeDroppedAfterItsConnection) {
    TempFolder dir;
    std::optional<SqliteStatement> outlives;
    {
        auto conn = open_read_write(dir / "t.db");
        ASSERT_TRUE(conn.ok());
        auto stmt = conn->prepare("SELECT 1");
        ASSERT_TRUE(stmt.ok());
        outlives.emplace(std::move(*stmt));
        auto kept = conn->prepare("SELECT 2");  // goes back to the cache, closed with it
        ASSERT_TRUE(kept.ok());
    }
    outlives.reset();
}

}  // namespace
}  // namespace pelmarin
