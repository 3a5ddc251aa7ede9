#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pelmarin {

inline constexpr std::string_view kWatchPidFileName = "pelmarin-watch.pid";

// The process id a pid file holds: surrounding white space trimmed, an optional '+', then one
// or more ASCII digits worth at most 4294967295. Anything else holds none.
std::optional<std::uint32_t> parse_pid_text(std::string_view text);

enum class PidFileState {
    Absent,     // no pid file
    Unusable,   // unreadable or unparsable: left as it is, overwritten later
    Stale,      // named a process that is not running; the file was deleted
    Running,    // names a running process; the file stays
};

// Examines the pid file and deletes it when it names no running process.
PidFileState check_pid_file(const std::filesystem::path& pid_file);

// Writes this process's id into the pid file, and deletes the file again when dropped. A file
// that cannot be written or deleted is no failure: the watcher then runs without one.
class PidFileGuard {
public:
    explicit PidFileGuard(std::filesystem::path pid_file);
    ~PidFileGuard();
    PidFileGuard(const PidFileGuard&) = delete;
    PidFileGuard& operator=(const PidFileGuard&) = delete;

private:
    std::filesystem::path path_;
};

}  // namespace pelmarin
