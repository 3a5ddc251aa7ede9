/*
 * Runs the watcher with a stop flag that an end request sets.
 */
#include "cli/watch_command.hpp"

#include "agent/watcher/watcher.hpp"
#include "platform/process_signals.hpp"

namespace pelmarin::cli {

Result<ExitCode> run_watch(const AppContext& ctx, std::optional<std::vector<std::filesystem::path>> paths) {
    StopFlag stop = make_stop_flag();
    // Registered before the watcher starts and before the flag is moved away.
    platform::set_flag_on_end_request(stop);
    PEL_TRY_STATUS(run_watcher(ctx, std::move(paths), std::move(stop)));
    return ExitCode{0};
}

Result<ExitCode> handle_watch(CommandRun& run) {
    const auto& given = std::get<WatchCommand>(run.command).path;
    std::optional<std::vector<std::filesystem::path>> paths;
    // An empty list is passed on as no value, so the watcher can tell "not given" from a list.
    if (!given.empty()) paths = given;
    return run_watch(*run.context, std::move(paths));
}

}  // namespace pelmarin::cli
