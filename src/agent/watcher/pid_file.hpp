#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "platform/pid_file_lock.hpp"

namespace pelmarin {

inline constexpr std::string_view kWatchPidFileName = "pelmarin-watch.pid";

// A watcher's hold on the pid file of its app-data folder: the file is locked for the whole run
// and names the watcher's process. The lock, not the id, keeps a second watcher out, so a file
// left by a killed watcher, or naming a live process of another program, blocks nobody.
class WatchPidFile {
public:
    // Locks the pid file and writes this process's id into it; nothing when another watcher holds
    // it. A pid file that cannot be opened or locked (a folder at its path, a read-only file or
    // folder, a file system that refuses locks) fails with the system's reason: a watcher without
    // the lock could run beside another one and import every file twice. The file is deleted
    // again when the hold is dropped.
    static Result<std::optional<WatchPidFile>> claim(const std::filesystem::path& pid_file);

private:
    explicit WatchPidFile(std::optional<platform::PidFileLock> lock) : lock_(std::move(lock)) {}
    std::optional<platform::PidFileLock> lock_;
};

}  // namespace pelmarin
