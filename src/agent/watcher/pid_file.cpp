#include "agent/watcher/pid_file.hpp"

#include <string>

#include "platform/paths.hpp"
#include "platform/process_liveness.hpp"

namespace pelmarin {

Result<std::optional<WatchPidFile>> WatchPidFile::claim(const std::filesystem::path& pid_file) {
    auto taken = platform::PidFileLock::take(pid_file);
    if (!taken) {
        return std::move(taken).error().context("cannot lock the watcher's pid file " +
                                                platform::path_to_text(pid_file));
    }
    if (!*taken) return std::optional<WatchPidFile>();
    // The lock is what keeps others out; the id in the file is for people to read.
    (void)(*taken)->write(std::to_string(platform::current_process_id()));
    return std::optional<WatchPidFile>(WatchPidFile(std::move(*taken)));
}

}  // namespace pelmarin
