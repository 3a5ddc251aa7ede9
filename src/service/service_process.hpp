#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin::service {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// `service run`: records the app-data directory for the service main and hands the calling
// thread to the service manager until the service has reported Stopped.
Status run_service_dispatcher(const std::filesystem::path& app_data_dir);

// Stop sets the flag; Interrogate is answered; every other control is not implemented (120).
unsigned long service_control_handler(const StopFlag& stop_flag, unsigned long control);

// Sleeps for the given time; the service loop's idle wait goes through it.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Settles what a dead processor left running when no other processor is alive, then processes
// queued items back to back; when none is queued, waits the poll interval in steps
// of at most 200 ms, checking the flag before each. Returns when the flag is set, or with the
// first failure of a processing step.
Status run_service_loop(const AppContext& ctx, const std::atomic<bool>& stop_flag,
                        std::chrono::seconds poll_interval, const Sleeper& sleep);

// max([agent] poll_interval_secs, 1).
std::chrono::seconds service_poll_interval(const AppConfig& config);

// Whether the service runs the directory watcher beside its loop.
bool service_runs_watcher(const AppConfig& config);

}  // namespace pelmarin::service
