#pragma once

#include <cstddef>
#include <span>

namespace pelmarin::platform {

// Fills the buffer from the system's cryptographic random source.
void fill_random(std::span<std::byte> out);

}  // namespace pelmarin::platform
