/*
 * Starts other programs in two ways: capturing their output until they end, or detached so that
 * they outlive the caller. The capturing path gives the child two pipes, drains both together and
 * then collects its exit status. The detached path forks twice and learns the program's pid or its
 * failure to start through a pipe. Both prepare arguments and environment before creating a child.
 * They depend on every spare copy of a pipe's write end being closed, since the readers wait for
 * the end of file.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/spawn_support.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Closes the old descriptor before taking the new one; without an argument it just closes
    // early, which the pipe handling below relies on.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

Status make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    // Close-on-exec keeps these ends from leaking into programs started meanwhile, where a stray
    // write end would hold back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return platform::os_error(errno).context("failed to create pipe");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return {};
}

}  // namespace

Result<ProcessOutput> run_process_capture(const std::vector<std::string>& argv, const std::vector<EnvChange>& env) {
    if (argv.empty()) return ErrorChain::message("no program to run");

    Fd out_read, out_write, err_read, err_write;
    PEL_TRY_STATUS(make_pipe(out_read, out_write));
    PEL_TRY_STATUS(make_pipe(err_read, err_write));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps its output streams
    // while the original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> arg_ptrs = pointers(args);
    std::vector<char*> env_ptrs = pointers(environment);

    pid_t pid = 0;
    // Takes args[0] as a path and does not search PATH. The error is the return value, not errno.
    const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return platform::os_error(spawned).context("failed to start " + argv[0]);
    // The parent must drop its own write ends, or the reads below would never see the end of file.
    out_write.reset();
    err_write.reset();

    ProcessOutput result;
    // Both pipes are watched at once: reading one to its end first could deadlock when the child
    // fills the other and blocks.
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN, because a closed pipe may report only
            // POLLHUP and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so this stops watching the pipe; the Fd object
                // still owns and closes the real one.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return platform::os_error(errno).context("failed to wait for " + argv[0]);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    return result;
}

// Fork twice so that the program is adopted at once by the system and never becomes a zombie
// of a long-lived caller; only async-signal-safe calls run between fork and exec. The
// intermediate child reports the program's pid through the pipe, the program reports its exec
// failure there; the pipe's end of file means the program is running. The two write at once, in
// either order, so each report carries a tag: a pipe keeps a write this small whole.
Result<std::uint32_t> spawn_detached(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                                     const std::optional<std::filesystem::path>& working_folder) {
    if (argv.empty()) return ErrorChain::message("no program to run");
    // All allocation happens before the fork. In a child of a multi-threaded process another
    // thread's heap lock may stay held forever.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> arg_ptrs = pointers(args);
    std::vector<char*> env_ptrs = pointers(environment);
    const std::string folder = working_folder ? working_folder->string() : std::string();

    Fd report_read, report_write;
    PEL_TRY_STATUS(make_pipe(report_read, report_write));
    const int report = report_write.get();
    // A tag and a number: the pid ('P') or an errno ('E'). Async-signal-safe: one write of a
    // buffer on the stack.
    const auto send = [report](char tag, int value) {
        // Five bytes with a 4-byte int: the tag and then the raw value. Sender and reader are the
        // same program, so the byte order agrees.
        char message[1 + sizeof(int)];
        message[0] = tag;
        std::memcpy(message + 1, &value, sizeof value);
        (void)!::write(report, message, sizeof message);
    };

    const pid_t middle = ::fork();
    if (middle < 0) return platform::os_error(errno).context("failed to start " + argv[0]);
    if (middle == 0) {
        ::setsid();
        // The middle child leads the new session after setsid. The program is not its leader, so
        // it cannot acquire a controlling terminal by opening one.
        const pid_t program = ::fork();
        if (program < 0) {
            send('E', errno);
            ::_exit(1);
        }
        if (program > 0) {
            send('P', static_cast<int>(program));
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            // If a standard stream was closed, open may have returned a number from 0 to 2, which
            // is now in use as a stream and must stay open.
            if (null > STDERR_FILENO) ::close(null);
        }
        // Handles the caller opened without close-on-exec stay with the caller.
        ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
        int error = 0;
        // Changing folder here leaves the caller's own folder alone. It also happens before the
        // exec, so a relative program path is resolved from the new folder.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            error = errno;
        } else {
            ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
            error = errno;
        }
        // Reached only when chdir or execve failed; a successful execve does not return and closes
        // the report pipe.
        send('E', error);
        ::_exit(127);
    }
    // Without this the read loop below would wait forever on the caller's own write end.
    report_write.reset();
    int status = 0;
    // The middle child exits right after its fork, so this wait is short and leaves no zombie.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    std::string received;
    char buffer[64];
    // Reads until both children have let go of the pipe, since a pid alone does not yet prove that
    // the exec worked.
    while (true) {
        const ssize_t n = ::read(report_read.get(), buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    constexpr std::size_t kReport = 1 + sizeof(int);
    int program = 0;
    // With 5-byte reports, ten received bytes are read at offsets 0 and 5. An 'E' wins in either
    // position, because a 'P' is only remembered while the loop goes on.
    for (std::size_t at = 0; at + kReport <= received.size(); at += kReport) {
        int value = 0;
        std::memcpy(&value, received.data() + at + 1, sizeof value);
        if (received[at] == 'E') return platform::os_error(value).context("failed to start " + argv[0]);
        if (received[at] == 'P') program = value;
    }
    // No usable report arrived, for instance because the middle child died before sending the pid.
    if (program <= 0) return ErrorChain::message("failed to start " + argv[0]);
    return static_cast<std::uint32_t>(program);
}

}  // namespace pelmarin::platform
