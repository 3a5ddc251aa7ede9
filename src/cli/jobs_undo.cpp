#include "cli/jobs_undo.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/batch_undo.hpp"
#include "i18n/catalog.hpp"
#include "queue/repository/queue_repository.hpp"
#include "queue/repository/value_sets.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_jobs_undo(const AppContext& context, SqliteConnection& conn, const JobsUndo& command,
                               std::ostream& out, std::ostream& err) {
    const std::string language = context.config.import.language.value_or("en");
    QueueRepository repo(conn);

    PEL_TRY(const Batch batch, repo.get_batch(command.batch_id));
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
    options.config = &context.config;
    options.warnings = &err;
    PEL_TRY(const UndoCounts counts, undo_success_items(repo, batch, options));

    if (counts.batch_completed) {
        PEL_TRY_STATUS(repo.insert_event(new_event(EntityType::batch, command.batch_id,
                                                   EventType::batch_undo_completed,
                                                   {{"status", undone_batch_status(counts)},
                                                    {"deleted", counts.deleted},
                                                    {"skipped_modified", counts.skipped},
                                                    {"force", command.force}})));
    }

    out << fill_positional(translate("cli.undo_complete", language),
                           {std::to_string(counts.deleted), std::to_string(counts.skipped)})
        << '\n';
    return static_cast<ExitCode>(counts.skipped > 0 ? 6 : 0);
}

}  // namespace pelmarin::cli
