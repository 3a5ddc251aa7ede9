#include "db/step_connections.hpp"

namespace pelmarin {

StepConnection::~StepConnection() {
    if (owner_ != nullptr) owner_->give_back(std::move(conn_));
}

Result<StepConnection> StepConnections::open() {
    if (idle_.empty()) {
        PEL_TRY(SqliteConnection conn, open_queue_step(*ctx_));
        return StepConnection(*this, std::move(conn));
    }
    SqliteConnection conn = std::move(idle_.back());
    idle_.pop_back();
    // The step before may have ended on a durable commit that failed half-way.
    PEL_TRY_STATUS(set_durable_commits(conn, false));
    return StepConnection(*this, std::move(conn));
}

void StepConnections::give_back(SqliteConnection conn) {
    // A step that left a transaction open (a failure while rolling back) gives its connection
    // up: the next step must start on a connection that sees every commit.
    if (conn.handle() == nullptr || conn.in_transaction() || idle_.size() >= max_idle) return;
    idle_.push_back(std::move(conn));
}

}  // namespace pelmarin
