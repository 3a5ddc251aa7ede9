#pragma once

#include <filesystem>
#include <thread>

#include "common/result.hpp"
#include "service/service_process.hpp"

namespace pelmarin::service {

// Starts the service's watcher thread: it loads its own context for the directory and runs the
// directory watcher until the flag is set.
Result<std::thread> start_service_watcher(const std::filesystem::path& app_data_dir, const StopFlag& stop_flag);

}  // namespace pelmarin::service
