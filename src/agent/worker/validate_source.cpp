/*
 * Checks existence, then file kind, then size, so the first failing test decides the message.
 */
#include "agent/worker/validate_source.hpp"

#include "platform/file_info.hpp"
#include "platform/paths.hpp"

namespace pelmarin {

Result<std::uint64_t> validate_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb) {
    auto info = platform::file_info(path);
    if (!info) return ErrorChain::message("source file does not exist: " + platform::path_to_text(path));
    if (info->kind != platform::FileKind::Regular)
        return ErrorChain::message("source path is not a file: " + platform::path_to_text(path));
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // 2^44 MiB times 2^20 bytes is 2^64, one more than 64 bits hold; testing this first keeps the
    // product below from wrapping to a small limit.
    constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 44;  // MiB counts whose bytes overflow
    // The limit is inclusive: with 1, a file of 1048576 bytes passes and one of 1048577 fails.
    if (max_file_size_mb < kNoLimitFrom && info->size > max_file_size_mb * kMiB)
        return ErrorChain::message("source file exceeds max size of " + std::to_string(max_file_size_mb) + " MB");
    return info->size;
}

}  // namespace pelmarin
