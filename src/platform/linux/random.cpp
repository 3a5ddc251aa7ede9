/*
 * Fills the whole buffer from the kernel, asking again after a short read or a signal; another
 * failure throws, leaving the buffer possibly part filled.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace pelmarin::platform {

void fill_random(std::span<std::byte> out) {
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("system random source failed");
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace pelmarin::platform
