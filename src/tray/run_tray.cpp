/*
 * Sets up the tray in order and then stays in its message loop. Failures to load the
 * configuration, find the program or create the host return before an icon or a watcher thread
 * exists. The controller and the watcher thread share the stop flag, which is how quitting reaches
 * the watcher.
 */
#include "tray/run_tray.hpp"

#include <thread>

#include "config/config_file.hpp"
#include "logging/logging.hpp"
#include "platform/current_program.hpp"
#include "platform/tray_host.hpp"
#include "tray/tray_controller.hpp"
#include "tray/tray_services.hpp"

namespace pelmarin::tray {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::tray";

}  // namespace

Status run_tray(const std::filesystem::path& app_data_dir) {
    auto config = load_or_create_config(app_data_dir);
    if (!config) return std::move(config).error().context("failed to load config for tray");
    const std::string language = config->import.language.value_or("en");

    auto program = platform::current_program_path();
    if (!program) return std::move(program).error().context("failed to get current exe path");
    TrayState state;
    state.program_path = *program;
    // The console program beside this one, with this program's extension (".exe" on Windows).
    state.console_program_path = program->parent_path() / ("pelmarin" + program->extension().string());
    state.language = language;

    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    const std::size_t watch_count = config->watch.size();
    state.tooltip = tray_tooltip(watch_count, language);

    TrayServices services = system_tray_services();
    const Result<bool> enabled = services.autostart_enabled();
    // A failed read counts as off, so it does not keep the tray from starting.
    state.autostart_enabled = enabled.ok() && *enabled;

    TrayController controller(std::move(state), stop_flag, std::move(services));
    PEL_TRY(std::unique_ptr<platform::TrayHost> host,
            platform::TrayHost::create(controller, [](std::string_view note) { log_info(kLogTarget, note); }));
    // add_icon does nothing while the controller has no host, so attach comes first.
    controller.attach(*host);
    controller.add_icon();

    auto watcher_ended = std::make_shared<WatcherEndNotice>([&controller] { controller.watcher_stopped(); });
    if (watch_count > 0) start_tray_watcher(app_data_dir, stop_flag, watcher_ended);

    log_info(kLogTarget, "Pelmarin tray started (" + std::to_string(watch_count) + " watch dir(s))");
    host->run_message_loop();
    // The detached watcher thread can outlive this function, and its notice refers to the local
    // controller. Withdrawing waits for a call in progress and blocks later ones before the
    // controller and host are destroyed.
    watcher_ended->withdraw();
    host->remove_icon();
    log_info(kLogTarget, "Pelmarin tray exiting");
    return {};
}

}  // namespace pelmarin::tray
