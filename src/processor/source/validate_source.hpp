#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "platform/regular_file.hpp"

namespace pelmarin {

// The size in bytes of the regular file at `path` (links followed), or the reason it cannot be
// imported: it does not exist, is no file, or is larger than `max_file_size_mb` MiB. A limit too
// large for a byte count means no limit.
Result<std::uint64_t> validate_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb);

// A source opened once, for the pipeline to validate, hash and copy through: what it reads is the
// entry the item names when it was opened, whatever is put in its place afterwards.
struct OpenSource {
    platform::RegularFileReader file;
    std::uint64_t size = 0;
};

// Opens the source at `path` without following a link as its last component (a link there could
// have been put in place of the queued file after it was queued). The reasons it cannot be
// imported are messages: "source file does not exist: {}", "source path is a link: {}",
// "source path is not a file: {}" and the size limit of validate_source. A regular file that
// cannot be opened (access refused, say) fails with the OS error itself.
Result<OpenSource> open_source(const std::filesystem::path& path, std::uint64_t max_file_size_mb);

}  // namespace pelmarin
