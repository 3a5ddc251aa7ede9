#pragma once

#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace pelmarin::platform {

// The whole content of a file as bytes. Failures are the system's error (a folder in
// place of the file fails too, rather than reading as empty).
Result<std::string> read_file_contents(const std::filesystem::path& path);

}  // namespace pelmarin::platform
