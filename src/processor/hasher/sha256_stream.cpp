#include "processor/hasher/sha256_stream.hpp"

#include <optional>

#include "platform/sha256.hpp"

namespace pelmarin {

struct Sha256Stream::State {
    std::optional<platform::Sha256> digest;  // nothing once the digest library failed
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    auto digest = platform::Sha256::create();
    if (digest) state_->digest = std::move(digest).value();
}

Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::byte> bytes) {
    if (state_->digest && !state_->digest->update(bytes)) state_->digest.reset();
}

Result<std::string> Sha256Stream::finish() {
    if (!state_->digest) return ErrorChain::message("SHA-256 digest failed");
    PEL_TRY(const platform::Sha256Digest digest, state_->digest->finish());
    state_->digest.reset();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (std::byte b : digest) {
        const auto v = std::to_integer<unsigned>(b);
        out += kHex[v >> 4];
        out += kHex[v & 0x0F];
    }
    return out;
}

}  // namespace pelmarin
