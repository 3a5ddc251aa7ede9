#include "platform/open_uri.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"

extern char** environ;

namespace pelmarin::platform {

std::string uri_opener_name() { return "xdg-open"; }

Status open_uri_detached(const std::string& uri) {
    std::string program = uri_opener_name();
    std::string arg = uri;
    std::vector<char*> argv{program.data(), arg.data(), nullptr};
    // The opener gets none of this process's streams: one that inherited standard output would
    // keep a pipe such as `| tee log` open for as long as it (or the program it starts) runs.
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return platform::os_error(rc);
    int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return platform::os_error(rc);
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
