#include "platform/linux/scm_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/file_contents.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/win32_error.hpp"

namespace pelmarin::platform::scm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRegistrationFile = "registration";
constexpr const char* kStatusFile = "status";
constexpr const char* kDeleteMarker = "delete-pending";
constexpr const char* kLockFile = "lock";
constexpr const char* kInstanceLockFile = "instance.lock";

// Service names compare without case, as Windows compares them.
std::string folder_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One "key=value" line per field; backslashes and line breaks in values are escaped.
std::string escape(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

using Fields = std::map<std::string, std::string>;

std::optional<unsigned long long> whole_number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string write_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) out += key + "=" + escape(value) + "\n";
    return out;
}

Result<Fields> read_fields(const fs::path& path) {
    PEL_TRY(std::string text, read_file_contents(path));
    Fields fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = unescape(line.substr(eq + 1));
    }
    return fields;
}

// The field's decimal number; nothing when it is missing or is not all digits.
std::optional<unsigned long long> number(const Fields& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return whole_number(it->second);
}

std::string text(const Fields& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

fs::path manager_folder() {
    if (auto dir = get_env(kFolderEnv); dir && !dir->empty()) return path_from_utf8(*dir);
    if (auto data = local_app_data_folder()) return *data / "pelmarin-services";
    return fs::path("pelmarin-services");
}

bool access_refused() { return get_env("PELMARIN_SCM_DENY").value_or("") == "1"; }

std::optional<unsigned long long> process_start_ticks(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // A refused check (EPERM) still means the process exists.
    if (::kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
    auto stat = read_file_contents("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0ULL;
    // The command name in parentheses may hold blanks; the fields after it are plain.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return 0ULL;
    std::istringstream rest(stat->substr(close + 1));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // fields[0] is the state (field 3 of the file), fields[19] the start time (field 22).
    if (fields.empty() || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
    if (fields.size() < 20) return 0ULL;
    try {
        return std::stoull(fields[19]);
    } catch (...) {
        return 0ULL;
    }
}

Result<bool> signal_started_process(pid_t pid, unsigned long long start_ticks, int signal) {
    if (pid <= 0 || start_ticks == 0) return false;
    // The pidfd holds on to the process that has the pid now; the start time read after taking
    // it tells whether that is the one started, so a reuse of the pid in between is no match.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno != ENOSYS) {
        if (errno == ESRCH) return false;
        return platform::os_error(errno);
    }
    const auto ticks = process_start_ticks(pid);
    const bool same = ticks && *ticks == start_ticks;
    int error = 0;
    if (same) {
        const long sent = pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) : ::kill(pid, signal);
        if (sent != 0) error = errno;
    }
    if (pidfd >= 0) ::close(pidfd);
    if (!same || error == ESRCH) return false;
    if (error != 0) return platform::os_error(error);
    return true;
}

ErrorChain winapi_error(unsigned long code) { return platform::win32_error(code).context("IO error in winapi call"); }

ErrorChain winapi_error(ErrorChain cause) {
    const ErrorRoot* os = cause.find_cause(ErrorKind::Os);
    if (os != nullptr && (os->code == EACCES || os->code == EPERM)) return winapi_error(win32_code::kAccessDenied);
    return std::move(cause).context("IO error in winapi call");
}

Result<std::optional<LockedService>> LockedService::open(const fs::path& manager, std::string_view name, bool create) {
    const fs::path folder = manager / folder_name(name);
    if (create) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return platform::os_error(ec.value());
    }
    const int fd = ::open((folder / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<LockedService>();
        return platform::os_error(errno);
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return platform::os_error(error);
        }
    }
    LockedService locked(folder, fd);
    // A deletion between opening the lock file and taking the lock leaves it orphaned.
    if (!create && !locked.registered()) return std::optional<LockedService>();
    return std::optional<LockedService>(std::move(locked));
}

LockedService::LockedService(LockedService&& other) noexcept
    : folder_(std::move(other.folder_)), lock_fd_(other.lock_fd_) {
    other.lock_fd_ = -1;
}

LockedService::~LockedService() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool LockedService::registered() const { return path_exists(folder_ / kRegistrationFile); }

Result<StoredRegistration> LockedService::registration() const {
    PEL_TRY(Fields fields, read_fields(folder_ / kRegistrationFile));
    StoredRegistration stored;
    stored.registration.name = text(fields, "name");
    stored.registration.display_name = text(fields, "display_name");
    stored.registration.command_line = text(fields, "command_line");
    stored.description = text(fields, "description");
    return stored;
}

Status LockedService::write_registration(const StoredRegistration& stored) {
    return write_file_atomically(folder_ / kRegistrationFile,
                                 write_fields({{"name", stored.registration.name},
                                               {"display_name", stored.registration.display_name},
                                               {"description", stored.description},
                                               {"command_line", stored.registration.command_line},
                                               {"type", "own_process"},
                                               {"start", "auto"},
                                               {"error_control", "normal"},
                                               {"account", "LocalSystem"}}));
}

Result<std::optional<StoredStatus>> LockedService::recorded_status() const {
    const fs::path path = folder_ / kStatusFile;
    if (!path_exists(path)) return std::optional<StoredStatus>(StoredStatus{});
    PEL_TRY(Fields fields, read_fields(path).context_text("failed to read the service status file " + path_to_text(path)));
    const auto state = number(fields, "state");
    const auto win32_exit_code = number(fields, "win32_exit_code");
    const auto service_specific_exit_code = number(fields, "service_specific_exit_code");
    const auto pid = number(fields, "pid");
    const auto start_ticks = number(fields, "start_ticks");
    if (!state || *state < static_cast<unsigned long>(ServiceState::Stopped) ||
        *state > static_cast<unsigned long>(ServiceState::Paused) || !win32_exit_code || !service_specific_exit_code ||
        !pid || !start_ticks)
        return std::optional<StoredStatus>();
    return std::optional<StoredStatus>(StoredStatus{static_cast<ServiceState>(*state),
                                                    static_cast<unsigned long>(*win32_exit_code),
                                                    static_cast<unsigned long>(*service_specific_exit_code),
                                                    static_cast<pid_t>(*pid), *start_ticks});
}

Result<std::optional<StoredStatus>> LockedService::running_instance() const {
    PEL_TRY(std::optional<PidFileLock> taken, lock_instance());
    if (taken) return std::optional<StoredStatus>();
    StoredStatus running;
    running.state = ServiceState::Running;
    // Written just after the lock was taken: a holder caught in between, or a file damaged by
    // hand, names no process (and a Stop then has nobody to send to).
    if (auto text = read_file_contents(folder_ / kInstanceLockFile)) {
        std::istringstream fields(*text);
        std::string pid;
        std::string ticks;
        fields >> pid >> ticks;
        if (auto number = whole_number(pid)) running.pid = static_cast<pid_t>(*number);
        if (auto number = whole_number(ticks)) running.start_ticks = *number;
    }
    return std::optional<StoredStatus>(running);
}

Result<StoredStatus> LockedService::status() const {
    PEL_TRY(std::optional<StoredStatus> recorded, recorded_status());
    PEL_TRY(std::optional<StoredStatus> running, running_instance());
    if (running) {
        // The state the service last reported, unless the text says it is not running; the
        // process is the lock holder's.
        StoredStatus status = *running;
        if (recorded && recorded->state != ServiceState::Stopped) {
            status.state = recorded->state;
            if (status.pid == 0) {
                status.pid = recorded->pid;
                status.start_ticks = recorded->start_ticks;
            }
        }
        return status;
    }
    // No process holds the instance: a text that makes no sense is no service running.
    StoredStatus status = recorded.value_or(StoredStatus{});
    if (status.state != ServiceState::Stopped) {
        // Only a live process with the recorded start time is the service's: without a start
        // time to match, the pid may name any process by now.
        const auto ticks = process_start_ticks(status.pid);
        if (!ticks || *ticks == 0 || *ticks != status.start_ticks) {
            // The process ended without reporting Stopped: ERROR_PROCESS_ABORTED, as Windows
            // records a service process that terminated unexpectedly.
            status = StoredStatus{ServiceState::Stopped, 1067, 0, 0, 0};
        }
    }
    if (status.state == ServiceState::Stopped) status.pid = 0;
    return status;
}

Status LockedService::write_status(const StoredStatus& status) {
    const fs::path path = folder_ / kStatusFile;
    return write_file_atomically(
        path,
        write_fields({{"state", std::to_string(static_cast<unsigned long>(status.state))},
                      {"win32_exit_code", std::to_string(status.win32_exit_code)},
                      {"service_specific_exit_code", std::to_string(status.service_specific_exit_code)},
                      {"pid", std::to_string(status.pid)},
                      {"start_ticks", std::to_string(status.start_ticks)}}))
        .context([&] { return "failed to write the service status file " + path_to_text(path); });
}

bool LockedService::delete_pending() const { return path_exists(folder_ / kDeleteMarker); }

Status LockedService::mark_delete_pending() { return write_file_atomically(folder_ / kDeleteMarker, ""); }

Result<bool> LockedService::instance_running() const {
    PEL_TRY(std::optional<PidFileLock> taken, lock_instance());
    return !taken.has_value();
}

Result<std::optional<PidFileLock>> LockedService::lock_instance() const {
    return PidFileLock::take(folder_ / kInstanceLockFile);
}

Result<std::optional<PidFileLock>> LockedService::take_instance() const {
    PEL_TRY(std::optional<PidFileLock> taken, lock_instance());
    if (!taken) return taken;
    const pid_t self = ::getpid();
    PEL_TRY_STATUS(taken->write(std::to_string(self) + " " + std::to_string(process_start_ticks(self).value_or(0))));
    return taken;
}

Result<bool> LockedService::settle_deletion() {
    if (!delete_pending()) return false;
    PEL_TRY(StoredStatus current, status());
    if (current.state != ServiceState::Stopped) return false;
    // The registration goes first, so that a reader who finds the folder still there sees no
    // service in it.
    std::error_code ec;
    fs::remove(folder_ / kRegistrationFile, ec);
    if (ec) return platform::os_error(ec.value());
    fs::remove_all(folder_, ec);
    return true;
}

}  // namespace pelmarin::platform::scm
