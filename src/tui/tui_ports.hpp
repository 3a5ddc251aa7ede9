#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/config_file.hpp"
#include "config/model.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::tui {

struct TuiApp;

// What the screen asks of the rest of the system, as replaceable functions so that tests run
// the screen without a service manager, a registry or a terminal.
struct TuiPorts {
    // The service state text ("running", "stopped", "not installed", ...).
    std::function<Result<std::string>()> query_service_status;
    // Whether the Explorer menu is registered; never fails.
    std::function<bool()> explorer_menu_installed;
    // Leave the full screen for a program of its own (the folder picker) and come back; each
    // ignores its failures. Empty in tests.
    std::function<void()> leave_screen;
    std::function<void()> enter_screen;

    // The actions of the keys. Each database step opens a connection of its own, found through
    // the app-data folder given, and closes it before returning.
    // Writes config.toml atomically, unless its lock stays taken for too long or another
    // program changed the file since the screen read or last saved it.
    std::function<Result<ScreenSaveOutcome>(const AppConfig&)> save_config;
    // Reads the newest batches into the state (a failure becomes its "DB error: " status).
    std::function<void(TuiApp&)> reload_jobs;
    // The batch's items, oldest first, through a read-only connection.
    std::function<Result<std::vector<QueueItem>>(const std::filesystem::path& app_data_dir,
                                                 const std::string& batch_id)>
        batch_items;
    // Puts the batch's failed items back in the queue through a read-write connection. The
    // outer failure is the connection's, the inner one the retry's; the value is the count.
    std::function<Result<Result<int64_t>>(const std::filesystem::path& app_data_dir, const std::string& batch_id)>
        retry_failed_items;
    // The undo of one batch with its own context; the text to show.
    std::function<Result<std::string>(const std::filesystem::path& app_data_dir, const std::string& batch_id)>
        undo_batch;
    // The service operations; they wait for the service and print their lines.
    std::function<Status(const std::filesystem::path& app_data_dir)> install_service;
    std::function<Status()> start_service;
    std::function<Status()> stop_service;
    std::function<Status()> uninstall_service;
    // Installs the Explorer menu for the language: the outer failure is finding the programs'
    // paths, the inner one writing the menu.
    std::function<Result<Status>(const std::string& language)> install_explorer_menu;
    std::function<Status()> uninstall_explorer_menu;
    // The installation's problems, with the configuration and database loaded from the folder;
    // a failure is that load's.
    std::function<Result<std::vector<std::string>>(const std::filesystem::path& app_data_dir)> doctor_issues;
    // The folder picker, when this system has one.
    std::function<bool()> folder_picker_available;
    std::function<std::optional<std::string>()> pick_folder;
};

}  // namespace pelmarin::tui
