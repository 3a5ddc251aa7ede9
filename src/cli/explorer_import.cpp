/*
 * Queues the paths chosen in Explorer as one batch and reports the result in a toast. A queue-only
 * run stops after the enqueue; a full run drains the queue in a processor session, waits for the
 * batch to settle, then reads its items back from the database and counts them. The batch id and
 * the rule summary from the enqueue carry through to the final toast, and the counts decide both
 * its text and the exit code.
 */
#include "cli/explorer_import.hpp"

#include <sstream>

#include "agent/scheduler/batch_settle.hpp"
#include "agent/scheduler/drain.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

// The catalog key of the text variant for the batch's templates.
std::string variant_key(std::string_view stem, const RuleSummary& rule) {
    // The stem toast.queued with a single template gives toast.queued_single, so the catalog needs
    // the _none, _single and _multiple texts for every stem passed in here.
    switch (rule.kind) {
        case RuleSummary::Kind::None:
            return std::string(stem) + "_none";
        case RuleSummary::Kind::Single:
            return std::string(stem) + "_single";
        case RuleSummary::Kind::Multiple:
            break;
    }
    return std::string(stem) + "_multiple";
}

// Fills count, then target, then (one rule only) rule, each a plain replacement of every
// occurrence, in that order, so text a value brings in may itself be replaced by a later step.
std::string fill(std::string text, std::int64_t count, std::optional<std::string_view> target, const RuleSummary& rule) {
    text = fill_named(text, "{count}", std::to_string(count));
    if (target) text = fill_named(text, "{target}", *target);
    if (rule.kind == RuleSummary::Kind::Single) text = fill_named(text, "{rule}", rule.template_name);
    return text;
}

}  // namespace

// The label and the rule come from the enqueue itself, so no database read is needed.
ToastContent queued_toast(const EnqueueSummary& summary, std::string_view language) {
    return ToastContent{translate("toast.title", language),
                        fill(translate(variant_key("toast.queued", summary.routing_rule), language), summary.queued,
                             summary.target_label, summary.routing_rule),
                        "Batch " + summary.batch_id};
}

ToastContent finish_toast(const BatchCounts& counts, const RuleSummary& rule, std::string_view target_label,
                          std::string_view batch_id, std::string_view language) {
    ToastContent toast;
    toast.title = translate("toast.title", language);
    // One failure is enough to choose this branch: 7 successes and 2 failures show the count 2 and
    // the retry hint, and neither the successes nor the duplicates are mentioned. No target is
    // passed, so a {target} in these texts would stay as it is.
    if (counts.failures > 0) {
        toast.body = fill(translate(variant_key("toast.finish_failures", rule), language), counts.failures,
                          std::nullopt, rule);
        toast.detail = fill_named(translate("toast.retry_hint", language), "{batch_id}", batch_id);
    } else {
        toast.body =
            fill(translate(variant_key("toast.imported", rule), language), counts.successes, target_label, rule);
        toast.detail = counts.duplicates > 0
                           ? fill_named(translate("toast.duplicate_skipped", language), "{count}",
                                        std::to_string(counts.duplicates))
                           : translate("toast.no_duplicates", language);
    }
    return toast;
}

// Duplicates count as a good outcome beside failures: 0 successes, 1 duplicate and 2 failures give
// 6, while 2 failures alone give 1. A batch with no counted items at all gives 0.
int explorer_import_exit_code(const BatchCounts& counts) {
    if (counts.failures == 0) return 0;
    return counts.successes > 0 || counts.duplicates > 0 ? 6 : 1;
}

Result<int> run_explorer_import(const AppContext& ctx, bool queue_only, const std::optional<std::string>& template_name,
                                const std::optional<std::string>& tags, std::vector<std::filesystem::path> paths) {
    const std::vector<std::string> tag_list = tags ? split_comma_list(*tags) : std::vector<std::string>{};
    // The toast texts fall back to English when the configuration sets no language.
    const std::string language = ctx.config.import.language.value_or("en");

    if (queue_only) {
        PEL_TRY(EnqueueSummary summary, enqueue_paths(ctx, std::nullopt, template_name, tag_list, std::move(paths)));
        show_toast_with_icon(queued_toast(summary, language));
        return 0;
    }
    // Declared outside the session's scope because the batch id and the rule summary are needed
    // after the session has ended.
    EnqueueSummary summary;
    {
        // The session begins before the enqueue, so a failure to begin it leaves nothing queued.
        // The inner scope ends the use of the step connection before drain_queue works with the
        // same session.
        PEL_TRY(ProcessorSession session, ProcessorSession::begin(ctx, true));
        {
            PEL_TRY(StepConnection conn, session.step_connection());
            PEL_TRY(summary, enqueue_paths(ctx, *conn, std::nullopt, template_name, tag_list, std::move(paths)));
        }
        PEL_TRY_STATUS(drain_queue(ctx, session));
    }
    // Launchers started together drain one queue: items of this batch may still be stored by
    // another one, and the toast must not count them as nothing.
    PEL_TRY_STATUS(wait_for_batch_to_settle(ctx, summary.batch_id));
    BatchCounts counts;
    std::string target_id;
    {
        PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
        QueueRepository repo(conn);
        PEL_TRY(Batch batch, repo.get_batch(summary.batch_id));
        PEL_TRY(std::vector<QueueItem> items, repo.items_of_batch(summary.batch_id));
        target_id = batch.target_id;
        for (const QueueItem& item : items) {
            // Items with another status are left out of all three counts and so affect neither the
            // toast nor the exit code.
            if (item.status == "success") ++counts.successes;
            else if (item.status == "failed") ++counts.failures;
            else if (item.status == "duplicate") ++counts.duplicates;
        }
    }
    std::string target_label = "mixed";
    // "mixed" is a marker stored in place of a target id, so it must not be looked up in the
    // configuration.
    if (target_id != "mixed") {
        PEL_TRY(Target target, find_target(ctx.config, target_id));
        target_label = target.name;
    }
    show_toast_with_icon(finish_toast(counts, summary.routing_rule, target_label, summary.batch_id, language));
    return explorer_import_exit_code(counts);
}

// Uses fixed English and takes nothing but the error, so it needs no loaded configuration.
void show_import_failed_toast(const ErrorChain& failure) {
    show_toast_with_icon(ToastContent{translate("toast.title", "en"), translate("toast.import_failed_before", "en"),
                                      failure.outermost_message()});
}

}  // namespace pelmarin
