#include "tui/state_reads.hpp"

#include "db/open_settings.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin::tui {
namespace {

// Read-only, no mutex (the connection stays on the screen's thread), no create, no URI names.
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

std::size_t current_list_size(const TuiApp& app) {
    switch (app.tab) {
        case TuiTab::targets: return app.config.targets.size();
        case TuiTab::watch: return app.config.watch.size();
        case TuiTab::templates: return app.config.templates.size();
        case TuiTab::jobs: return app.detail_batch_id ? app.job_items.size() : app.jobs.size();
        case TuiTab::import:
        case TuiTab::service: return 0;
    }
    return 0;
}

}  // namespace

Result<SqliteConnection> open_queue_db_read_only(const std::filesystem::path& app_data_dir) {
    PEL_TRY(SqliteConnection conn, SqliteConnection::open(app_data_dir / "data" / "pelmarin.db", kReadOnlyFlags));
    sqlite3_extended_result_codes(conn.handle(), 1);
    sqlite3_busy_timeout(conn.handle(), queue_db_busy_timeout_ms);
    // A database that no read-write connection has switched to WAL yet cannot be switched from
    // here; it reads as well in its own journal mode, so that refusal is not an error.
    if (Status wal = conn.execute("PRAGMA journal_mode=WAL"); !wal) {
        const ErrorRoot* cause = wal.error().find_cause(ErrorKind::Database);
        if (cause == nullptr || (cause->code & 0xFF) != SQLITE_READONLY) return std::move(wal).error();
    }
    return conn;
}

void reload_jobs(TuiApp& app) {
    app.detail_batch_id.reset();
    app.job_items.clear();
    auto conn = open_queue_db_read_only(app.app_data_dir);
    if (!conn) {
        app.status_message = "DB error: " + conn.error().full_message();
        return;
    }
    auto batches = QueueRepository(*conn).list_batches(kJobsShown);
    if (!batches) {
        app.status_message = "DB error: " + batches.error().full_message();
        return;
    }
    app.jobs = std::move(*batches);
    clamp_selection(app);
}

void refresh_service_state(TuiApp& app, const TuiPorts& ports) {
    if (ports.query_service_status) {
        auto status = ports.query_service_status();
        app.service_status = status ? *status : "error: " + status.error().outermost_message();
    }
    if (ports.explorer_menu_installed) app.explorer_menu_installed = ports.explorer_menu_installed();
}

void clamp_selection(TuiApp& app) {
    const std::size_t size = current_list_size(app);
    if (size > 0 && app.selected > size - 1) app.selected = size - 1;
}

}  // namespace pelmarin::tui
