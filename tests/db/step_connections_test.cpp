/*
 * Exercises the lending of database connections to steps, where dropping what open() returned, at
 * the end of a scope, ends the step. The fixture sets up one database in a temporary folder, and
 * each test then drives its own StepConnections against it. The tests tell connections apart by
 * their raw handles, and read settings and rows back through SQL to see what one step leaves for
 * the next.
 */
#include "db/step_connections.hpp"

#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

using testing::config_in;
using testing::query_rows;
using testing::TempFolder;

class StepConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = init_database(config_in(dir_.path()));
        ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
        ctx_ = std::move(*loaded);
        // Stays open for the whole test, so a connection borrowed by a step is not the only one on
        // the database.
        keeper_ = std::make_unique<SqliteConnection>(std::move(*open_queue_db(ctx_)));
    }

    std::string synchronous(SqliteConnection& conn) { return query_rows(conn, "PRAGMA synchronous")[0][0]; }
    // Joins the ids in sorted order, so rows b and a read as "ab" and an empty table as "".
    std::string batch_ids(SqliteConnection& conn) {
        std::string ids;
        for (const auto& row : query_rows(conn, "SELECT batch_id FROM batches ORDER BY batch_id")) ids += row[0];
        return ids;
    }
    Status insert_batch(SqliteConnection& conn, const std::string& id) {
        Batch batch = new_batch("cli", "default", 0);
        batch.batch_id = id;
        return QueueRepository(conn).insert_batch(batch);
    }

    // Members are destroyed in reverse order, so keeper_ closes its connection before dir_ goes.
    TempFolder dir_;
    AppContext ctx_;
    std::unique_ptr<SqliteConnection> keeper_;
};

// A connection kept between steps must see what other connections (other processes) committed
// in between, and must not carry over what the step before it left behind.
TEST_F(StepConnectionsTest, AKeptConnectionStartsEachStepAfresh) {
    StepConnections steps(ctx_);
    sqlite3* first_handle = nullptr;
    {
        auto step = steps.open();
        ASSERT_TRUE(step.ok()) << step.error().full_message();
        first_handle = (**step).handle();
        EXPECT_EQ(synchronous(**step), "1");  // NORMAL
        ASSERT_TRUE(insert_batch(**step, "a").ok());
        ASSERT_TRUE(set_durable_commits(**step, true).ok());  // left durable by its step
    }
    auto writer = open_read_write(ctx_.db_path);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(insert_batch(*writer, "b").ok());

    auto step = steps.open();
    ASSERT_TRUE(step.ok());
    EXPECT_EQ((**step).handle(), first_handle) << "the idle connection was not reused";
    EXPECT_EQ(synchronous(**step), "1");
    EXPECT_EQ(batch_ids(**step), "ab");
}

TEST_F(StepConnectionsTest, AConnectionLeftInATransactionIsNotReused) {
    StepConnections steps(ctx_);
    {
        auto step = steps.open();
        ASSERT_TRUE(step.ok());
        ASSERT_TRUE((**step).execute("BEGIN IMMEDIATE").ok());
        ASSERT_TRUE(insert_batch(**step, "a").ok());
    }
    auto step = steps.open();
    ASSERT_TRUE(step.ok());
    EXPECT_FALSE((**step).in_transaction());
    EXPECT_EQ(batch_ids(**step), "");
    // The abandoned transaction was rolled back, not left holding the write lock.
    EXPECT_TRUE(insert_batch(**step, "b").ok());
}

TEST_F(StepConnectionsTest, AStepOpenedWhileAnotherIsHeldGetsItsOwnConnection) {
    StepConnections steps(ctx_);
    // Both results stay alive to the end of the test, so the second open() finds no idle
    // connection.
    auto outer = steps.open();
    auto inner = steps.open();
    ASSERT_TRUE(outer.ok() && inner.ok());
    EXPECT_NE((**outer).handle(), (**inner).handle());
}

}  // namespace
}  // namespace pelmarin
