#include "platform/process_liveness.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

namespace pelmarin::platform {
namespace {

// A zombie has ended but still answers kill(); its state letter in /proc tells it apart.
bool is_zombie(std::uint64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    return line[close + 2] == 'Z';
}

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint64_t pid) {
    // kill() takes 0 as "my process group" and negative values as groups too: both would
    // answer for processes other than the one named.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return !is_zombie(pid);
    return errno == EPERM;
}

}  // namespace pelmarin::platform
