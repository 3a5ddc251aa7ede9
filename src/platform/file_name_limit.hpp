#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace pelmarin::platform {

// The length of a file name (UTF-8 text) as the file system counts it against its limit: bytes
// here, UTF-16 code units on Windows.
std::size_t file_name_length(std::string_view name);

// The longest file name, by file_name_length, that the file system holding the folder accepts;
// the usual 255 when the folder cannot be asked (it does not exist yet, say).
std::size_t max_file_name_length(const std::filesystem::path& folder);

}  // namespace pelmarin::platform
