/*
 * Lists, shows, retries and undoes batches over a single queue connection that run_jobs opens and
 * lends to each subcommand. Undo is handed off first because it yields an exit code of its own;
 * the others return a plain status, which run_jobs turns into 0 or the error. List and show check
 * their flags before querying, then print either one JSON document or tables.
 */
#include "cli/jobs_command.hpp"

#include "cli/jobs_undo.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cli/jobs_output.hpp"
#include "cli/jobs_undo.hpp"
#include "cli/table.hpp"
#include "cli/unsettled_batch.hpp"
#include "common/terminal_text.hpp"
#include "config/config_language.hpp"
#include "i18n/catalog.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {
namespace {

// Spelled in lower case because status_filter compares its lowered input with them exactly; a new
// batch status must be added here before it can be used as a filter.
constexpr std::string_view kBatchStatuses[] = {"queued", "running",  "success",         "duplicate",
                                               "failed", "undone", "partially_undone"};

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "FAILED" is accepted and passed on as "failed". An absent filter becomes an empty optional,
// while an unknown word is a failure that quotes the lowered form.
Result<std::optional<std::string>> status_filter(const std::optional<std::string>& status, std::string_view language) {
    if (!status) return std::optional<std::string>{};
    std::string lowered = ascii_lower(*status);
    if (std::find(std::begin(kBatchStatuses), std::end(kBatchStatuses), lowered) == std::end(kBatchStatuses)) {
        return ErrorChain::message(fill_named(translate("cli.unsupported_status", language), "{status}", lowered));
    }
    return std::optional<std::string>(std::move(lowered));
}

Status list_batches(SqliteConnection& conn, const JobsList& args, std::string_view language, std::ostream& out) {
    PEL_TRY_STATUS(json_table_conflict(args.json, args.table, language));
    PEL_TRY(std::optional<std::string> status, status_filter(args.status, language));
    // The database counts in signed 64 bits; a larger limit means the same as no limit.
    const auto limit = static_cast<int64_t>(
        std::min<std::uint64_t>(args.limit, static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max())));
    QueueRepository repo(conn);
    PEL_TRY(std::vector<Batch> batches, repo.list_batches_by_status(limit, status));
    if (args.json) {
        // Created as an array explicitly, so that an empty result prints as an empty list and not
        // as null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Batch& batch : batches) list.push_back(batch_list_entry(batch));
        out << pretty_json(list) << '\n';
        return {};
    }
    out << batch_table_header() << '\n';
    for (const Batch& batch : batches) out << batch_table_row(batch) << '\n';
    return {};
}

Status show_batch(SqliteConnection& conn, const JobsShow& args, std::string_view language, std::ostream& out) {
    PEL_TRY_STATUS(json_table_conflict(args.json, args.table, language));
    QueueRepository repo(conn);
    // The batch and its items are both read before the first line is printed, so a failure of
    // either leaves no partial output.
    PEL_TRY(Batch batch, repo.get_batch(args.batch_id));
    PEL_TRY(std::vector<QueueItem> items, repo.items_of_batch(args.batch_id));
    if (args.json) {
        // The JSON form is built from the batch and its items alone; the events are printed only
        // in the table form.
        out << pretty_json(batch_detail(batch, items)) << '\n';
        return {};
    }
    // Stored text goes through terminal_text before it is printed, so that it cannot act on the
    // terminal; the item count is a number and needs no escaping.
    out << fill_positional(translate("cli.batch", language), {terminal_text(batch.batch_id)}) << '\n';
    out << fill_positional(translate("cli.status", language), {terminal_text(batch.status)}) << '\n';
    out << fill_positional(translate("cli.source", language), {terminal_text(batch.source)}) << '\n';
    out << fill_positional(translate("cli.target", language), {terminal_text(batch.target_id)}) << '\n';
    out << fill_positional(translate("cli.items", language), {std::to_string(items.size())}) << '\n';
    out << item_table_header() << '\n';
    for (const QueueItem& item : items) out << item_table_row(item) << '\n';
    PEL_TRY_STATUS(print_entity_events(conn, "batch", batch.batch_id, out));
    // Read again: the events follow the items as they are now.
    PEL_TRY(std::vector<QueueItem> again, repo.items_of_batch(args.batch_id));
    for (const QueueItem& item : again) PEL_TRY_STATUS(print_entity_events(conn, "item", item.item_id, out));
    return {};
}

Status retry_batch(const AppContext& ctx, SqliteConnection& conn, const JobsRetry& args, std::string_view language,
                   std::ostream& out) {
    QueueRepository repo(conn);
    // Has to succeed before any item is moved; otherwise the retry ends here with the queue items
    // not yet requeued by it.
    PEL_TRY_STATUS(batch_after_recovery(ctx, repo, args.batch_id));
    // Only the items this retry moved get their event: another retry of the batch at the same
    // time writes those of the items it moved.
    PEL_TRY(const std::vector<std::string> retried, repo.requeue_failed_items(args.batch_id));
    for (const std::string& item_id : retried) {
        nlohmann::json payload = {{"batch_id", args.batch_id}, {"status", "queued"}};
        PEL_TRY_STATUS(repo.insert_event(new_event("item", item_id, "item.retry_queued", std::move(payload))));
    }
    // The number is that of the items actually moved, so a batch with nothing to requeue prints 0
    // and still succeeds.
    out << fill_named(translate("cli.retried_items", language), "{retried}", std::to_string(retried.size())) << '\n';
    return {};
}

}  // namespace

Result<ExitCode> run_jobs(AppContext ctx, const JobsCommand& command, std::ostream& out) {
    // Opened before the arguments are checked, so a failure to open the queue is reported ahead of
    // conflicting flags or a bad status.
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    if (const auto* undo = std::get_if<JobsUndo>(&command)) return run_jobs_undo(ctx, conn, *undo, out);
    const std::string language = config_language(ctx.config);
    Status done = std::visit(
        [&](const auto& args) -> Status {
            using T = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<T, JobsList>) return list_batches(conn, args, language, out);
            else if constexpr (std::is_same_v<T, JobsShow>) return show_batch(conn, args, language, out);
            else if constexpr (std::is_same_v<T, JobsRetry>) return retry_batch(ctx, conn, args, language, out);
            else return {};  // undo returned above
        },
        command);
    // Flushed before the status is examined, so that lines printed ahead of a failure are out
    // before the caller handles the error.
    out.flush();
    if (!done) return std::move(done).error();
    return ExitCode{0};
}

Result<ExitCode> handle_jobs(CommandRun& run) {
    // Moves the context out of the run, which leaves the run without a usable one.
    return run_jobs(std::move(*run.context), std::get<JobsCommand>(run.command));
}

}  // namespace pelmarin::cli
