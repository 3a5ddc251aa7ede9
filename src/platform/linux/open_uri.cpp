#include "platform/open_uri.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace pelmarin::platform {

std::string uri_opener_name() { return "xdg-open"; }

Status open_uri_detached(const std::string& uri) {
    std::string program = uri_opener_name();
    std::string arg = uri;
    std::vector<char*> argv{program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return ErrorChain::os(rc);
    // Nobody waits for the opener, but its exit status must still be collected, or it would linger
    // as a zombie for as long as this process runs.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace pelmarin::platform
