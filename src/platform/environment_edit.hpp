#pragma once

#include <optional>
#include <string>

namespace pelmarin::platform {

// Sets the variable for this process, or removes it when the value is nothing.
// Not safe while other threads read the environment.
void set_env_var(const char* name, const std::optional<std::string>& value);

}  // namespace pelmarin::platform
