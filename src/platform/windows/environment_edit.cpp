/*
 * Sets or removes one variable in this process's own environment.
 */
#include "platform/environment_edit.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {

void set_env_var(const char* name, const std::optional<std::string>& value) {
    const std::wstring wide_name = wide_from_utf8(name);
    // An empty string still takes this branch; an absent value passes the null pointer, which
    // deletes the variable.
    if (value) {
        const std::wstring wide_value = wide_from_utf8(*value);
        ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    } else {
        ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
}

}  // namespace pelmarin::platform
