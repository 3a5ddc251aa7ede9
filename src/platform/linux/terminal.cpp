#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/key_decoder.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

// The alternate screen, and bracketed paste: a terminal that knows it marks pasted text, which
// then arrives as one paste instead of keys (a line break in it would be Enter).
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?2004h";
// Bracketed paste off, cursor shown, attributes reset, first screen back: a shell or program
// that gets the console next must not receive the paste markers.
constexpr std::string_view kLeaveScreen = "\x1b[?2004l\x1b[?25h\x1b[0m\x1b[?1049l";
constexpr std::array<int, 9> kRestoreSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                                 SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Bytes on the self-pipe that wakes read_event().
constexpr char kResizedByte = 'r';
constexpr char kContinuedByte = 'c';

// What a signal handler needs to give the console back; read only by the handlers.
termios g_saved_mode{};
volatile sig_atomic_t g_console_taken = 0;
// Set while a stop holds the console given back, so that the continue takes it again; a console
// given back on purpose (leave_screen) stays with the other program.
volatile sig_atomic_t g_left_for_stop = 0;
int g_resize_pipe_write = -1;
std::array<struct sigaction, kRestoreSignals.size()> g_previous_actions{};
struct sigaction g_previous_winch{};
struct sigaction g_previous_stop{};
struct sigaction g_previous_continue{};

ErrorChain os_failure(int code, std::string context) {
    return platform::os_error(code).context(std::move(context));
}

void write_all_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void restore_on_signal(int sig) {
    if (g_console_taken) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        write_all_raw(kLeaveScreen);
        g_console_taken = 0;
    }
    // SA_RESETHAND put the default action back: raising again ends the process as the signal
    // would have.
    ::raise(sig);
}

void wake_reader(char byte) {
    if (g_resize_pipe_write >= 0) {
        [[maybe_unused]] ssize_t ignored = ::write(g_resize_pipe_write, &byte, 1);
    }
}

void note_resize(int) {
    const int saved_errno = errno;
    wake_reader(kResizedByte);
    errno = saved_errno;
}

termios raw_mode_of(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// After any stop (also SIGSTOP, which cannot be caught) the shell has had the console: its own
// terminal modes are set and the screen shows whatever it printed. Raw mode and the alternate
// screen come back, and the reader is told to repaint everything.
void continue_on_signal(int) {
    const int saved_errno = errno;
    if (g_console_taken || g_left_for_stop) {
        const termios raw = raw_mode_of(g_saved_mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        write_all_raw(kEnterScreen);
        g_console_taken = 1;
        g_left_for_stop = 0;
        wake_reader(kContinuedByte);
    }
    errno = saved_errno;
}

// Ctrl+Z does not reach us in raw mode, but `kill -TSTP` does. Stopped as it was, the program
// would leave the shell its prompt on the alternate screen, with the cursor hidden and no echo
// or line editing; so the console goes back first, then the process stops as the default
// action would.
void stop_on_signal(int) {
    const int saved_errno = errno;
    if (g_console_taken) {
        write_all_raw(kLeaveScreen);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_console_taken = 0;
        g_left_for_stop = 1;
    }
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours{};
    ::sigaction(SIGTSTP, &stop, &ours);
    // The signal stays pending while this handler blocks it; unblocking it stops the process
    // here, and a continue resumes from here.
    ::raise(SIGTSTP);
    sigset_t stop_only;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    // The system drops the stop in a process group that no shell controls any more: no
    // continue will follow, so the screen carries on at once.
    if (g_left_for_stop) continue_on_signal(SIGCONT);
    errno = saved_errno;
}

// Holds off a stop or continue while the console changes hands on purpose, so that the
// handlers never see it half given back.
class JobControlHeld {
public:
    JobControlHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTSTP);
        sigaddset(&held, SIGCONT);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~JobControlHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    JobControlHeld(const JobControlHeld&) = delete;
    JobControlHeld& operator=(const JobControlHeld&) = delete;

private:
    sigset_t previous_{};
};

class LinuxTerminal final : public Terminal {
public:
    LinuxTerminal(int resize_read, int resize_write) : resize_read_(resize_read), resize_write_(resize_write) {}
    ~LinuxTerminal() override {
        (void)close();
    }

    Result<TerminalSize> size() override {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
            return os_failure(errno, "failed to read the terminal size");
        }
        return TerminalSize{ws.ws_col, ws.ws_row};
    }

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                ::poll(&out, 1, -1);
                continue;
            }
            if (n < 0) return os_failure(errno, "failed to write to the terminal");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    Result<TerminalEvent> read_event() override {
        for (;;) {
            if (auto event = decoder_.next()) return std::move(*event);
            std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{resize_read_, POLLIN, 0}};
            const int ready = ::poll(fds.data(), fds.size(), wait_ms());
            if (ready < 0) {
                if (errno == EINTR) continue;
                return os_failure(errno, "failed to wait for terminal input");
            }
            if (ready == 0) {
                if (auto event = decoder_.expire(KeyDecoder::Clock::now())) return std::move(*event);
                continue;
            }
            if (fds[1].revents & POLLIN) {
                bool continued = false;
                char drain[64];
                for (ssize_t n = 0; (n = ::read(resize_read_, drain, sizeof drain)) > 0;) {
                    if (std::memchr(drain, kContinuedByte, static_cast<std::size_t>(n)) != nullptr) continued = true;
                }
                return continued ? TerminalEvent::continued() : TerminalEvent::resized();
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                // Large enough that a long paste takes few reads.
                char bytes[4096];
                const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    return os_failure(errno, "failed to read terminal input");
                }
                if (n == 0) return ErrorChain::message("terminal input closed");
                decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), KeyDecoder::Clock::now());
            }
        }
    }

    void leave_screen() override {
        const JobControlHeld held;
        if (!g_console_taken) return;
        write_all_raw(kLeaveScreen);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_console_taken = 0;
    }

    void enter_screen() override {
        const JobControlHeld held;
        if (g_console_taken) return;
        const termios raw = raw_mode_of(g_saved_mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        // Whatever was typed or pasted meanwhile was meant for the other program: read now, a
        // 'q' would quit and a path would join the one just chosen.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        g_console_taken = 1;
        write_all_raw(kEnterScreen);
    }

    Status close() override {
        if (closed_) return {};
        closed_ = true;
        const JobControlHeld held;
        Status outcome;
        g_left_for_stop = 0;
        if (g_console_taken) {
            g_console_taken = 0;
            write_all_raw(kLeaveScreen);
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode) != 0) {
                outcome = os_failure(errno, "failed to disable raw mode");
            }
        }
        for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
            ::sigaction(kRestoreSignals[i], &g_previous_actions[i], nullptr);
        }
        ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
        ::sigaction(SIGTSTP, &g_previous_stop, nullptr);
        ::sigaction(SIGCONT, &g_previous_continue, nullptr);
        g_resize_pipe_write = -1;
        ::close(resize_read_);
        ::close(resize_write_);
        return outcome;
    }

private:
    // How long poll() may wait: until the decoder's deadline, or for ever when it holds nothing.
    // A deadline already past gives 0, so that bytes that came meanwhile are read before the
    // held ones are taken as keys of their own.
    int wait_ms() const {
        const std::optional<KeyDecoder::Clock::time_point> due = decoder_.deadline();
        if (!due) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - KeyDecoder::Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    int resize_read_;
    int resize_write_;
    bool closed_ = false;
    KeyDecoder decoder_;
};

}  // namespace

Result<std::unique_ptr<Terminal>> open_terminal() {
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return os_failure(errno, "failed to enable raw mode");
    if (!::isatty(STDOUT_FILENO)) return os_failure(ENOTTY, "failed to enter the alternate screen");

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return os_failure(errno, "failed to enable raw mode");

    g_saved_mode = saved;
    struct sigaction restore{};
    restore.sa_handler = restore_on_signal;
    sigemptyset(&restore.sa_mask);
    restore.sa_flags = static_cast<int>(SA_RESETHAND);
    for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
        ::sigaction(kRestoreSignals[i], &restore, &g_previous_actions[i]);
    }
    g_resize_pipe_write = pipe_fds[1];
    struct sigaction winch{};
    winch.sa_handler = note_resize;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, &g_previous_winch);
    struct sigaction stop{};
    stop.sa_handler = stop_on_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &stop, &g_previous_stop);
    struct sigaction resume{};
    resume.sa_handler = continue_on_signal;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &resume, &g_previous_continue);

    auto terminal = std::make_unique<LinuxTerminal>(pipe_fds[0], pipe_fds[1]);
    const termios raw = raw_mode_of(saved);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        const int code = errno;
        (void)terminal->close();
        return os_failure(code, "failed to enable raw mode");
    }
    g_console_taken = 1;
    if (Status written = terminal->write(kEnterScreen); !written) {
        (void)terminal->close();
        return std::move(written).error().context("failed to enter the alternate screen");
    }
    return std::unique_ptr<Terminal>(std::move(terminal));
}

}  // namespace pelmarin::platform
