#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// A file opened for appending only, created when missing. Every write lands at the end of the
// file even when other processes append to it too; other processes may open it meanwhile.
class AppendFile {
public:
    static Result<AppendFile> open(const std::filesystem::path& path);

    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Hands the bytes to the system in one write (more only when the system takes a part),
    // so that a line never mixes with another process's line.
    Status append(std::string_view bytes);

private:
    explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows; -1 when closed
};

}  // namespace pelmarin::platform
