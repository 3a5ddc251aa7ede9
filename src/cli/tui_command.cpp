/*
 * Starts the settings screen and hands it the operations it may need as a table of callbacks.
 * handle_tui takes the loaded configuration out of the run, fills the ports, adds a saver built
 * from that same configuration and passes everything to run_tui. The callbacks that work on the
 * queue open their own connection on each call rather than sharing one with the screen.
 */
#include "cli/tui_command.hpp"

#include <chrono>
#include <memory>

#include "cli/doctor_command.hpp"
#include "cli/undo_batch.hpp"
#include "config/config_file.hpp"
#include "platform/folder_picker.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"
#include "service/service_client.hpp"
#include "shell/explorer_menu.hpp"
#include "tui/run_tui.hpp"
#include "tui/state_reads.hpp"

namespace pelmarin::cli {
namespace {

// The operations behind the screen's keys that this program has.
tui::TuiPorts system_ports() {
    tui::TuiPorts ports;
    ports.query_service_status = [] { return service::query_service_status(); };
    ports.reload_jobs = [](tui::TuiApp& app) { tui::reload_jobs(app); };
    ports.batch_items = [](const std::filesystem::path& app_data_dir,
                           const std::string& batch_id) -> Result<std::vector<QueueItem>> {
        PEL_TRY(SqliteConnection conn, tui::open_queue_db_read_only(app_data_dir));
        return QueueRepository(conn).items_of_batch(batch_id);
    };
    ports.retry_failed_items = [](const std::filesystem::path& app_data_dir,
                                  const std::string& batch_id) -> Result<Result<int64_t>> {
        AppContext ctx;
        // Just the database path is filled in, so the configuration file is not loaded here before
        // the connection is opened.
        ctx.db_path = app_data_dir / "data" / "pelmarin.db";
        PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
        auto requeued = QueueRepository(conn).requeue_failed_items(batch_id);
        if (!requeued) return Result<Result<int64_t>>(std::move(requeued).error());
        return Result<Result<int64_t>>(static_cast<int64_t>(requeued->size()));
    };
    ports.undo_batch = [](const std::filesystem::path& app_data_dir, const std::string& batch_id) {
        return undo_batch(platform::path_to_text(app_data_dir), batch_id);
    };
    ports.install_service = [](const std::filesystem::path& app_data_dir) {
        return service::install_service(app_data_dir);
    };
    ports.start_service = [] { return service::start_service(); };
    ports.stop_service = [] { return service::stop_service(); };
    ports.uninstall_service = [] { return service::uninstall_service(); };
    ports.explorer_menu_installed = [] { return explorer_menu_installed(); };
    // A failed write comes back as a Status inside a successful result, while unresolved menu
    // paths leave through PEL_TRY as the outer error.
    ports.install_explorer_menu = [](const std::string& language) -> Result<Status> {
        PEL_TRY(MenuPaths paths, resolve_menu_paths(language));
        auto written = install_explorer_menu(paths);
        if (!written) return Status(std::move(written).error());
        return Status();
    };
    ports.uninstall_explorer_menu = [] { return uninstall_explorer_menu(); };
    ports.doctor_issues = [](const std::filesystem::path& app_data_dir) -> Result<std::vector<std::string>> {
        // The context is loaded again on each call, so the checks judge what is on disk and not
        // the edits still unsaved on the screen.
        PEL_TRY(AppContext ctx, load_app_context_in(app_data_dir));
        return doctor_issues(ctx);
    };
    ports.folder_picker_available = [] { return platform::folder_picker_available(); };
    ports.pick_folder = [] { return platform::pick_folder(); };
    return ports;
}

// How long a save waits for another program's hold on config.toml before it gives up.
constexpr std::chrono::seconds kConfigLockWait{5};

}  // namespace

Result<ExitCode> handle_tui(CommandRun& run) {
    // Needs a loaded context in the run. The configuration is moved out and the context dropped
    // right after, so nothing below may read run.context.
    AppConfig config = std::move(run.context->config);
    run.context.reset();
    tui::TuiPorts ports = system_ports();
    // The whole working copy replaces the file, never in the middle of a command's edit and
    // never over one that landed since the screen read the file.
    auto saver = std::make_shared<ScreenConfigSaver>(config, kConfigLockWait);
    // The saver was built from config, so it has to exist before run_tui takes config by move.
    // Capturing the shared pointer by value keeps the saver alive as long as the port itself.
    ports.save_config = [saver](const AppConfig& working_copy) { return saver->save(working_copy); };
    PEL_TRY_STATUS(tui::run_tui(std::move(config), std::move(ports)));
    return ExitCode{0};
}

}  // namespace pelmarin::cli
