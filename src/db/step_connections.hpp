#pragma once

#include <utility>
#include <vector>

#include "common/result.hpp"
#include "db/app_context.hpp"
#include "db/sqlite.hpp"

namespace pelmarin {

class StepConnections;

// The connection of one processing step, borrowed from its processor's StepConnections and
// handed back when dropped.
class StepConnection {
public:
    StepConnection(StepConnection&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), conn_(std::move(other.conn_)) {}
    StepConnection& operator=(StepConnection&&) = delete;
    StepConnection(const StepConnection&) = delete;
    StepConnection& operator=(const StepConnection&) = delete;
    ~StepConnection();

    SqliteConnection& operator*() { return conn_; }
    SqliteConnection* operator->() { return &conn_; }

private:
    friend class StepConnections;
    StepConnection(StepConnections& owner, SqliteConnection conn) : owner_(&owner), conn_(std::move(conn)) {}

    StepConnections* owner_;
    SqliteConnection conn_;
};

// The connections that one processor's steps open, one after another, on its thread. Each step
// still gets a connection of its own, with no transaction open, for its statements alone; what
// the processor keeps between steps is the open file, the schema SQLite has read, its page
// cache and its compiled statements, which a fresh open would build again at every step of
// every item. Must outlive the connections it hands out.
class StepConnections {
public:
    explicit StepConnections(const AppContext& ctx) : ctx_(&ctx) {}
    StepConnections(const StepConnections&) = delete;
    StepConnections& operator=(const StepConnections&) = delete;

    // An idle connection, or a new one from open_queue_step, with commits not flushed one by one.
    Result<StepConnection> open();

private:
    friend class StepConnection;
    void give_back(SqliteConnection conn);

    // Steps run one after another; a second idle connection is kept only for a step opened
    // while another is still held.
    static constexpr size_t max_idle = 2;

    const AppContext* ctx_;
    std::vector<SqliteConnection> idle_;
};

}  // namespace pelmarin
