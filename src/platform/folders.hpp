#pragma once

#include <filesystem>

namespace pelmarin::platform {

// Creates the folder and every missing folder above it, as std::filesystem::create_directories
// does, but through this layer's own calls (on Windows the library's know nothing of paths
// longer than MAX_PATH). Returns 0 when the folder exists afterwards, else the OS error code;
// an entry of another kind in its place is the code of "not a directory".
int create_folders(const std::filesystem::path& path);

// Removes a file (not a folder). Returns 0 when it is gone, also when there was none.
int delete_file(const std::filesystem::path& path);

}  // namespace pelmarin::platform
