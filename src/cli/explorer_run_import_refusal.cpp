/*
 * Fails without reading the command's arguments, so no path is looked at or queued.
 */
#include "cli/explorer_run_import_refusal.hpp"

#include "i18n/catalog.hpp"

namespace pelmarin::cli {

Result<ExitCode> refuse_explorer_run_import(CommandRun& run) {
    return ErrorChain::message(translate("cli.explorer_run_import_hidden", run.language));
}

}  // namespace pelmarin::cli
