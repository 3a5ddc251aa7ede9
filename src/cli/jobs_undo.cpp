/*
 * Undoes one batch: reads it through the recovery step, turns away batches whose status rules an
 * undo out, leaves the removal to undo_success_items and reports the counts it returns.
 */
#include "cli/jobs_undo.hpp"

#include <fmt/format.h>

#include "cli/batch_undo.hpp"
#include "cli/unsettled_batch.hpp"
#include "i18n/catalog.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_jobs_undo(const AppContext& context, SqliteConnection& conn, const JobsUndo& command,
                               std::ostream& out, std::ostream& err) {
    const std::string language = context.config.import.language.value_or("en");
    QueueRepository repo(conn);

    PEL_TRY(const Batch batch, batch_after_recovery(context, repo, command.batch_id));
    // A repeated undo is no error. A partially undone batch also ends here, with or without force,
    // so its skipped copies are not tried again.
    if (batch.status == BatchStatus::undone || batch.status == BatchStatus::partially_undone) {
        // Every placeholder carries the id, whatever the language's text holds.
        out << fill_named(translate("cli.batch_already_undone", language), "{}", command.batch_id) << '\n';
        return ExitCode{0};
    }
    if (batch.status == BatchStatus::queued || batch.status == BatchStatus::running) {
        return ErrorChain::message(
            fmt::format("Cannot undo batch '{}' while it is {}.", command.batch_id, batch.status));
    }

    UndoOptions options;
    options.form = UndoForm::CommandLine;
    options.force = command.force;
    options.inject_frontmatter = context.config.import.inject_frontmatter;
    // The options hold only pointers to the configuration and the error stream; both outlive the
    // call below.
    options.config = &context.config;
    options.warnings = &err;
    PEL_TRY(const UndoCounts counts, undo_success_items(conn, batch, options));

    out << fill_positional(translate("cli.undo_complete", language),
                           {std::to_string(counts.deleted), std::to_string(counts.skipped)})
        << '\n';
    // One skipped copy is enough: 4 deleted and 1 skipped gives 6, 4 deleted and none skipped
    // gives 0.
    return static_cast<ExitCode>(counts.skipped > 0 ? 6 : 0);
}

}  // namespace pelmarin::cli
