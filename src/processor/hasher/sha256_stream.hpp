#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "common/result.hpp"

namespace pelmarin {

// A SHA-256 digest fed piece by piece, for bytes that pass by once (a copy as it is written).
class Sha256Stream {
public:
    Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;
    ~Sha256Stream();

    void update(std::span<const std::byte> bytes);

    // The digest of everything given, as 64 lower-case hexadecimal characters; fails only when
    // the digest library failed along the way.
    Result<std::string> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace pelmarin
