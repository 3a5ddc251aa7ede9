#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// An advisory lock on a file that several processes open, held until the object is dropped or
// the process ends (also by a kill): shared by any number of holders, or exclusive to one.
class FileLock {
public:
    // Opens the lock file, creating it when missing; takes no lock yet.
    static Result<FileLock> open(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Takes the lock exclusively when nobody else holds it; false at once when someone does.
    Result<bool> try_exclusive();

    // Holds the lock shared, waiting while another holder has it exclusively. An exclusive hold
    // of this object becomes a shared one.
    Status shared();

    // Holds the lock exclusively, waiting while anyone else holds it. Two objects of one process
    // exclude each other just as two processes do.
    Status exclusive();

    // exclusive(), but waiting at most `limit`: false when the lock was still held by someone
    // else then (nothing is held). A holder that never lets go cannot stall the caller for ever.
    Result<bool> exclusive_within(std::chrono::milliseconds limit);

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
    bool exclusive_ = false;     // held exclusively (Windows must let go before sharing)
};

}  // namespace pelmarin::platform
