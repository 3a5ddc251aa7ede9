// The emulated service manager: registrations and states live in a folder (see scm_store.hpp),
// a start runs the registered command line read by Windows rules as a detached process, and
// the Stop control is SIGTERM to that process.
#include "platform/service_manager.hpp"

#include <signal.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "common/windows_command_line.hpp"
#include "platform/linux/scm_store.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;

using scm::winapi_error;

// What a handle number stands for. It holds no lock and no folder, so the service can change or
// vanish while the handle is open, and each call has to look it up again.
struct OpenHandle {
    bool is_manager = false;
    std::string service;  // services only
    unsigned long access = 0;
};

// Calls on a handle first check it with find(), then take the service's folder lock and read its
// state from disk. mutex_ guards only the handle table: it may be taken while a folder lock is
// held, as create_service() does through add(), but no folder lock is taken while it is held.
class EmulatedServiceManager final : public ServiceManagerApi {
public:
    Result<ScHandle> open_manager(unsigned long access) override {
        if (scm::access_refused()) return winapi_error(win32_code::kAccessDenied);
        return add({true, {}, access});
    }

    Result<ScHandle> create_service(const ScHandle& manager, const ServiceRegistration& registration,
                                    unsigned long access) override {
        PEL_TRY(OpenHandle handle, find(manager, true, scm_access::kCreateService));
        (void)handle;
        // Opening with create set makes the folder when it is absent, so finding a folder proves
        // nothing here; registered() tells an existing service from a folder just made.
        PEL_TRY(auto locked, lock(registration.name, true));
        if (locked.registered()) {
            return winapi_error(locked.delete_pending() ? win32_code::kServiceMarkedForDelete
                                                         : win32_code::kServiceExists);
        }
        // The default status is Stopped with zero codes and no process. It goes first, so a
        // registration is not written unless a status already stands beside it.
        if (Status written = locked.write_status({}); !written) return winapi_error(std::move(written).error());
        if (Status written = locked.write_registration({registration, {}}); !written)
            return winapi_error(std::move(written).error());
        return add({false, registration.name, access});
    }

    Status set_description(const ScHandle& service, std::string_view description) override {
        PEL_TRY(OpenHandle handle, find(service, false, service_access::kChangeConfig));
        PEL_TRY(auto locked, lock(handle.service, false));
        // Read, changed and written back under one lock, so the command line and the other
        // registered values are kept.
        auto stored = locked.registration();
        if (!stored) return winapi_error(std::move(stored).error());
        stored->description = std::string(description);
        if (Status written = locked.write_registration(*stored); !written)
            return winapi_error(std::move(written).error());
        return {};
    }

    Result<ScHandle> open_service(const ScHandle& manager, std::string_view name, unsigned long access) override {
        PEL_TRY(OpenHandle handle, find(manager, true, scm_access::kConnect));
        (void)handle;
        PEL_TRY(auto locked, lock(name, false));
        auto stored = locked.registration();
        if (!stored) return winapi_error(std::move(stored).error());
        // Keeps the registered spelling, not the caller's: a service registered as "Agent" and
        // opened as "AGENT" gives a handle for "Agent".
        return add({false, stored->registration.name, access});
    }

    Status start_service(const ScHandle& service) override {
        PEL_TRY(OpenHandle handle, find(service, false, service_access::kStart));
        PEL_TRY(auto locked, lock(handle.service, false));
        if (locked.delete_pending()) return winapi_error(win32_code::kServiceMarkedForDelete);
        auto current = locked.status();
        if (!current) return winapi_error(std::move(current).error());
        // StartPending is refused too. Until the new process connects and takes the instance lock,
        // this status is the only sign of it; afterwards the lock checked below shows it as well.
        if (current->state != ServiceState::Stopped) return winapi_error(win32_code::kServiceAlreadyRunning);
        auto running = locked.instance_running();
        if (!running) return winapi_error(std::move(running).error());
        if (*running) return winapi_error(win32_code::kServiceAlreadyRunning);
        auto stored = locked.registration();
        if (!stored) return winapi_error(std::move(stored).error());

        const std::vector<std::string> argv = split_windows_command_line(stored->registration.command_line);
        if (argv.empty() || argv[0].empty()) return winapi_error(win32_code::kFileNotFound);
        // The child starts in "/", so a relative folder would mean another place there: "svc" set
        // while working in /srv/app must be passed on as /srv/app/svc, not be found as /svc.
        const fs::path folder = fs::absolute(scm::manager_folder());
        auto started = spawn_detached(argv,
                                      {{scm::kServiceEnv, stored->registration.name},
                                       {scm::kFolderEnv, path_to_text(folder)}},
                                      fs::path("/"));
        if (!started) {
            // These two causes get the codes Windows callers test for, a missing program and a
            // refused one; other failures keep their own chain of causes.
            const ErrorRoot* os = started.error().find_cause(ErrorKind::Os);
            if (os != nullptr && os->code == ENOENT) return winapi_error(win32_code::kFileNotFound);
            if (os != nullptr && os->code == EACCES) return winapi_error(win32_code::kAccessDenied);
            return winapi_error(std::move(started).error());
        }
        const pid_t pid = static_cast<pid_t>(*started);
        // The folder lock has been held since before the spawn. The child's dispatcher must take
        // the same lock before it compares its pid with the status, so it cannot look before
        // StartPending and its pid are written. Releasing the lock earlier would let it be
        // refused.
        scm::StoredStatus pending;
        pending.state = ServiceState::StartPending;
        pending.pid = pid;
        // A child that has already ended has no start time and gets 0, which
        // signal_started_process() never matches, so a later process reusing the pid is not
        // signalled.
        pending.start_ticks = scm::process_start_ticks(pid).value_or(0);
        if (Status written = locked.write_status(pending); !written) return winapi_error(std::move(written).error());
        return {};
    }

    // Returns once the signal is sent and leaves the status as it is. The service process itself
    // writes Stopped through its reporter, so callers have to poll query_status() for the end.
    Status stop_service(const ScHandle& service) override {
        PEL_TRY(OpenHandle handle, find(service, false, service_access::kStop));
        PEL_TRY(auto locked, lock(handle.service, false));
        auto current = locked.status();
        if (!current) return winapi_error(std::move(current).error());
        switch (current->state) {
            case ServiceState::Stopped:
                return winapi_error(win32_code::kServiceNotActive);
            case ServiceState::Running:
                break;
            default:
                // Only a running service accepts Stop; it reports nothing in between.
                return winapi_error(win32_code::kServiceCannotAcceptControl);
        }
        // A process that ended since is stopped already; the wait that follows sees it so.
        auto sent = scm::signal_started_process(current->pid, current->start_ticks, SIGTERM);
        if (!sent) return winapi_error(std::move(sent).error());
        return {};
    }

    Result<ServiceStatus> query_status(const ScHandle& service) override {
        PEL_TRY(OpenHandle handle, find(service, false, service_access::kQueryStatus));
        // Opened directly instead of through lock(), which would turn a missing folder into an
        // error.
        auto locked = scm::LockedService::open(scm::manager_folder(), handle.service, false);
        if (!locked) return winapi_error(std::move(locked).error());
        // A service whose deletion has taken effect reads as stopped through a handle still open.
        if (!*locked) return ServiceStatus{};
        auto current = (*locked)->status();
        if (!current) return winapi_error(std::move(current).error());
        // A query also completes a deletion that waited for the service to stop. The status was
        // read before, so the caller still gets the last exit codes even when the folder is
        // removed here.
        if (auto settled = (*locked)->settle_deletion(); !settled) return winapi_error(std::move(settled).error());
        return ServiceStatus{current->state, current->win32_exit_code, current->service_specific_exit_code,
                             static_cast<std::uint32_t>(current->pid)};
    }

    // The marker is written before settling, because settle_deletion() acts only on a pending
    // deletion. A stopped service goes at once; a running one keeps its folder and refuses new
    // starts until report_stopped() or a query settles it.
    Status delete_service(const ScHandle& service) override {
        PEL_TRY(OpenHandle handle, find(service, false, service_access::kDelete));
        PEL_TRY(auto locked, lock(handle.service, false));
        if (locked.delete_pending()) return winapi_error(win32_code::kServiceMarkedForDelete);
        if (Status marked = locked.mark_delete_pending(); !marked) return winapi_error(std::move(marked).error());
        if (auto settled = locked.settle_deletion(); !settled) return winapi_error(std::move(settled).error());
        return {};
    }

    // Drops only the table entry; the service is untouched, and a number that is not in the table
    // is ignored.
    void close_handle(std::uintptr_t raw) override {
        std::lock_guard guard(mutex_);
        handles_.erase(raw);
    }

private:
    // Numbers start at 1 and count up without reusing closed ones, so a stale number finds no
    // entry instead of another service's.
    ScHandle add(OpenHandle handle) {
        std::lock_guard guard(mutex_);
        const std::uintptr_t raw = ++last_handle_;
        handles_.emplace(raw, std::move(handle));
        return ScHandle(this, raw);
    }

    // The handle's record when it is of the right kind and was opened with the right asked for;
    // Windows refuses a call on a handle without that right with "access denied".
    Result<OpenHandle> find(const ScHandle& handle, bool manager, unsigned long needed) {
        if (scm::access_refused()) return winapi_error(win32_code::kAccessDenied);
        std::lock_guard guard(mutex_);
        const auto it = handles_.find(handle.raw());
        if (it == handles_.end() || it->second.is_manager != manager) return winapi_error(6 /* invalid handle */);
        // Every needed bit must be present: access 6 with needed 4 passes, while needed 5 leaves
        // only 4 and is refused.
        if ((it->second.access & needed) != needed) return winapi_error(win32_code::kAccessDenied);
        // Returned as a copy, since the entry may be erased by another thread once the mutex is
        // released.
        return it->second;
    }

    // The locked folder of a registered service (or one to create).
    Result<scm::LockedService> lock(std::string_view name, bool create) {
        auto locked = scm::LockedService::open(scm::manager_folder(), name, create);
        if (!locked) return winapi_error(std::move(locked).error());
        if (!*locked) return winapi_error(win32_code::kServiceDoesNotExist);
        // Moves the held lock out to the caller, whose local variable then keeps the folder locked
        // until it goes out of scope.
        return std::move(**locked);
    }

    std::mutex mutex_;
    std::map<std::uintptr_t, OpenHandle> handles_;
    std::uintptr_t last_handle_ = 0;
};

}  // namespace

// One instance per process, built on first use. Handles carry a pointer to it, so they must not
// outlive it.
ServiceManagerApi& system_service_manager() {
    static EmulatedServiceManager manager;
    return manager;
}

}  // namespace pelmarin::platform
