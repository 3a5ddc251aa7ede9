// The headless tray host: no icon to show, so each action is handed to the note sink, and the
// mouse and menu input the icon would receive is read from a FIFO. SIGTERM ends the tray as its
// menu's Quit does.
#include "platform/tray_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace pelmarin::platform {
namespace {

// Write end of the current host's wake-up pipe, or -1 when there is none. A signal handler gets no
// context argument, so it finds the pipe through this global; it therefore serves one host at a
// time.
std::atomic<int> terminate_fd{-1};

// Does no more than write a byte, since few calls are allowed inside a signal handler; the message
// loop reads the byte and calls on_terminate() in normal context. errno is put back so that the
// interrupted code still sees its own.
void on_sigterm(int) {
    const int saved = errno;
    const char byte = 'T';
    const int fd = terminate_fd.load();
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

class HeadlessTrayHost final : public TrayHost {
public:
    // Takes over the three descriptors, which the destructor closes. The events object is only
    // referenced and must outlive the host.
    HeadlessTrayHost(TrayEvents& events, std::function<void(std::string_view)> note, int control, int wake_read,
                     int wake_write)
        : events_(events), note_(std::move(note)), control_(control), wake_read_(wake_read), wake_write_(wake_write) {}

    ~HeadlessTrayHost() override {
        // The pipe is withdrawn and the default action restored before the descriptors close, so
        // that a later SIGTERM does not write to a closed or reused number.
        terminate_fd.store(-1);
        ::signal(SIGTERM, SIG_DFL);
        if (control_ >= 0) ::close(control_);
        ::close(wake_read_);
        ::close(wake_write_);
    }

    void add_icon(const std::string& tooltip, const std::filesystem::path& program_path) override {
        const std::filesystem::path icon = program_path.parent_path() / "pelmarin.ico";
        // With an error code exists() does not throw on a failed lookup; the icon is then noted as
        // "(none)".
        std::error_code ec;
        const bool has_icon = std::filesystem::exists(icon, ec);
        note_("icon added: tooltip=\"" + tooltip + "\" icon=" + (has_icon ? path_to_text(icon) : "(none)"));
    }

    void remove_icon() override { note_("icon removed"); }

    void set_tooltip(const std::string& tooltip) override { note_("tooltip changed: \"" + tooltip + "\""); }

    // Everything goes into one note: entry 1 "Open", a separator and a checked entry 2 "Pause"
    // give "menu shown: | 1 Open | ---- | 2 Pause [checked]".
    Status show_menu(const std::vector<TrayMenuEntry>& entries) override {
        std::string line = "menu shown:";
        for (const TrayMenuEntry& entry : entries) {
            if (entry.separator) {
                line += " | ----";
                continue;
            }
            line += " | " + std::to_string(entry.id) + " " + entry.text + (entry.checked ? " [checked]" : "");
        }
        note_(line);
        return {};
    }

    // Only sets a plain flag and does not wake poll(), so it takes effect at once only when called
    // from an event callback on the loop's own thread.
    void close() override { closing_ = true; }

    void run_message_loop() override {
        // Holds text whose newline has not arrived yet: reads of "me" and then "nu\ndblclick\n"
        // still dispatch "menu" and "dblclick".
        std::string pending;
        while (!closing_) {
            pollfd fds[2] = {{wake_read_, POLLIN, 0}, {control_, POLLIN, 0}};
            // Without a FIFO control_ is -1 and only the wake-up pipe is watched.
            const int ready = ::poll(fds, control_ >= 0 ? 2 : 1, -1);
            if (ready < 0) {
                // SIGTERM itself interrupts poll(), even with SA_RESTART; the next round finds the
                // byte its handler wrote.
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents != 0) {
                char byte = 0;
                if (::read(wake_read_, &byte, 1) == 1) events_.on_terminate();
            }
            // on_terminate() may have closed the host just before, in which case waiting control
            // input is left unread.
            if (!closing_ && control_ >= 0 && fds[1].revents != 0) {
                char buffer[512];
                const ssize_t n = ::read(control_, buffer, sizeof buffer);
                if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                // Checked before each line, because a dispatched command may close the host; the
                // lines after it are then dropped.
                while (!closing_ && (end = pending.find('\n')) != std::string::npos) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    dispatch(line);
                }
            }
        }
        // Closing destroys the window, which ends the loop.
        events_.on_destroy();
    }

private:
    void dispatch(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "dblclick") {
            events_.on_icon_message(tray_mouse::kLeftDoubleClick);
        } else if (line == "menu") {
            events_.on_icon_message(tray_mouse::kRightButtonUp);
        } else if (line == "taskbar-created") {
            events_.on_taskbar_created();
        } else if (line.starts_with("command ")) {
            const std::string_view number = line.substr(8);
            unsigned id = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
            // The whole rest must be a number that fits: "command 12" gives id 12, while "command
            // 12x", "command -1" and a value too large for unsigned are noted as unknown.
            if (error == std::errc() && end == number.data() + number.size()) {
                events_.on_command(id);
            } else {
                note_("unknown control line: " + std::string(line));
            }
        } else if (!line.empty()) {
            note_("unknown control line: " + std::string(line));
        }
    }

    TrayEvents& events_;
    std::function<void(std::string_view)> note_;
    int control_;
    int wake_read_;
    int wake_write_;
    bool closing_ = false;
};

}  // namespace

// Opens the control FIFO if one is named, then the wake-up pipe, and installs the SIGTERM handler
// last. The pipe must be published before the handler is in place, or a signal in between would
// find -1 and be lost.
Result<std::unique_ptr<TrayHost>> TrayHost::create(TrayEvents& events, std::function<void(std::string_view)> note) {
    int control = -1;
    if (auto fifo = get_env("PELMARIN_TRAY_CONTROL"); fifo && !fifo->empty()) {
        // Read-write, so that the FIFO never reads as ended when a writer goes away.
        control = ::open(fifo->c_str(), O_RDWR | O_CLOEXEC);
        if (control < 0) return platform::os_error(errno).context("failed to open tray control " + *fifo);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int error = errno;
        // No host owns the FIFO yet, so it is closed by hand here.
        if (control >= 0) ::close(control);
        return platform::os_error(error).context("failed to create the tray wake-up pipe");
    }
    auto host = std::make_unique<HeadlessTrayHost>(events, std::move(note), control, wake[0], wake[1]);
    terminate_fd.store(wake[1]);
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    return std::unique_ptr<TrayHost>(std::move(host));
}

Status shell_open_program(const std::filesystem::path& program, std::string_view parameter) {
    // Program and parameter are separate list elements, so a space in either needs no quoting. The
    // caller learns whether the start succeeded, not the pid.
    PEL_TRY(std::uint32_t pid, spawn_detached({program.string(), std::string(parameter)}));
    (void)pid;
    return {};
}

}  // namespace pelmarin::platform
