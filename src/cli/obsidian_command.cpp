/*
 * Passes the vault and note of the parsed command to open_in_obsidian and returns 0, or the error
 * it reports.
 */
#include "cli/obsidian_command.hpp"

#include "shell/obsidian.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_obsidian(std::string_view vault, std::string_view note) {
    PEL_TRY_STATUS(open_in_obsidian(vault, note));
    return ExitCode{0};
}

Result<ExitCode> handle_obsidian(CommandRun& run) {
    const auto& open = std::get<ObsidianOpen>(std::get<ObsidianCommand>(run.command));
    return run_obsidian(open.vault, open.note);
}

}  // namespace pelmarin::cli
