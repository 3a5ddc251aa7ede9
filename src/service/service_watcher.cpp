/*
 * Runs the directory watcher on a thread of its own with a separately loaded context, and hands
 * the thread to the caller to join.
 */
#include "service/service_watcher.hpp"

#include <system_error>

#include "agent/watcher/watcher.hpp"
#include "logging/logging.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::service {

Result<std::thread> start_service_watcher(const std::filesystem::path& app_data_dir, const StopFlag& stop_flag) {
    try {
        // Path and flag are captured by value, because the thread can outlive the references
        // passed in. The catch below covers a failure to create the thread, not errors inside it.
        return std::thread([app_data_dir, stop_flag] {
            // A context that does not load ends the thread without a log line.
            auto ctx = load_app_context_in(app_data_dir);
            if (!ctx) return;
            if (Status watched = run_watcher(*ctx, std::nullopt, stop_flag); !watched) {
                log_warn("pelmarin::service::imp", "watcher thread exited with error",
                         {{"error", watched.error().outermost_message()}});
            }
        });
    } catch (const std::system_error& e) {
        return platform::os_error(e.code().value()).context("failed to start the service watcher thread");
    }
}

}  // namespace pelmarin::service
