#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// Service states with their Windows values.
enum class ServiceState : unsigned long {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

// Access rights with their Windows values.
namespace scm_access {
constexpr unsigned long kConnect = 0x0001;
constexpr unsigned long kCreateService = 0x0002;
}  // namespace scm_access
namespace service_access {
constexpr unsigned long kChangeConfig = 0x0002;
constexpr unsigned long kQueryStatus = 0x0004;
constexpr unsigned long kStart = 0x0010;
constexpr unsigned long kStop = 0x0020;
constexpr unsigned long kDelete = 0x00010000;
}  // namespace service_access

// What a status query tells.
struct ServiceStatus {
    ServiceState state = ServiceState::Stopped;
    unsigned long win32_exit_code = 0;
    unsigned long service_specific_exit_code = 0;
    std::uint32_t process_id = 0;  // 0 when no process runs the service
};

// The one kind of registration this system makes: a service in a process of its own, started
// automatically, normal error control, running as LocalSystem, no dependencies.
struct ServiceRegistration {
    std::string name;
    std::string display_name;
    std::string command_line;  // the program's full path and its arguments, quoted by Windows rules
};

class ServiceManagerApi;

// An open handle to the service manager or to one service; closed when dropped.
class ScHandle {
public:
    ScHandle() = default;
    ScHandle(ServiceManagerApi* api, std::uintptr_t raw) : api_(api), raw_(raw) {}
    ScHandle(ScHandle&& other) noexcept : api_(other.api_), raw_(other.raw_) { other.api_ = nullptr; }
    ScHandle& operator=(ScHandle&& other) noexcept;
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle();

    std::uintptr_t raw() const { return raw_; }

private:
    ServiceManagerApi* api_ = nullptr;
    std::uintptr_t raw_ = 0;
};

// The calls of the service control manager. Every failure is "IO error in winapi call" over
// the system's error (ErrorKind::Win32 with its Windows code where the manager gave one).
class ServiceManagerApi {
public:
    virtual ~ServiceManagerApi() = default;

    // OpenSCManagerW on the local computer.
    virtual Result<ScHandle> open_manager(unsigned long access) = 0;
    // CreateServiceW with the registration; the new service's handle has the access asked for.
    virtual Result<ScHandle> create_service(const ScHandle& manager, const ServiceRegistration& registration,
                                            unsigned long access) = 0;
    // ChangeServiceConfig2W with SERVICE_CONFIG_DESCRIPTION.
    virtual Status set_description(const ScHandle& service, std::string_view description) = 0;
    // OpenServiceW.
    virtual Result<ScHandle> open_service(const ScHandle& manager, std::string_view name, unsigned long access) = 0;
    // StartServiceW without arguments.
    virtual Status start_service(const ScHandle& service) = 0;
    // ControlService with SERVICE_CONTROL_STOP.
    virtual Status stop_service(const ScHandle& service) = 0;
    // QueryServiceStatusEx.
    virtual Result<ServiceStatus> query_status(const ScHandle& service) = 0;
    // DeleteService: the service goes once it is stopped and its last handle is closed.
    virtual Status delete_service(const ScHandle& service) = 0;
    // CloseServiceHandle; called by ScHandle.
    virtual void close_handle(std::uintptr_t raw) = 0;
};

// This computer's service manager (on Linux the emulated one).
ServiceManagerApi& system_service_manager();

}  // namespace pelmarin::platform
