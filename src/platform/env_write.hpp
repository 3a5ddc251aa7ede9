#pragma once

#include <string>

namespace pelmarin::platform {

// Sets an environment variable of this process, replacing any value it had.
void set_env(const char* name, const std::string& value);

// Removes an environment variable of this process.
void unset_env(const char* name);

}  // namespace pelmarin::platform
