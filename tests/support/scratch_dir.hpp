#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::testing {

// A temporary folder whose tests may take permissions away inside it: they are given back
// before the folder is removed.
class ScratchDir : public TempFolder {
public:
    ~ScratchDir() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path(), std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
    }
};

// Writes `content` to `path`, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    write_bytes(path, std::string(content));
}

inline std::string read_file(const std::filesystem::path& path) { return read_bytes(path); }

// Whether a file whose permissions were all taken away is still readable (as it is for root).
inline bool permissions_are_bypassed(const std::filesystem::path& scratch) {
    const auto probe = scratch / ".perm-probe";
    write_file(probe, "x");
    std::filesystem::permissions(probe, std::filesystem::perms::none);
    const bool readable = std::ifstream(probe).good();
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    std::filesystem::remove(probe);
    return readable;
}

// Makes a FIFO; there is no portable C++ call for it.
inline bool make_fifo(const std::filesystem::path& path) {
    auto run = platform::run_process_capture({"/usr/bin/mkfifo", path.string()});
    return run.ok() && run->exit_code == 0;
}

}  // namespace pelmarin::testing
