#include "agent/watcher/pid_file.hpp"

#include <string>

#include "platform/process_liveness.hpp"

namespace pelmarin {

std::optional<WatchPidFile> WatchPidFile::claim(const std::filesystem::path& pid_file) {
    auto taken = platform::PidFileLock::take(pid_file);
    if (!taken.ok()) return WatchPidFile(std::nullopt);
    if (!*taken) return std::nullopt;
    (void)(*taken)->write(std::to_string(platform::current_process_id()));
    return WatchPidFile(std::move(*taken));
}

}  // namespace pelmarin
