#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::tui {

// The open prompt. The order of the values is the order of the prompts.
enum class InputMode {
    none,
    add_target_name,
    add_target_path,
    add_watch_path,
    edit_vault_name,
    edit_subfolder,
    edit_watch_path,
    edit_watch_target,
    edit_watch_extensions,
    edit_watch_debounce,
    edit_watch_template,
};

// The tab shown; the keys '1' to '6' choose them in this order.
enum class TuiTab { targets, import, watch, templates, jobs, service };

// The whole state of the settings screen. Key handling, prompts and drawing all work on one
// instance; nothing of it outlives the command.
struct TuiApp {
    InputMode input_mode = InputMode::none;
    // The row the open prompt edits: of config.targets (vault name, subfolder) or of
    // config.watch (the watch prompts).
    std::size_t edit_index = 0;
    // The working copy: every edit changes only this; config.toml is written on save alone.
    AppConfig config;
    // May hold line breaks (the doctor's list of issues).
    std::string status_message;
    std::string input;
    // Copied once at start: the database and the doctor's and undo's context loads are found
    // through it whatever the working copy later holds.
    std::filesystem::path app_data_dir;
    std::vector<Batch> jobs;            // newest 50, newest first
    std::vector<QueueItem> job_items;   // of the batch in the job detail, oldest first
    std::string service_status;         // the service state text, or "error: {}"
    std::optional<std::string> pending_target_name;
    std::optional<std::string> detail_batch_id;  // set while the job detail is open
    std::size_t selected = 0;
    // Written by each frame: the table of the tab shows `table_rows_shown` rows from
    // `table_offset` on, scrolled so that the selected row is among them. Keys act only on a
    // selected row that is shown; before the first frame nothing is known, and none is refused.
    std::size_t table_offset = 0;
    std::optional<std::size_t> table_rows_shown;
    bool dirty = false;
    bool explorer_menu_installed = false;
    TuiTab tab = TuiTab::targets;
};

// A state over the loaded configuration, every other field at its initial value.
TuiApp make_tui_app(AppConfig config);

// The working copy's language: its [import] language, "en" when absent.
std::string tui_language(const TuiApp& app);

}  // namespace pelmarin::tui
