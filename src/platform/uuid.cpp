#include "platform/uuid.hpp"

#include <array>
#include <cstddef>

#include "platform/random.hpp"

// Hand-written: libuuid exists only on Linux, and a v4 UUID is sixteen random bytes
// with two fields fixed.
namespace pelmarin::platform {

std::string new_uuid_v4() {
    std::array<std::byte, 16> b;
    platform::fill_random(b);
    b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
    b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const auto v = std::to_integer<unsigned>(b[i]);
        out += hex[v >> 4];
        out += hex[v & 0x0F];
    }
    return out;
}

}  // namespace pelmarin::platform
