#pragma once

#include <filesystem>
#include <system_error>

#include "common/uuid.hpp"

namespace pelmarin::testing {

// A fresh folder under the system's temporary directory, removed with everything in it
// when the test ends.
class TempFolder {
public:
    TempFolder() : path_(std::filesystem::temp_directory_path() / ("pelmarin-test-" + new_uuid_v4())) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

}  // namespace pelmarin::testing
