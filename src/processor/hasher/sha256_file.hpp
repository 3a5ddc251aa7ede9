#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/regular_file.hpp"

namespace pelmarin {

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal characters, read in chunks
// with bounded memory whatever the file's size. Failures are the operating system's error of
// opening or reading, without context: callers choose their own message. Anything but a regular
// file fails at once.
Result<std::string> sha256_file(const std::filesystem::path& path);

// The same for a file already open, read from its start to its end.
Result<std::string> sha256_of(platform::RegularFileReader& reader);

// The SHA-256 of bytes held in memory, in the same text form.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelmarin
