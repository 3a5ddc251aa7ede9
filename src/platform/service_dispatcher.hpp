#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// Control codes with their Windows values.
namespace service_control {
constexpr unsigned long kStop = 1;
constexpr unsigned long kPause = 2;
constexpr unsigned long kContinue = 3;
constexpr unsigned long kInterrogate = 4;
constexpr unsigned long kShutdown = 5;
}  // namespace service_control

// Answers one control code with a Windows error code (0 is NO_ERROR). Runs on the thread that
// called run_service_control_dispatcher.
using ServiceControlHandler = std::function<unsigned long(unsigned long control)>;

// The service's status channel to the service manager (RegisterServiceCtrlHandlerExW and
// SetServiceStatus). Every report is for a service in a process of its own, with checkpoint
// and wait hint 0.
class ServiceStatusReporter {
public:
    // Registers the handler under the service's name. Failures are "IO error in winapi call"
    // over the system's error.
    static Result<ServiceStatusReporter> register_handler(std::string_view service_name,
                                                          ServiceControlHandler handler);

    ServiceStatusReporter(ServiceStatusReporter&&) noexcept;
    ServiceStatusReporter& operator=(ServiceStatusReporter&&) noexcept;
    ~ServiceStatusReporter();

    // SERVICE_RUNNING, accepting Stop only, exit code 0.
    Status report_running();
    // SERVICE_STOPPED, accepting nothing, with the exit codes (ERROR_SERVICE_SPECIFIC_ERROR
    // makes the service manager read the second one).
    Status report_stopped(unsigned long win32_exit_code, unsigned long service_specific_exit_code);

    struct Impl;

private:
    explicit ServiceStatusReporter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Hands the calling thread to the service manager (StartServiceCtrlDispatcherW with one entry),
// which runs `service_main` on a thread of its own and delivers controls to the registered
// handler on this thread. Returns once the service has reported Stopped and its main has
// returned. A process the service manager did not start fails with the system error 1063.
Status run_service_control_dispatcher(std::string_view service_name, std::function<void()> service_main);

}  // namespace pelmarin::platform
