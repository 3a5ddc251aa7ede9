#include "db/sqlite.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelmarin
