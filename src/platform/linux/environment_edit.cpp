/*
 * Sets a variable of this process, or removes it when no value is given; an empty string still
 * sets it.
 */
#include "platform/environment_edit.hpp"

#include <cstdlib>

namespace pelmarin::platform {

void set_env_var(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace pelmarin::platform
