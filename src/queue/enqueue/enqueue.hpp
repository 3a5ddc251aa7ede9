#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// Which templates the files of one batch were given; files without one do not count.
struct RuleSummary {
    enum class Kind { None, Single, Multiple };
    Kind kind = Kind::None;
    std::string template_name;  // Single only
    bool operator==(const RuleSummary&) const = default;
};

// Gathers a batch's templates one file at a time, keeping only what the summary needs.
class RuleTally {
public:
    void add(const std::optional<std::string>& template_name);
    RuleSummary summary() const;

private:
    std::optional<std::string> first_;
    bool multiple_ = false;
};

// The templates routed to a batch's files, one entry per file.
RuleSummary summarize_rule(const std::vector<std::optional<std::string>>& templates);

struct EnqueueSummary {
    std::string batch_id;
    std::string target_label;  // the batch's target name, or "mixed"
    RuleSummary routing_rule;
    int64_t queued = 0;
};

// Expands the paths into files and records one batch (source "cli"), one item per file and their
// "queued" events in one durable transaction, then prints the queued summary to `out`. Files are
// routed and written as the walk finds them, so memory stays flat however many there are.
// Nothing is written when expansion, routing or the database fails.
Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out = std::cout);

// The same on a connection the caller holds. A processor that queues a batch before it drains it
// passes the connection its steps use next, whose page cache then holds the rows and index
// pages the queueing wrote, which the steps read and change straight away.
Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, SqliteConnection& conn,
                                     const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out = std::cout);

}  // namespace pelmarin
