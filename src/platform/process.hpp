#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pelmarin::platform {

// A change to the child's environment: set the variable, or remove it when value is absent.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

struct ProcessOutput {
    int exit_code = 0;  // a child ended by a signal gives 128 + the signal number
    std::string out;
    std::string err;
};

// Runs the program argv[0] (no shell) with the caller's environment plus the changes, with
// standard input empty, and waits for it; returns its exit code and everything it wrote.
Result<ProcessOutput> run_process_capture(const std::vector<std::string>& argv,
                                          const std::vector<EnvChange>& env = {});

// Starts the program argv[0] (a path; no shell, no search) as a process of its own that outlives
// the caller and is never waited for: its own session, standard streams on the null device, no
// other inherited handles, the caller's environment plus the changes, and the working folder
// when one is given. Returns its process id; a program that cannot be started is the system's
// error.
Result<std::uint32_t> spawn_detached(const std::vector<std::string>& argv, const std::vector<EnvChange>& env = {},
                                     const std::optional<std::filesystem::path>& working_folder = std::nullopt);

}  // namespace pelmarin::platform
