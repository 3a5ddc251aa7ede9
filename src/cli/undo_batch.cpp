/*
 * Undoes one batch in a fixed order: load the context, open the queue database, settle a stranded
 * batch, judge its status, and only then take copies back. A batch already undone is a normal
 * answer, while one still queued or running is an error.
 */
#include "cli/undo_batch.hpp"

#include <fmt/format.h>

#include "cli/batch_undo.hpp"
#include "cli/unsettled_batch.hpp"
#include "db/app_context.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {

Result<std::string> undo_batch(const std::string& app_data_dir, const std::string& batch_id) {
    PEL_TRY(const AppContext context, load_app_context_in(platform::path_from_utf8(app_data_dir)));
    PEL_TRY(SqliteConnection conn, open_queue_db(context));
    QueueRepository repo(conn);

    // Recovery has to come before the status checks, or a batch left running by a dead processor
    // would be refused below.
    PEL_TRY(const Batch batch, batch_after_recovery(context, repo, batch_id));
    if (batch.status == BatchStatus::undone || batch.status == BatchStatus::partially_undone) {
        return std::string("Batch already undone.");
    }
    if (batch.status == BatchStatus::queued || batch.status == BatchStatus::running) {
        return ErrorChain::message(fmt::format("Cannot undo batch while it is {}.", batch.status));
    }

    UndoOptions options;
    options.form = UndoForm::SettingsScreen;
    options.inject_frontmatter = context.config.import.inject_frontmatter;
    // The options point into the local context, which must therefore outlive the undo call.
    options.config = &context.config;
    PEL_TRY(const UndoCounts counts, undo_success_items(conn, batch, options));
    return fmt::format("Undo complete: {} deleted, {} skipped.", counts.deleted, counts.skipped);
}

}  // namespace pelmarin::cli
