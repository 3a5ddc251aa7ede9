// The service side of the service control manager.
#include "platform/service_dispatcher.hpp"

#include <windows.h>

#include "platform/win32_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

// Reads the calling thread's last error code, so it has to come straight after the failed call,
// before another system call can overwrite it.
ErrorChain winapi_error() { return platform::win32_error(::GetLastError()).context("IO error in winapi call"); }

// The dispatcher calls plain functions without a context, so the service main and the control
// handler live here for the life of the process; each is set once before the dispatcher can
// call it.
std::function<void()>& service_main_function() {
    static std::function<void()> main;
    return main;
}

ServiceControlHandler& control_handler() {
    static ServiceControlHandler handler;
    return handler;
}

// Runs on a thread that the dispatcher starts for the service. The start arguments are dropped,
// and an empty function makes the service main return at once.
void WINAPI service_main_entry(DWORD, LPWSTR*) {
    if (service_main_function()) service_main_function()();
}

// The handler's result, cast to DWORD, is the answer the control manager receives. With no handler
// stored, the control is answered as not implemented.
DWORD WINAPI control_handler_entry(DWORD control, DWORD, LPVOID, LPVOID) {
    return control_handler() ? static_cast<DWORD>(control_handler()(control)) : ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

struct ServiceStatusReporter::Impl {
    SERVICE_STATUS_HANDLE handle = nullptr;

    // Checkpoint and wait hint stay 0 because only running and stopped are reported, never a
    // pending state whose progress would be followed. The control manager reads the specific code
    // only when win32_exit_code is ERROR_SERVICE_SPECIFIC_ERROR.
    Status report(DWORD state, DWORD accepted, DWORD win32_exit_code, DWORD specific_exit_code) {
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        status.dwControlsAccepted = accepted;
        status.dwWin32ExitCode = win32_exit_code;
        status.dwServiceSpecificExitCode = specific_exit_code;
        status.dwCheckPoint = 0;
        status.dwWaitHint = 0;
        if (!::SetServiceStatus(handle, &status)) return winapi_error();
        return {};
    }
};

ServiceStatusReporter::ServiceStatusReporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceStatusReporter::ServiceStatusReporter(ServiceStatusReporter&&) noexcept = default;
ServiceStatusReporter& ServiceStatusReporter::operator=(ServiceStatusReporter&&) noexcept = default;
// A status handle needs no closing, so the default destructor is enough.
ServiceStatusReporter::~ServiceStatusReporter() = default;

Result<ServiceStatusReporter> ServiceStatusReporter::register_handler(std::string_view service_name,
                                                                      ServiceControlHandler handler) {
    control_handler() = std::move(handler);
    const std::wstring name = wide_from_utf8(service_name);
    auto impl = std::make_unique<Impl>();
    impl->handle = ::RegisterServiceCtrlHandlerExW(name.c_str(), control_handler_entry, nullptr);
    if (impl->handle == nullptr) return winapi_error();
    return ServiceStatusReporter(std::move(impl));
}

// Stop is the one optional control accepted; pause and shutdown notices are not delivered to the
// handler.
Status ServiceStatusReporter::report_running() { return impl_->report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0); }

Status ServiceStatusReporter::report_stopped(unsigned long win32_exit_code, unsigned long service_specific_exit_code) {
    return impl_->report(SERVICE_STOPPED, 0, win32_exit_code, service_specific_exit_code);
}

// Blocks while the service runs and returns after it has stopped. It fails when the process was
// not started by the control manager, for example from a console.
Status run_service_control_dispatcher(std::string_view service_name, std::function<void()> service_main) {
    service_main_function() = std::move(service_main);
    std::wstring name = wide_from_utf8(service_name);
    // The null pair ends the table. The name is a mutable string because the entry takes a
    // non-const pointer, and it outlives the blocking call.
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), service_main_entry}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) return winapi_error();
    return {};
}

}  // namespace pelmarin::platform
