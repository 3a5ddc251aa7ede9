#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin::platform {

// A file that one process at a time holds: it locks the file exclusively for as long as this
// object lives, and the system lets go of the lock when the process ends, even by a kill. So a
// file left behind by a holder that was killed, whatever it names, is taken like a missing one,
// and only a live holder keeps others out.
class PidFileLock {
public:
    // Opens the file at `path`, creating it when missing, and locks it; nothing when another
    // holder has the lock. The path's last component is never followed: a link there (or
    // anything else that is not a regular file of its own: a FIFO, a device, a second name of
    // another file) is removed and a regular file made in its place, so nothing is ever written
    // through it. A folder there is an error.
    static Result<std::optional<PidFileLock>> take(const std::filesystem::path& path);

    PidFileLock(PidFileLock&& other) noexcept;
    PidFileLock& operator=(PidFileLock&& other) noexcept;
    PidFileLock(const PidFileLock&) = delete;
    PidFileLock& operator=(const PidFileLock&) = delete;
    // Removes the file, while it is still the one this object locked, and then lets go.
    ~PidFileLock();

    // Replaces the file's content with `text`. Others can read it while the lock is held.
    Status write(std::string_view text);

private:
    PidFileLock(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    void release();
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows; -1 when none
};

}  // namespace pelmarin::platform
