/*
 * Gives a test a scratch folder that lives as long as one object, with two helpers that move whole
 * files as raw bytes. Neither helper reports a failure: a file that cannot be opened reads as an
 * empty string.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "common/uuid.hpp"

namespace pelmarin::testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes.
class UniqueTempFolder {
public:
    UniqueTempFolder()
        : path_(std::filesystem::temp_directory_path() / ("pelmarin-test-" + new_uuid_v4())) {
        std::filesystem::create_directories(path_);
    }
    ~UniqueTempFolder() {
        std::error_code ec;
        // A test may have taken away its own access to this folder, and remove_all could then not
        // list it. Passing ec keeps filesystem errors from being thrown out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    UniqueTempFolder(const UniqueTempFolder&) = delete;
    UniqueTempFolder& operator=(const UniqueTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace pelmarin::testing_support
