#pragma once

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/service_manager.hpp"

namespace pelmarin::service {

inline constexpr std::string_view kServiceName = "Pelmarin";
inline constexpr std::string_view kServiceDisplayName = "Pelmarin";
inline constexpr std::string_view kServiceDescription =
    "Background Pelmarin queue worker that processes queued imports continuously.";

// Registers the service to run "<this program> --app-data-dir <dir> service run" and prints
// the installed line. Does not start it.
Status install_service(const std::filesystem::path& app_data_dir, std::ostream& out = std::cout,
                       platform::ServiceManagerApi& scm = platform::system_service_manager());

// Starts the service and waits up to 15 s for it to run.
Status start_service(std::ostream& out = std::cout,
                     platform::ServiceManagerApi& scm = platform::system_service_manager());

// Stops the service (waiting up to 30 s); a stopped service only gets the already-stopped line.
Status stop_service(std::ostream& out = std::cout,
                    platform::ServiceManagerApi& scm = platform::system_service_manager());

// Marks the service for deletion and stops it when it runs (waiting up to 30 s); the deletion
// takes effect once it is stopped.
Status uninstall_service(std::ostream& out = std::cout,
                         platform::ServiceManagerApi& scm = platform::system_service_manager());

// The state's text ("running", "stopped", ...), "not installed" when there is no service.
Result<std::string> query_service_status(platform::ServiceManagerApi& scm = platform::system_service_manager());

// Queries at once and then every 250 ms until the service is in the state or the limit has
// passed since the call began.
Status wait_for_service_state(platform::ServiceManagerApi& scm, const platform::ScHandle& service,
                              platform::ServiceState wanted, std::chrono::seconds limit);

// An access-denied failure becomes the advice to use an elevated shell, naming the action;
// anything else passes unchanged.
ErrorChain map_scm_error(std::string_view action, ErrorChain error);

// The text `service status` shows for a state.
std::string service_state_text(platform::ServiceState state);

// The registered command line: the program and its arguments, quoted by Windows rules.
std::string service_command_line(const std::filesystem::path& program, const std::filesystem::path& app_data_dir);

}  // namespace pelmarin::service
