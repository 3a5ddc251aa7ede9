/*
 * Runs the queue worker as a Windows service. run_service_dispatcher stores the data directory and
 * gives its thread to the dispatcher, which calls service_main on another thread. That function
 * registers the control handler, runs the body, joins the watcher and reports Stopped, in this
 * order. One shared stop flag links the parts: the handler sets it, and the loop and the watcher
 * end on it.
 */
#include "service/service_process.hpp"

#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "agent/scheduler/drain.hpp"
#include "logging/logging.hpp"
#include "platform/service_dispatcher.hpp"
#include "platform/win32_error.hpp"
#include "service/service_client.hpp"
#include "service/service_watcher.hpp"

namespace pelmarin::service {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::service::imp";
constexpr std::chrono::milliseconds kWaitStep{200};

// Set once by run_service_dispatcher, read by the service main on the dispatcher's thread.
struct AppDataCell {
    std::mutex mutex;
    std::optional<std::filesystem::path> value;
};

// The service main takes no arguments, so the directory reaches it through this process-wide cell.
// A function-local static is initialized once even when two threads arrive together.
AppDataCell& service_app_data_dir() {
    static AppDataCell cell;
    return cell;
}

void log_loop_failure(const ErrorChain& error) {
    log_error(kLogTarget, "service loop failed", {{"error", error.full_message()}});
}

// Steps 2 to 7 of the service main: report Running, load the context, start the watcher when
// the configuration asks for it, and run the loop until Stop.
Status run_service_body(platform::ServiceStatusReporter& reporter, const StopFlag& stop_flag,
                        std::optional<std::thread>& watcher) {
    // Running is reported before the context is loaded, so slow loading does not count against the
    // service manager's start timeout. Later failures show up as a stop with an error code.
    PEL_TRY_STATUS(reporter.report_running());
    std::optional<std::filesystem::path> app_data_dir;
    {
        // The path is copied out under the lock, which is then released before the long-running
        // work begins.
        std::lock_guard guard(service_app_data_dir().mutex);
        app_data_dir = service_app_data_dir().value;
    }
    if (!app_data_dir) return ErrorChain::message("service app data directory not initialized");
    PEL_TRY(AppContext ctx, load_app_context_in(*app_data_dir));
    const std::chrono::seconds poll = service_poll_interval(ctx.config);
    if (service_runs_watcher(ctx.config)) {
        PEL_TRY(std::thread started, start_service_watcher(*app_data_dir, stop_flag));
        // Handed to the caller's variable before the loop starts, so that service_main can join
        // the thread even when the loop fails.
        watcher.emplace(std::move(started));
    }
    return run_service_loop(ctx, *stop_flag, poll,
                            [](std::chrono::milliseconds step) { std::this_thread::sleep_for(step); });
}

void service_main() {
    // Shared ownership, because the handler and the watcher thread each keep a copy whose lifetime
    // is not tied to this function.
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto registered = platform::ServiceStatusReporter::register_handler(
        kServiceName, [stop_flag](unsigned long control) { return service_control_handler(stop_flag, control); });
    if (!registered) {
        log_loop_failure(registered.error());
        return;
    }
    platform::ServiceStatusReporter reporter = std::move(registered).value();

    std::optional<std::thread> watcher;
    const Status outcome = run_service_body(reporter, stop_flag, watcher);
    if (!outcome) {
        log_loop_failure(outcome.error());
        // After a failure no Stop control may ever arrive. Without setting the flag here, the
        // watcher would keep running and the join below would not return.
        stop_flag->store(true);
    }
    // Joined before Stopped is reported, because the process may end soon after that report.
    // Destroying a thread that is still joinable would also terminate the process.
    if (watcher) watcher->join();
    // A failed service tells the service manager so through a service-specific exit code.
    const Status reported = outcome ? reporter.report_stopped(0, 0)
                                    : reporter.report_stopped(platform::win32_code::kServiceSpecificError, 1);
    if (!reported) log_loop_failure(reported.error());
}

}  // namespace

std::chrono::seconds service_poll_interval(const AppConfig& config) {
    // The idle wait counts milliseconds; an interval beyond that range waits as long as it can.
    constexpr std::uint64_t longest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    // A configured 0 becomes 1, which prevents a busy loop. The upper bound is 9223372036854775 s,
    // the largest count that still fits 64 bits once multiplied by 1000.
    const std::uint64_t secs = std::min(std::max<std::uint64_t>(config.agent.poll_interval_secs, 1), longest);
    return std::chrono::seconds(static_cast<std::int64_t>(secs));
}

bool service_runs_watcher(const AppConfig& config) { return config.agent.watch_in_service && !config.watch.empty(); }

unsigned long service_control_handler(const StopFlag& stop_flag, unsigned long control) {
    switch (control) {
        case platform::service_control::kStop:
            // Only the flag is set here, so the handler returns quickly to the service manager.
            // The work winds down on the service's own thread.
            stop_flag->store(true, std::memory_order_seq_cst);
            return 0;
        case platform::service_control::kInterrogate:
            return 0;
        default:
            return platform::win32_code::kCallNotImplemented;
    }
}

Status run_service_loop(const AppContext& ctx, const std::atomic<bool>& stop_flag, std::chrono::seconds poll_interval,
                        const Sleeper& sleep) {
    // A service killed mid-item is started again by the service manager, and nobody else may
    // ever settle what it left running.
    PEL_TRY_STATUS(recover_when_alone(ctx));
    const std::chrono::milliseconds interval = poll_interval;
    while (true) {
        // The flag is checked after this call, so an item in progress is finished before a stop,
        // and one attempt is made even when the flag was set beforehand.
        PEL_TRY(bool processed, process_next_item(ctx));
        if (!processed) {
            std::chrono::milliseconds waited{0};
            while (waited < interval) {
                if (stop_flag.load()) break;
                // A 1 s interval becomes five sleeps of 200 ms, so a stop during idle time is
                // noticed after about one step.
                sleep(std::min(kWaitStep, interval - waited));
                waited += kWaitStep;
            }
        }
        if (stop_flag.load()) return {};
    }
}

Status run_service_dispatcher(const std::filesystem::path& app_data_dir) {
    {
        std::lock_guard guard(service_app_data_dir().mutex);
        if (service_app_data_dir().value) return ErrorChain::message("service app data directory already initialized");
        service_app_data_dir().value = app_data_dir;
    }
    // Called after the lock is released: this call blocks while service_main takes the same mutex
    // on another thread, so holding it here would deadlock.
    return platform::run_service_control_dispatcher(kServiceName, service_main);
}

}  // namespace pelmarin::service
