#pragma once

#include <filesystem>

#include "common/result.hpp"
#include "db/sqlite.hpp"
#include "tui/tui_app.hpp"
#include "tui/tui_ports.hpp"

namespace pelmarin::tui {

// How many batches the jobs tab lists.
inline constexpr int kJobsShown = 50;

// A fresh read-only connection to the queue database of the app-data folder; the screen opens
// one per read and drops it when the read is done.
Result<SqliteConnection> open_queue_db_read_only(const std::filesystem::path& app_data_dir);

// Closes the job detail and reads the newest batches into `jobs`. A failure becomes a
// "DB error: " status and leaves `jobs` as it was; success leaves the status alone.
void reload_jobs(TuiApp& app);

// Reads the service state and whether the Explorer menu is registered. Leaves the status alone.
void refresh_service_state(TuiApp& app, const TuiPorts& ports);

// Holds `selected` inside the current tab's list; an empty list or a tab without one leaves it.
void clamp_selection(TuiApp& app);

}  // namespace pelmarin::tui
