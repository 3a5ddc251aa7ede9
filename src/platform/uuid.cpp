#include "platform/uuid.hpp"

#include <array>
#include <cstddef>
#include <span>

#include "platform/random.hpp"

// Hand-written: libuuid exists only on Linux, and a v4 UUID is sixteen random bytes
// with two fields fixed.
namespace pelmarin::platform {
namespace {

// Random bytes are drawn from the system a block at a time: an imported file takes several
// identifiers, and a call into the system for each cost more than making the identifier.
// Per thread, so that no lock is needed; a process that forks only goes on to exec.
class RandomPool {
public:
    void take(std::span<std::byte> out) {
        for (std::byte& b : out) {
            if (next_ == bytes_.size()) {
                fill_random(bytes_);
                next_ = 0;
            }
            b = bytes_[next_];
            bytes_[next_++] = std::byte{0};  // a byte handed out is not kept
        }
    }

private:
    std::array<std::byte, 512> bytes_{};
    std::size_t next_ = bytes_.size();
};

}  // namespace

std::string new_uuid_v4() {
    thread_local RandomPool pool;
    std::array<std::byte, 16> b;
    pool.take(b);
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
