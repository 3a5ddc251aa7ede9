#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace pelmarin::platform {

// A program started without waiting for it, its standard output and error appended to a file
// and its input empty. Dropping a process that still runs ends it and waits for it.
class BackgroundProcess {
public:
    static Result<BackgroundProcess> start(const std::vector<std::string>& argv, const std::vector<EnvChange>& env,
                                           const std::filesystem::path& output);

    BackgroundProcess(BackgroundProcess&& other) noexcept;
    BackgroundProcess& operator=(BackgroundProcess&& other) noexcept;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    std::uint32_t id() const { return id_; }

    // Whether it has ended; its exit code is then known.
    bool finished();
    // The exit code once finished (128 + the signal for one ended by a signal).
    int exit_code() const { return exit_code_; }

    // Ends it at once, without giving it a chance to clean up, and waits for it.
    void kill();
    // Waits until it ends.
    int wait();

private:
    explicit BackgroundProcess(std::uint32_t id) : id_(id) {}
    std::uint32_t id_ = 0;
    bool reaped_ = true;
    int exit_code_ = -1;
};

}  // namespace pelmarin::platform
