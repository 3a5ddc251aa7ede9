// The service side of the emulated service manager. A process that the emulated manager
// started (it finds its service name and the manager's folder in its environment, and its own
// pid in the service's status) runs the service main on a thread of its own; the Stop control
// arrives as SIGTERM, whose handler only wakes the dispatching thread, which then calls the
// registered control handler as the Windows dispatcher does. SIGINT is taken as Stop too, so
// that no request to end the service skips its orderly stop.
#include "platform/service_dispatcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/environment.hpp"
#include "platform/pid_file_lock.hpp"
#include "platform/linux/scm_store.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::platform {
namespace {

using scm::winapi_error;

constexpr char kStopByte = 'S';
constexpr char kMainEndedByte = 'E';

// The dispatcher's state, one per process like the Windows dispatcher's.
struct Dispatcher {
    std::mutex mutex;
    bool running = false;
    std::string service_name;
    std::filesystem::path folder;
    ServiceControlHandler handler;
    std::optional<PidFileLock> instance;  // held from the connection until Stopped is reported
};

Dispatcher& dispatcher() {
    static Dispatcher instance;
    return instance;
}

std::atomic<int> wake_fd{-1};

void on_terminate(int) {
    const int saved = errno;
    const int fd = wake_fd.load();
    if (fd >= 0) (void)!::write(fd, &kStopByte, 1);
    errno = saved;
}

// The service's status under its lock, changed by `change`.
template <class F>
Status update_status(F&& change) {
    std::string name;
    std::filesystem::path folder;
    {
        std::lock_guard guard(dispatcher().mutex);
        name = dispatcher().service_name;
        folder = dispatcher().folder;
    }
    auto locked = scm::LockedService::open(folder, name, false);
    if (!locked) return winapi_error(std::move(locked).error());
    if (!*locked) return winapi_error(win32_code::kServiceDoesNotExist);
    auto current = (*locked)->status();
    if (!current) return winapi_error(std::move(current).error());
    scm::StoredStatus next = *current;
    change(next);
    if (Status written = (*locked)->write_status(next); !written) return winapi_error(std::move(written).error());
    if (auto settled = (*locked)->settle_deletion(); !settled) return winapi_error(std::move(settled).error());
    return {};
}

}  // namespace

struct ServiceStatusReporter::Impl {};

ServiceStatusReporter::ServiceStatusReporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceStatusReporter::ServiceStatusReporter(ServiceStatusReporter&&) noexcept = default;
ServiceStatusReporter& ServiceStatusReporter::operator=(ServiceStatusReporter&&) noexcept = default;
ServiceStatusReporter::~ServiceStatusReporter() = default;

Result<ServiceStatusReporter> ServiceStatusReporter::register_handler(std::string_view service_name,
                                                                      ServiceControlHandler handler) {
    std::lock_guard guard(dispatcher().mutex);
    if (!dispatcher().running) return winapi_error(win32_code::kFailedServiceControllerConnect);
    if (service_name != dispatcher().service_name) return winapi_error(win32_code::kServiceDoesNotExist);
    dispatcher().handler = std::move(handler);
    return ServiceStatusReporter(std::make_unique<Impl>());
}

Status ServiceStatusReporter::report_running() {
    const pid_t self = ::getpid();
    return update_status([&](scm::StoredStatus& status) {
        status.state = ServiceState::Running;
        status.win32_exit_code = 0;
        status.service_specific_exit_code = 0;
        status.pid = self;
        status.start_ticks = scm::process_start_ticks(self).value_or(0);
    });
}

Status ServiceStatusReporter::report_stopped(unsigned long win32_exit_code, unsigned long service_specific_exit_code) {
    return update_status([&](scm::StoredStatus& status) {
        status = scm::StoredStatus{ServiceState::Stopped, win32_exit_code, service_specific_exit_code, 0, 0};
        // Let go under the service's folder lock, with the status that says so: a start that
        // follows finds both free, even while this process is still ending.
        std::lock_guard guard(dispatcher().mutex);
        dispatcher().instance.reset();
    });
}

Status run_service_control_dispatcher(std::string_view service_name, std::function<void()> service_main) {
    const auto name = get_env(scm::kServiceEnv);
    const auto folder = get_env(scm::kFolderEnv);
    if (!name || !folder || *name != service_name) return winapi_error(win32_code::kFailedServiceControllerConnect);
    {
        // Only the process the manager started for this service may connect.
        auto locked = scm::LockedService::open(path_from_utf8(*folder), *name, false);
        if (!locked) return winapi_error(std::move(locked).error());
        if (!*locked) return winapi_error(win32_code::kFailedServiceControllerConnect);
        auto current = (*locked)->status();
        if (!current) return winapi_error(std::move(current).error());
        if (current->state != ServiceState::StartPending || current->pid != ::getpid())
            return winapi_error(win32_code::kFailedServiceControllerConnect);
        auto taken = (*locked)->take_instance();
        if (!taken) return winapi_error(std::move(taken).error());
        if (!*taken) return winapi_error(win32_code::kServiceAlreadyRunning);
        std::lock_guard guard(dispatcher().mutex);
        if (dispatcher().running) return winapi_error(win32_code::kServiceAlreadyRunning);
        dispatcher().running = true;
        dispatcher().service_name = *name;
        dispatcher().folder = path_from_utf8(*folder);
        dispatcher().instance = std::move(*taken);
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return winapi_error(platform::os_error(errno));
    wake_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous_term {};
    struct sigaction previous_int {};
    ::sigaction(SIGTERM, &action, &previous_term);
    ::sigaction(SIGINT, &action, &previous_int);

    std::thread main_thread([&] {
        service_main();
        (void)!::write(fds[1], &kMainEndedByte, 1);
    });
    while (true) {
        char byte = 0;
        const ssize_t n = ::read(fds[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kMainEndedByte) break;
        ServiceControlHandler handler;
        {
            std::lock_guard guard(dispatcher().mutex);
            handler = dispatcher().handler;
        }
        // A control before the handler is registered has nobody to go to.
        if (handler) handler(service_control::kStop);
    }
    main_thread.join();

    ::sigaction(SIGTERM, &previous_term, nullptr);
    ::sigaction(SIGINT, &previous_int, nullptr);
    wake_fd.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::lock_guard guard(dispatcher().mutex);
    dispatcher().handler = nullptr;
    dispatcher().instance.reset();
    return {};
}

}  // namespace pelmarin::platform
