#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace pelmarin {

// The size in bytes of the regular file at `path` (links followed), or the reason it cannot be
// imported: it does not exist, is no file, or is larger than `max_file_size_mb` MiB. A limit too
// large for a byte count means no limit.
Result<std::uint64_t> validate_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb);

}  // namespace pelmarin
