/*
 * Runs the screen's key actions against the ports and folds each result into the shared TuiApp. An
 * action first checks that its port is set, since calling an empty std::function throws, then
 * calls it and picks the status text by which layer failed. The job actions find their batch
 * through app.selected, an index into app.jobs. Retry and undo reload the jobs only on success,
 * while the service and menu actions refresh the service state whether or not they succeeded.
 */
#include "tui/tui_actions.hpp"

#include <string_view>

#include "i18n/catalog.hpp"

namespace pelmarin::tui {
namespace {

std::string t(const TuiApp& app, std::string_view key) { return translate(key, tui_language(app)); }

std::string t_with_chain(const TuiApp& app, std::string_view key, const ErrorChain& error) {
    return fill_positional(t(app, key), {error.full_message()});
}

// The pointer leads into app.jobs and dangles once that vector is replaced, so a caller must be
// done with it before reloading. A selection past the end gives null: with 3 jobs, selected 3
// finds nothing, and so does any selection in an empty list.
const Batch* selected_batch(const TuiApp& app) {
    return app.selected < app.jobs.size() ? &app.jobs[app.selected] : nullptr;
}

}  // namespace

void refresh_service(TuiApp& app, TuiPorts& ports) {
    if (ports.query_service_status) {
        Result<std::string> status = ports.query_service_status();
        // A failed query replaces the former state text instead of keeping it, and shows the
        // outermost message alone, not the whole chain that the status line gets.
        app.service_status = status ? std::move(*status) : "error: " + status.error().outermost_message();
    }
    if (ports.explorer_menu_installed) app.explorer_menu_installed = ports.explorer_menu_installed();
}

void reload_jobs_of(TuiApp& app, TuiPorts& ports) {
    if (ports.reload_jobs) ports.reload_jobs(app);
}

void save_working_copy(TuiApp& app, TuiPorts& ports) {
    if (!ports.save_config) return;
    Result<ScreenSaveOutcome> saved = ports.save_config(app.config);
    // Returns before dirty is cleared, so edits that could not be written still count as unsaved.
    if (!saved) {
        app.status_message = "ERROR: " + saved.error().full_message();
        return;
    }
    // Neither refusal wrote anything: the working copy stays unsaved.
    switch (*saved) {
        case ScreenSaveOutcome::locked:
            app.status_message = "config.toml is locked by another program; try again.";
            return;
        case ScreenSaveOutcome::changed:
            app.status_message = "config.toml was changed by another program; press s again to overwrite it.";
            return;
        case ScreenSaveOutcome::saved:
            break;
    }
    // Reached by the saved outcome alone. The text is looked up through the working copy, so a
    // language changed by the edits just saved already applies to it.
    app.status_message = t(app, "tui.config_saved");
    app.dirty = false;
}

void open_job_detail(TuiApp& app, TuiPorts& ports) {
    const Batch* batch = selected_batch(app);
    if (!batch || !ports.batch_items) return;
    Result<std::vector<QueueItem>> items = ports.batch_items(app.app_data_dir, batch->batch_id);
    // Nothing of the state but the message has changed yet, so a failed read leaves the jobs list
    // and its selection as they were.
    if (!items) {
        app.status_message = "DB error: " + items.error().full_message();
        return;
    }
    app.job_items = std::move(*items);
    app.detail_batch_id = batch->batch_id;
    // The one selected field serves the lists in turn. It must be reset after the batch has been
    // looked up through it, and the jobs row it held is not kept here.
    app.selected = 0;
}

void retry_selected_batch(TuiApp& app, TuiPorts& ports) {
    const Batch* batch = selected_batch(app);
    if (!batch || !ports.retry_failed_items) return;
    Result<Result<int64_t>> opened = ports.retry_failed_items(app.app_data_dir, batch->batch_id);
    if (!opened) {
        app.status_message = "DB error: " + opened.error().full_message();
        return;
    }
    // The inner result exists only when the outer one holds a value, so this test must come
    // second. The two layers get different texts.
    if (!*opened) {
        app.status_message = t_with_chain(app, "tui.job_retry_failed", opened->error());
        return;
    }
    // The inner value is the count of items: 3 of them put " (3)" after the catalog text.
    app.status_message = t(app, "tui.job_retried") + " (" + std::to_string(opened->value()) + ")";
    // The retry changed the database, so the list is read again; batch points into the old list
    // and is not used after this.
    reload_jobs_of(app, ports);
}

void undo_selected_batch(TuiApp& app, TuiPorts& ports) {
    const Batch* batch = selected_batch(app);
    if (!batch || !ports.undo_batch) return;
    Result<std::string> undone = ports.undo_batch(app.app_data_dir, batch->batch_id);
    if (!undone) {
        app.status_message = t_with_chain(app, "tui.job_undo_failed", undone.error());
        return;
    }
    // The port delivers the finished text, so no catalog lookup happens on success.
    app.status_message = std::move(*undone);
    reload_jobs_of(app, ports);
}

void run_service_action(TuiApp& app, TuiPorts& ports, ServiceAction action) {
    // Decided before anything is called: an unset port leaves both the status line and the shown
    // service state alone. The last branch takes whatever the others do not name, so a new action
    // needs its own entry here as well as in the switch.
    const bool available = action == ServiceAction::install ? bool(ports.install_service)
                           : action == ServiceAction::start ? bool(ports.start_service)
                           : action == ServiceAction::stop  ? bool(ports.stop_service)
                                                            : bool(ports.uninstall_service);
    if (!available) return;
    Status done;
    std::string_view success_key;
    switch (action) {
        case ServiceAction::install:
            done = ports.install_service(app.app_data_dir);
            success_key = "tui.service_installed";
            break;
        case ServiceAction::start:
            done = ports.start_service();
            success_key = "tui.service_started";
            break;
        case ServiceAction::stop:
            done = ports.stop_service();
            success_key = "tui.service_stopped";
            break;
        case ServiceAction::uninstall:
            done = ports.uninstall_service();
            success_key = "tui.service_uninstalled";
            break;
    }
    app.status_message = done ? t(app, success_key) : t_with_chain(app, "tui.service_op_failed", done.error());
    // Refreshed after a failure too, since an operation that failed may still have left the
    // service in another state.
    refresh_service(app, ports);
}

void install_menu(TuiApp& app, TuiPorts& ports) {
    if (!ports.install_explorer_menu) return;
    Result<Status> resolved = ports.install_explorer_menu(tui_language(app));
    // The outer failure is tested first, because only a successful outer result holds the inner
    // one. No branch returns, so the refresh below follows in all three cases.
    if (!resolved) app.status_message = "ERROR: " + resolved.error().full_message();
    else if (!*resolved) app.status_message = t_with_chain(app, "tui.explorer_op_failed", resolved->error());
    else app.status_message = t(app, "tui.explorer_installed_msg");
    refresh_service(app, ports);
}

void uninstall_menu(TuiApp& app, TuiPorts& ports) {
    if (!ports.uninstall_explorer_menu) return;
    Status removed = ports.uninstall_explorer_menu();
    app.status_message = removed ? t(app, "tui.explorer_uninstalled_msg")
                                 : t_with_chain(app, "tui.explorer_op_failed", removed.error());
    refresh_service(app, ports);
}

void run_doctor(TuiApp& app, TuiPorts& ports) {
    if (!ports.doctor_issues) return;
    Result<std::vector<std::string>> issues = ports.doctor_issues(app.app_data_dir);
    if (!issues) {
        app.status_message = "Bootstrap error: " + issues.error().full_message();
        return;
    }
    if (issues->empty()) {
        app.status_message = t(app, "tui.doctor_ok");
        return;
    }
    std::string text = fill_positional(t(app, "tui.doctor_issues"), {std::to_string(issues->size())});
    // Each issue adds a line of its own under the count: two issues append two lines starting with
    // "  - ".
    for (const std::string& issue : *issues) text += "\n  - " + issue;
    app.status_message = std::move(text);
}

}  // namespace pelmarin::tui
