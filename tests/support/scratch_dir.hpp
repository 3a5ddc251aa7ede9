#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/uuid.hpp"
#include "platform/process.hpp"

namespace pelmarin::testing {

// A fresh folder under the system temp folder, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir() : path_(std::filesystem::temp_directory_path() / ("pelmarin-test-" + new_uuid_v4())) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // Folders a test made unreadable must be opened up again before they can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
