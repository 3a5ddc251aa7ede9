/*
 * Hands one control line to the tray through the FIFO named in the environment; a missing name, a
 * failed open and an incomplete write each come back as an error.
 */
#include "platform/tray_control.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"

namespace pelmarin::platform {

Status send_tray_control(std::string_view line) {
    const auto fifo = get_env("PELMARIN_TRAY_CONTROL");
    if (!fifo || fifo->empty()) return ErrorChain::message("PELMARIN_TRAY_CONTROL names no tray control FIFO");
    // Without a reader the open fails at once instead of waiting for a tray to start.
    const int fd = ::open(fifo->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return platform::os_error(errno).context("failed to open tray control " + *fifo);
    // The newline ends the command: the tray host acts on a line only once it has read its '\n'.
    const std::string text = std::string(line) + "\n";
    const ssize_t written = ::write(fd, text.data(), text.size());
    // Taken before close(), which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) return platform::os_error(error).context("failed to write tray control");
    return {};
}

}  // namespace pelmarin::platform
