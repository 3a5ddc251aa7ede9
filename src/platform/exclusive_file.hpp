#pragma once

#include <filesystem>
#include <string_view>

namespace pelmarin::platform {

// Creates a new file (failing when the name is already taken, so nobody else's file is ever
// overwritten) and writes the bytes to it. Returns 0 on success, else the OS error code;
// a file this call created but could not fill is removed again.
int write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pelmarin::platform
