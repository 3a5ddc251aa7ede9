#include "platform/pid_file_lock.hpp"

#include <utility>

namespace pelmarin::platform {

// Taking and letting go of the lock are each system's own; handing it on is not.
PidFileLock::PidFileLock(PidFileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

PidFileLock& PidFileLock::operator=(PidFileLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

PidFileLock::~PidFileLock() { release(); }

}  // namespace pelmarin::platform
