/*
 * Carries out the import command in one of three ways: planning only, queueing only, or queueing
 * and processing. A dry run is tested first and wins over processing. The processing path enqueues
 * and drains inside one session, waits for the batch to settle, and only then opens notes and
 * reads the outcome that becomes the exit code.
 */
#include "cli/import_command.hpp"


#include "agent/scheduler/batch_settle.hpp"
#include "agent/scheduler/drain.hpp"
#include "cli/clipboard.hpp"
#include "cli/open_imported_notes.hpp"
#include "cli/table.hpp"
#include "config/config_language.hpp"
#include "processor/dry_run/dry_run.hpp"
#include "queue/enqueue/enqueue.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::cli {

// The order matters: with 5 items, 2 failures give 6, and the size limit is considered only once
// all 5 have failed. Then 5 size failures give 3, but 4 give 1.
ExitCode processed_import_exit_code(const BatchOutcome& outcome) {
    if (outcome.failed == 0) return 0;
    if (outcome.failed < outcome.items) return 6;
    return outcome.failed_on_size_limit == outcome.failed ? 3 : 1;
}

Result<ExitCode> run_import(AppContext ctx, const ImportCommand& args, std::ostream& out) {
    const std::vector<std::string> tags = args.tags ? split_comma_list(*args.tags) : std::vector<std::string>{};
    std::vector<std::filesystem::path> paths = args.paths;
    // Clipboard paths are added after the command-line ones, and a failed clipboard read ends the
    // import before anything is planned or queued.
    if (args.clipboard) {
        PEL_TRY(std::vector<std::filesystem::path> pasted, read_clipboard_paths());
        paths.insert(paths.end(), pasted.begin(), pasted.end());
    }

    if (args.dry_run) {
        // Each row is printed as it is planned, so that a plan of many files is never held whole.
        if (args.json) {
            DryRunJsonWriter json(out);
            PEL_TRY_STATUS(plan_dry_run_rows(ctx, args.target, args.template_name, tags, paths, [&](DryRunRow row) {
                json.write(row);
                return Status{};
            }));
            json.finish();
        } else {
            DryRunTableWriter table(config_language(ctx.config), out);
            PEL_TRY_STATUS(plan_dry_run_rows(ctx, args.target, args.template_name, tags, paths, [&](DryRunRow row) {
                table.write(row);
                return Status{};
            }));
        }
        out.flush();
        return ExitCode{0};
    }

    // Without processing, success means only that the items were queued; the open option is not
    // looked at on this path.
    if (!args.process) {
        PEL_TRY_STATUS(enqueue_paths(ctx, args.target, args.template_name, tags, std::move(paths), out));
        return ExitCode{0};
    }
    EnqueueSummary summary;
    {
        // The step connection's scope closes before the drain, and the session's scope closes
        // before the wait below.
        PEL_TRY(ProcessorSession session, ProcessorSession::begin(ctx, true));
        {
            PEL_TRY(StepConnection conn, session.step_connection());
            PEL_TRY(summary, enqueue_paths(ctx, *conn, args.target, args.template_name, tags, std::move(paths), out));
        }
        PEL_TRY_STATUS(drain_queue(ctx, session, out));
    }
    out.flush();
    // Another processor may still be storing items of this batch; the exit code counts them too.
    PEL_TRY_STATUS(wait_for_batch_to_settle(ctx, summary.batch_id));
    if (args.open) PEL_TRY_STATUS(open_imported_notes(ctx, summary.batch_id));
    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    QueueRepository repo(conn);
    PEL_TRY(BatchOutcome outcome, repo.batch_outcome(summary.batch_id));
    return processed_import_exit_code(outcome);
}

// The context is moved out of the run, so it must not be used through the run afterwards.
Result<ExitCode> handle_import(CommandRun& run) {
    return run_import(std::move(*run.context), std::get<ImportCommand>(run.command));
}

}  // namespace pelmarin::cli
