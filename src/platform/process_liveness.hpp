#pragma once

#include <cstdint>

namespace pelmarin::platform {

// The id of the running process.
std::uint32_t current_process_id();

// Whether a process with this id is running now. An id the system refuses to check for us
// (another user's process) counts as running; id 0 and ids the system cannot hold never do.
bool process_is_running(std::uint64_t pid);

}  // namespace pelmarin::platform
