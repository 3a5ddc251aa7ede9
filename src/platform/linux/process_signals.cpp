#include "platform/process_signals.hpp"

#include <csignal>

namespace pelmarin::platform {
namespace {

// Read by the signal handler, so a plain pointer to a lock-free atomic; the flag it points to is
// kept alive by `held_flag` for the rest of the process.
std::atomic<std::atomic<bool>*> end_requested{nullptr};
StopFlag held_flag;

// The signals that were ignored when the process started stay ignored: a shell without job
// control starts a background program with SIGINT ignored, so that Ctrl+C meant for the
// foreground leaves it running.
bool term_taken = false;
bool int_taken = false;

void set_end_request_action(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (term_taken) ::sigaction(SIGTERM, &action, nullptr);
    if (int_taken) ::sigaction(SIGINT, &action, nullptr);
}

bool ignored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Asked once, the default action (ending the process) is back for the next request of either kind.
void on_end_request(int) {
    if (std::atomic<bool>* flag = end_requested.load()) flag->store(true);
    set_end_request_action(SIG_DFL);
}

}  // namespace

void ignore_file_size_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void set_flag_on_end_request(StopFlag flag) {
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);
    held_flag = std::move(flag);
    end_requested.store(held_flag.get());
    term_taken = !ignored(SIGTERM);
    int_taken = !ignored(SIGINT);
    set_end_request_action(on_end_request);
}

}  // namespace pelmarin::platform
