/*
 * Decides whether a path can be imported: it must name a regular file within the size limit.
 * validate_source judges by metadata alone, while open_source opens the file and returns the
 * reader with its size. Both share check_size, so they apply the same limit with the same message.
 */
#include "processor/source/validate_source.hpp"

#include <string>

#include "platform/file_info.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/safe_folder.hpp"

namespace pelmarin {
namespace {

Status check_size(std::uint64_t size, std::uint64_t max_file_size_mb) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // 2^44 MiB is 2^64 bytes, one more than 64 bits can hold. Limits below that multiply without
    // wrapping, and the comparison is skipped for the others.
    constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 44;  // MiB counts whose bytes overflow
    // A size equal to the limit passes: with a limit of 1, a file of 1048576 bytes is accepted and
    // one of 1048577 is not. A limit of 0 accepts only empty files.
    if (max_file_size_mb < kNoLimitFrom && size > max_file_size_mb * kMiB)
        return ErrorChain::message("source file exceeds max size of " + std::to_string(max_file_size_mb) + " MB");
    return {};
}

}  // namespace

Result<std::uint64_t> validate_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb) {
    auto info = platform::file_info(path);
    if (!info) return ErrorChain::message("source file does not exist: " + platform::path_to_text(path));
    if (info->kind != platform::FileKind::Regular)
        return ErrorChain::message("source path is not a file: " + platform::path_to_text(path));
    PEL_TRY_STATUS(check_size(info->size, max_file_size_mb));
    return info->size;
}

Result<OpenSource> open_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb) {
    const std::string text = platform::path_to_text(path);
    OpenSource source;
    if (const int err = source.file.open(path, platform::RegularFileReader::FinalLink::Refuse)) {
        if (platform::is_not_found_error(err)) return ErrorChain::message("source file does not exist: " + text);
        if (platform::is_link_in_the_way_error(err)) return ErrorChain::message("source path is a link: " + text);
        // Why the open failed: the entry's own metadata tells a folder or a FIFO from a file
        // that may not be read.
        auto info = platform::link_info(path);
        // The entry can vanish or change between the failed open and this lookup, so absence and
        // links are tested again.
        if (!info) return ErrorChain::message("source file does not exist: " + text);
        if (info->kind == platform::FileKind::Symlink) return ErrorChain::message("source path is a link: " + text);
        if (info->kind != platform::FileKind::Regular) return ErrorChain::message("source path is not a file: " + text);
        return platform::os_error(err);
    }
    // Taken from the open reader, not from a second look at the path, so the size belongs to the
    // file that will be read.
    source.size = source.file.size_at_open();
    PEL_TRY_STATUS(check_size(source.size, max_file_size_mb));
    return source;
}

}  // namespace pelmarin
