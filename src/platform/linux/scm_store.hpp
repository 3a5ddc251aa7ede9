#pragma once

// The emulated service manager's records: one folder per service below the manager's folder,
// holding the registration, the last status and, once deletion was asked for, a marker. Shared
// by the client calls and by the service process's dispatcher; every change happens under an
// exclusive lock of the service's folder.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/pid_file_lock.hpp"
#include "platform/service_manager.hpp"

namespace pelmarin::platform::scm {

// Set for the process the emulated manager starts: the service's name and the manager's folder.
inline constexpr const char* kServiceEnv = "PELMARIN_SCM_SERVICE";
inline constexpr const char* kFolderEnv = "PELMARIN_SCM_DIR";

// PELMARIN_SCM_DIR, else "pelmarin-services" in the user's data folder.
std::filesystem::path manager_folder();

// Whether PELMARIN_SCM_DENY=1 refuses every call.
bool access_refused();

struct StoredRegistration {
    ServiceRegistration registration;
    std::string description;
};

struct StoredStatus {
    ServiceState state = ServiceState::Stopped;
    unsigned long win32_exit_code = 0;
    unsigned long service_specific_exit_code = 0;
    pid_t pid = 0;
    unsigned long long start_ticks = 0;  // the process's start time, so a reused pid is no match
};

// A locked service folder. The lock is released when this is dropped.
class LockedService {
public:
    // Locks the folder of the service (names compare without case), creating the folder only
    // when `create` is set. Nothing when the folder does not exist and `create` is not set.
    static Result<std::optional<LockedService>> open(const std::filesystem::path& manager, std::string_view name,
                                                     bool create);
    LockedService(LockedService&& other) noexcept;
    LockedService& operator=(LockedService&&) = delete;
    LockedService(const LockedService&) = delete;
    ~LockedService();

    bool registered() const;
    Result<StoredRegistration> registration() const;
    Status write_registration(const StoredRegistration& stored);

    // The last status, with a process that ended without reporting Stopped counted as stopped.
    // Whether a process of the service runs is the instance lock's to say: while one holds it,
    // a status file that says otherwise, or that cannot be made sense of, gives Running with the
    // process the lock names. A status file that cannot be read fails, naming the file.
    Result<StoredStatus> status() const;
    Status write_status(const StoredStatus& status);

    bool delete_pending() const;
    Status mark_delete_pending();

    // The running service process holds the service's instance lock from its connection until
    // it reports Stopped (or ends, also by a kill). That lock, not the status, says whether a
    // process of the service runs, so a status damaged or written by hand never lets a second
    // one start.
    Result<bool> instance_running() const;
    // Takes the instance lock for the calling process and writes its pid and start time into the
    // lock's file; nothing when another process holds it.
    Result<std::optional<PidFileLock>> take_instance() const;

    // Removes the service's folder when its deletion is pending and it is stopped; true when
    // it did.
    Result<bool> settle_deletion();

private:
    // The instance lock, taken without a word in its file; nothing when another process holds it.
    Result<std::optional<PidFileLock>> lock_instance() const;
    // The pid and start time in the instance lock's file while a process holds the lock;
    // nothing when none does.
    Result<std::optional<StoredStatus>> running_instance() const;
    // What the status file says; nothing when there is none or its text makes no sense.
    Result<std::optional<StoredStatus>> recorded_status() const;

    LockedService(std::filesystem::path folder, int lock_fd) : folder_(std::move(folder)), lock_fd_(lock_fd) {}
    std::filesystem::path folder_;
    int lock_fd_ = -1;
};

// The start time of a live process (zombies are dead), or nothing when it is not running.
std::optional<unsigned long long> process_start_ticks(pid_t pid);

// Sends the signal to the process with this pid only while its start time is the one given: a
// pid whose start time is unknown, zero or another is no process this manager started (pids are
// reused). True when sent, false when there was no such process.
Result<bool> signal_started_process(pid_t pid, unsigned long long start_ticks, int signal);

// A failure of the manager's calls as Windows reports it, under "IO error in winapi call". The
// file system refusing access in the manager's folder (EACCES, EPERM) is "access denied" (5),
// as Windows refuses a user without the rights.
ErrorChain winapi_error(unsigned long code);
ErrorChain winapi_error(ErrorChain cause);

}  // namespace pelmarin::platform::scm
