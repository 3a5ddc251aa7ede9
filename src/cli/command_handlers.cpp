#include "cli/command_handlers.hpp"

#include "cli/config_command.hpp"
#include "cli/jobs_undo.hpp"
#include "cli/targets_command.hpp"
#include "cli/vault_command.hpp"

namespace pelmarin::cli {
namespace {

// The context the entry loaded for the command's row, taken over so that it ends with the
// handler call.
AppContext row_context(CommandRun& run) { return std::move(*run.context); }

Result<ExitCode> finished(Status status) {
    if (!status) return std::move(status).error();
    return ExitCode{0};
}

}  // namespace

Result<ExitCode> handle_jobs_undo(CommandRun& run) {
    const AppContext context = row_context(run);
    // The jobs command opens its connection before anything else.
    PEL_TRY(SqliteConnection conn, open_queue_db(context));
    return run_jobs_undo(context, conn, std::get<JobsUndo>(std::get<JobsCommand>(run.command)));
}

Result<ExitCode> handle_targets(CommandRun& run) {
    const AppContext context = row_context(run);
    return finished(run_targets(context, std::get<TargetsCommand>(run.command)));
}

Result<ExitCode> handle_config(CommandRun& run) {
    const AppContext context = row_context(run);
    return finished(run_config(context, std::get<ConfigCommand>(run.command)));
}

Result<ExitCode> handle_config_show(CommandRun& run) {
    const AppContext context = row_context(run);
    return finished(print_config_toml(context));
}

Result<ExitCode> handle_vault(CommandRun& run) {
    const AppContext context = row_context(run);
    return finished(run_vault(context, std::get<VaultCommand>(run.command)));
}

}  // namespace pelmarin::cli
