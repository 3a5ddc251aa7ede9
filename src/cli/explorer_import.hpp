#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "db/app_context.hpp"
#include "queue/enqueue/enqueue.hpp"
#include "shell/toast.hpp"

namespace pelmarin {

// The outcome of one batch after the drain, counted by exact status.
struct BatchCounts {
    std::int64_t successes = 0;   // "success"
    std::int64_t failures = 0;    // "failed"
    std::int64_t duplicates = 0;  // "duplicate"
};

// The toast of a queue-only run.
ToastContent queued_toast(const EnqueueSummary& summary, std::string_view language);

// The toast after the drain: the failure count with the retry hint, else the imported count
// with the duplicates.
ToastContent finish_toast(const BatchCounts& counts, const RuleSummary& rule, std::string_view target_label,
                          std::string_view batch_id, std::string_view language);

// 0 without failures; 6 when something else was imported or found stored; 1 when all failed.
int explorer_import_exit_code(const BatchCounts& counts);

// What the Explorer menu starts: queues the paths as one batch, then either reports the queued
// batch or drains the whole queue and reports this batch's outcome, in a toast. Returns the exit
// code; failures are the caller's to show with show_import_failed_toast.
Result<int> run_explorer_import(const AppContext& ctx, bool queue_only, const std::optional<std::string>& template_name,
                                const std::optional<std::string>& tags, std::vector<std::filesystem::path> paths);

// The toast of a run that failed before it could report: English texts, the failure's outermost
// message as its third line.
void show_import_failed_toast(const ErrorChain& failure);

}  // namespace pelmarin
