/*
 * Connects the dispatcher to the Explorer import: it unpacks the command variant, runs the import
 * and narrows its result, 0, 1 or 6, to the exit code type.
 */
#include "cli/explorer_run_import.hpp"

#include "cli/explorer_import.hpp"

namespace pelmarin::cli {

Result<ExitCode> handle_explorer_run_import(CommandRun& run) {
    const auto& args = std::get<ExplorerRunImport>(std::get<ExplorerCommand>(run.command));
    PEL_TRY(int code, run_explorer_import(*run.context, args.queue_only, args.template_name, args.tags, args.paths));
    return static_cast<ExitCode>(code);
}

void show_explorer_import_failure(CommandRun&, const ErrorChain& error) { show_import_failed_toast(error); }

}  // namespace pelmarin::cli
