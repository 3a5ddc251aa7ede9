#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace pelmarin::platform {

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r returns the message pointer, which may not be buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return errno; }

int os_error_code(const std::error_code& error) { return error.value(); }

}  // namespace pelmarin::platform
