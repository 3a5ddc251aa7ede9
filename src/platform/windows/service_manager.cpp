// The service control manager's own calls.
#include "platform/service_manager.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

// Each caller evaluates this in its return statement, before its local strings are destroyed, so
// freeing them cannot change the error code first.
ErrorChain winapi_error() { return platform::win32_error(::GetLastError()).context("IO error in winapi call"); }

// ScHandle carries the system handle as an integer; this turns it back, and own() does the
// reverse.
SC_HANDLE raw_handle(const ScHandle& handle) { return reinterpret_cast<SC_HANDLE>(handle.raw()); }

class WindowsServiceManager final : public ServiceManagerApi {
public:
    // The two nulls select the local machine and its active service database. The access asked for
    // here limits later calls: create_service needs a manager opened with the right to create
    // services.
    Result<ScHandle> open_manager(unsigned long access) override {
        SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
        if (manager == nullptr) return winapi_error();
        return own(manager);
    }

    // The command line is stored as given, so a program path with spaces must arrive already
    // quoted. A name that is already registered makes the call fail.
    Result<ScHandle> create_service(const ScHandle& manager, const ServiceRegistration& registration,
                                    unsigned long access) override {
        const std::wstring name = wide_from_utf8(registration.name);
        const std::wstring display = wide_from_utf8(registration.display_name);
        const std::wstring command_line = wide_from_utf8(registration.command_line);
        // No account name and no password: LocalSystem. No load-order group, no dependencies.
        SC_HANDLE service = ::CreateServiceW(raw_handle(manager), name.c_str(), display.c_str(), access,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                             command_line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        if (service == nullptr) return winapi_error();
        return own(service);
    }

    Status set_description(const ScHandle& service, std::string_view description) override {
        // Mutable because the structure holds a non-const pointer. An empty text removes the
        // current description.
        std::wstring text = wide_from_utf8(description);
        SERVICE_DESCRIPTIONW info{text.data()};
        if (!::ChangeServiceConfig2W(raw_handle(service), SERVICE_CONFIG_DESCRIPTION, &info)) return winapi_error();
        return {};
    }

    Result<ScHandle> open_service(const ScHandle& manager, std::string_view name, unsigned long access) override {
        const std::wstring wide_name = wide_from_utf8(name);
        SC_HANDLE service = ::OpenServiceW(raw_handle(manager), wide_name.c_str(), access);
        if (service == nullptr) return winapi_error();
        return own(service);
    }

    // Returns once the process has been launched, not when the service is running; query_status
    // shows the progress. A service that is already running gives an error.
    Status start_service(const ScHandle& service) override {
        if (!::StartServiceW(raw_handle(service), 0, nullptr)) return winapi_error();
        return {};
    }

    // Success means that the stop request was delivered. The service may still be stopping, and
    // the status filled in here is dropped, so ask query_status for the end of it.
    Status stop_service(const ScHandle& service) override {
        SERVICE_STATUS status{};
        if (!::ControlService(raw_handle(service), SERVICE_CONTROL_STOP, &status)) return winapi_error();
        return {};
    }

    // The structure has a fixed size, so no first call is needed to learn the length. The state is
    // cast by number, so ServiceState must keep the system's values, such as 4 for
    // SERVICE_RUNNING. The process id is 0 for a stopped service.
    Result<ServiceStatus> query_status(const ScHandle& service) override {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!::QueryServiceStatusEx(raw_handle(service), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                    sizeof status, &needed))
            return winapi_error();
        return ServiceStatus{static_cast<ServiceState>(status.dwCurrentState), status.dwWin32ExitCode,
                             status.dwServiceSpecificExitCode, status.dwProcessId};
    }

    // Only marks the service for deletion: it disappears once it has stopped and the last open
    // handle to it is closed.
    Status delete_service(const ScHandle& service) override {
        if (!::DeleteService(raw_handle(service))) return winapi_error();
        return {};
    }

    void close_handle(std::uintptr_t raw) override { ::CloseServiceHandle(reinterpret_cast<SC_HANDLE>(raw)); }

private:
    ScHandle own(SC_HANDLE handle) { return ScHandle(this, reinterpret_cast<std::uintptr_t>(handle)); }
};

}  // namespace

// One instance for the process, built on first use. Handles made by own() carry a pointer to it,
// so it has to outlive them.
ServiceManagerApi& system_service_manager() {
    static WindowsServiceManager manager;
    return manager;
}

}  // namespace pelmarin::platform
