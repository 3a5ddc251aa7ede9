#include "platform/process_signals.hpp"

#include <csignal>

namespace pelmarin::platform {

void ignore_file_size_signal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace pelmarin::platform
