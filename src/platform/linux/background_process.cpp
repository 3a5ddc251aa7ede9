/*
 * Runs a child process with its input empty and its output and errors appended to one file, then
 * follows it until its exit status is collected. The flag reaped_ guards the process id: once it
 * is set, finished, kill and wait return without using id_, because the system may give a
 * collected id to another process. Destroying or overwriting an object kills its child and waits
 * for it.
 */
#include "platform/background_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/spawn_support.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 128 + 9 = 137, as shells report it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<BackgroundProcess> BackgroundProcess::start(const std::vector<std::string>& argv,
                                                   const std::vector<EnvChange>& env,
                                                   const std::filesystem::path& output) {
    if (argv.empty()) return ErrorChain::message("no program to run");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The child performs these actions in the order added, so standard error must be duplicated
    // after standard output points to the file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> arg_ptrs = pointers(args);
    std::vector<char*> env_ptrs = pointers(environment);
    pid_t pid = 0;
    // The error number is the return value, not errno, and the program is taken as a path, without
    // a search of PATH.
    const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return platform::os_error(spawned).context("failed to start " + argv[0]);
    BackgroundProcess process(static_cast<std::uint32_t>(pid));
    process.reaped_ = false;
    return process;
}

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : id_(other.id_), reaped_(other.reaped_), exit_code_(other.exit_code_) {
    // Keeps the destructor of the moved-from object from killing the child that now belongs to
    // this one.
    other.reaped_ = true;
}

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be ended before its id is overwritten, or nothing could
        // collect it later.
        kill();
        id_ = other.id_;
        reaped_ = other.reaped_;
        exit_code_ = other.exit_code_;
        other.reaped_ = true;
    }
    return *this;
}

BackgroundProcess::~BackgroundProcess() { kill(); }

bool BackgroundProcess::finished() {
    if (reaped_) return true;
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (done == static_cast<pid_t>(id_)) {
        reaped_ = true;
        exit_code_ = exit_code_of(status);
    }
    return reaped_;
}

void BackgroundProcess::kill() {
    if (reaped_) return;
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    wait();
}

int BackgroundProcess::wait() {
    if (reaped_) return exit_code_;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
        if (errno != EINTR) {
            reaped_ = true;
            return exit_code_;
        }
    }
    reaped_ = true;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

}  // namespace pelmarin::platform
