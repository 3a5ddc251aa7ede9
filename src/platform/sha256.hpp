#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "common/result.hpp"

namespace pelmarin::platform {

using Sha256Digest = std::array<std::byte, 32>;

// An incremental SHA-256 digest from the system's crypto library (OpenSSL's EVP here, BCrypt on
// Windows); both use the processor's SHA instructions where it has them.
class Sha256 {
public:
    // Fails only when the library cannot set up a digest (out of memory, broken installation).
    static Result<Sha256> create();

    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    Status update(std::span<const std::byte> bytes);

    // The digest of everything given so far; the object cannot be used afterwards.
    Result<Sha256Digest> finish();

    struct State;

private:
    explicit Sha256(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pelmarin::platform
