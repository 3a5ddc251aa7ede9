/*
 * Fills a buffer from the system's preferred random generator and throws when that fails.
 */
#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace pelmarin::platform {

void fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        // The length parameter is a ULONG, so large buffers go in pieces of at most 1 GiB.
        const size_t n = out.size() < (1u << 30) ? out.size() : (1u << 30);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("system random source failed");
        out = out.subspan(n);
    }
}

}  // namespace pelmarin::platform
