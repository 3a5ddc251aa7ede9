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

// The templates routed to a batch's files, one entry per file.
RuleSummary summarize_rule(const std::vector<std::optional<std::string>>& templates);

struct EnqueueSummary {
    std::string batch_id;
    std::string target_label;  // the batch's target name, or "mixed"
    RuleSummary routing_rule;
    int64_t queued = 0;
};

// Expands the paths into files, routes every one of them before anything is written, then
// records one batch (source "cli"), one item per file and their "queued" events, and prints the
// queued summary to `out`. Nothing is written when expansion or routing fails; the inserts are
// separate statements, so a database failure between them leaves the rows written so far.
Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out = std::cout);

}  // namespace pelmarin
