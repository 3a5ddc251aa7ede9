/*
 * Installs, starts, stops, removes and queries the Windows service through a ServiceManagerApi
 * passed in by the caller. An operation opens the manager, then opens or creates the service with
 * the rights it needs, acts on it and leaves at the first failure. Start, stop and removal
 * requests only begin a change, so wait_for_service_state polls until the wanted state is reached.
 * The success line is printed after that wait. The status query prints nothing and returns its
 * text.
 */
#include "service/service_client.hpp"

#include <thread>

#include "common/windows_command_line.hpp"
#include "platform/current_program.hpp"
#include "platform/paths.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::service {
namespace {

using platform::ScHandle;
using platform::ServiceManagerApi;
using platform::ServiceState;
namespace scm_access = platform::scm_access;
namespace service_access = platform::service_access;

// Action texts are placed after "failed to " by map_scm_error, so they must be lower-case verb
// phrases without a full stop, as in "failed to stop the Windows service: access denied."
constexpr std::string_view kConnectAction = "connect to the Windows Service Control Manager";
constexpr std::string_view kStopAction = "stop the Windows service";
constexpr std::chrono::seconds kStartLimit{15};
constexpr std::chrono::seconds kStopLimit{30};
// Also roughly how far a wait can run past its limit, because the clock is checked before each
// sleep and not during it.
constexpr std::chrono::milliseconds kPollStep{250};

// The step's result with an access-denied failure turned into the advice for the action.
template <class T>
Result<T> step(std::string_view action, Result<T> outcome) {
    // T is deduced from the call, so the same helper wraps calls that yield a handle and calls
    // that yield just success or failure.
    if (outcome) return outcome;
    return map_scm_error(action, std::move(outcome).error());
}

// Capitalizes the two states this client waits for, giving "did not reach state Running within
// 15s". The other states fall back to the lower-case status text.
std::string state_name(ServiceState state) {
    switch (state) {
        case ServiceState::Running:
            return "Running";
        case ServiceState::Stopped:
            return "Stopped";
        default:
            return service_state_text(state);
    }
}

Result<ServiceState> query_state(ServiceManagerApi& scm, const ScHandle& service) {
    PEL_TRY(platform::ServiceStatus status, scm.query_status(service));
    return status.state;
}

void print_line(std::ostream& out, const std::string& line) {
    out << line << '\n';
    // Flushed at once so that the line is visible even when the output is buffered, for example
    // when it goes to a pipe.
    out.flush();
}

std::string quoted_name() { return "'" + std::string(kServiceName) + "'"; }

}  // namespace

ErrorChain map_scm_error(std::string_view action, ErrorChain error) {
    const ErrorRoot* root = error.find_cause(ErrorKind::Win32);
    // The kind is matched before the number, because a code of another error kind could have the
    // same value. The replacement message stands alone: the original chain is dropped, so its
    // context does not appear beside the advice.
    if (root != nullptr && root->code == static_cast<int>(platform::win32_code::kAccessDenied)) {
        return ErrorChain::message("failed to " + std::string(action) +
                                   ": access denied. Re-run the command from an elevated Administrator shell.");
    }
    return error;
}

std::string service_state_text(ServiceState state) {
    // There is no default case, which lets the compiler warn when a state is added to the enum.
    // The return after the switch covers a value outside the listed states.
    switch (state) {
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "start_pending";
        case ServiceState::StopPending:
            return "stop_pending";
        case ServiceState::Running:
            return "running";
        case ServiceState::ContinuePending:
            return "continue_pending";
        case ServiceState::PausePending:
            return "pause_pending";
        case ServiceState::Paused:
            return "paused";
    }
    return "unknown";
}

std::string service_command_line(const std::filesystem::path& program, const std::filesystem::path& app_data_dir) {
    // The data directory is fixed in the registration at install time, so the service works on
    // that directory whatever account it later runs under. Moving the program or the directory
    // needs a new registration.
    return join_windows_command_line(
        {platform::path_to_text(program), "--app-data-dir", platform::path_to_text(app_data_dir), "service", "run"});
}

Status wait_for_service_state(ServiceManagerApi& scm, const ScHandle& service, ServiceState wanted,
                              std::chrono::seconds limit) {
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto began = std::chrono::steady_clock::now();
    while (true) {
        PEL_TRY(ServiceState state, query_state(scm, service));
        // The state is checked before the time, so even a limit of 0 s gets one query, and a
        // service that arrives during the last sleep still counts as success. With 15 s and 250 ms
        // steps that makes about 60 queries at most. A failed query ends the wait immediately.
        if (state == wanted) return {};
        if (std::chrono::steady_clock::now() - began >= limit) break;
        std::this_thread::sleep_for(kPollStep);
    }
    return ErrorChain::message("service " + quoted_name() + " did not reach state " + state_name(wanted) +
                               " within " + std::to_string(limit.count()) + "s");
}

Status install_service(const std::filesystem::path& app_data_dir, std::ostream& out, ServiceManagerApi& scm) {
    PEL_TRY(ScHandle manager, step("install the Windows service",
                                   scm.open_manager(scm_access::kConnect | scm_access::kCreateService)));
    // Resolved after the manager is opened, so a shell without the needed rights gets the
    // elevation advice first.
    auto program = platform::current_program_path();
    if (!program) return std::move(program).error().context("failed to resolve current executable path");

    const platform::ServiceRegistration registration{std::string(kServiceName), std::string(kServiceDisplayName),
                                                     service_command_line(*program, app_data_dir)};
    // A service handle carries just the rights asked for here. kChangeConfig is needed by the
    // description call that follows.
    PEL_TRY(ScHandle service,
            step("create the Windows service",
                 scm.create_service(manager, registration,
                                    service_access::kQueryStatus | service_access::kChangeConfig)));
    PEL_TRY_STATUS(scm.set_description(service, kServiceDescription));
    print_line(out, "Installed service " + quoted_name() + " for app data " + platform::path_to_text(app_data_dir));
    return {};
}

Status start_service(std::ostream& out, ServiceManagerApi& scm) {
    PEL_TRY(ScHandle manager, step(kConnectAction, scm.open_manager(scm_access::kConnect)));
    constexpr std::string_view action = "start the Windows service";
    PEL_TRY(ScHandle service, step(action, scm.open_service(manager, kServiceName,
                                                            service_access::kQueryStatus | service_access::kStart)));
    // Success here means that the start was accepted, not that the service runs, hence the wait.
    // The state is not queried first, so whatever the call reports for a service that is already
    // running goes to the caller.
    PEL_TRY_STATUS(step(action, scm.start_service(service)));
    PEL_TRY_STATUS(wait_for_service_state(scm, service, ServiceState::Running, kStartLimit));
    print_line(out, "Service " + quoted_name() + " started.");
    return {};
}

Status stop_service(std::ostream& out, ServiceManagerApi& scm) {
    PEL_TRY(ScHandle manager, step(kConnectAction, scm.open_manager(scm_access::kConnect)));
    PEL_TRY(ScHandle service, step(kStopAction, scm.open_service(manager, kServiceName,
                                                                 service_access::kQueryStatus | service_access::kStop)));
    PEL_TRY(ServiceState state, query_state(scm, service));
    // Windows rejects a stop request for a service that is not active, so this case is answered
    // before the request is made.
    if (state == ServiceState::Stopped) {
        print_line(out, "Service " + quoted_name() + " is already stopped.");
        return {};
    }
    PEL_TRY_STATUS(step(kStopAction, scm.stop_service(service)));
    PEL_TRY_STATUS(wait_for_service_state(scm, service, ServiceState::Stopped, kStopLimit));
    print_line(out, "Service " + quoted_name() + " stopped.");
    return {};
}

Status uninstall_service(std::ostream& out, ServiceManagerApi& scm) {
    PEL_TRY(ScHandle manager, step(kConnectAction, scm.open_manager(scm_access::kConnect)));
    constexpr std::string_view action = "remove the Windows service";
    PEL_TRY(ScHandle service,
            step(action, scm.open_service(manager, kServiceName,
                                          service_access::kDelete | service_access::kStop |
                                              service_access::kQueryStatus)));
    // Deletion comes before the stop, so a refused deletion leaves a running service untouched.
    // Windows only marks the service at this point, and the open handle stays usable for the query
    // and the stop below.
    PEL_TRY_STATUS(step(action, scm.delete_service(service)));
    PEL_TRY(ServiceState state, query_state(scm, service));
    if (state != ServiceState::Stopped) {
        PEL_TRY_STATUS(step(kStopAction, scm.stop_service(service)));
        PEL_TRY_STATUS(wait_for_service_state(scm, service, ServiceState::Stopped, kStopLimit));
    }
    print_line(out, "Service " + quoted_name() + " removed.");
    return {};
}

Result<std::string> query_service_status(ServiceManagerApi& scm) {
    PEL_TRY(ScHandle manager, scm.open_manager(scm_access::kConnect));
    auto service = scm.open_service(manager, kServiceName, service_access::kQueryStatus);
    // The result is inspected by hand because a missing service is an answer here and not a
    // failure. Other errors pass on as they are, without the elevation advice that the commands
    // give.
    if (!service) {
        const ErrorRoot* root = service.error().find_cause(ErrorKind::Win32);
        if (root != nullptr && root->code == static_cast<int>(platform::win32_code::kServiceDoesNotExist)) {
            return std::string("not installed");
        }
        return std::move(service).error();
    }
    PEL_TRY(ServiceState state, query_state(scm, *service));
    return service_state_text(state);
}

}  // namespace pelmarin::service
