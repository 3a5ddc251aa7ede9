/*
 * Creates folders and deletes files, reporting 0 or an OS error code instead of throwing.
 */
#include "platform/folders.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "platform/nul_path.hpp"

namespace pelmarin::platform {

int create_folders(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    std::error_code ec;
    // Missing parents are created too, and a folder that already exists is no error.
    std::filesystem::create_directories(path, ec);
    return ec.value();
}

int delete_file(const std::filesystem::path& path) {
    if (platform::holds_nul(path)) return platform::nul_path_error_code();
    // A file that is already gone counts as deleted.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
}

}  // namespace pelmarin::platform
