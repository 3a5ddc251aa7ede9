/*
 * Changes this process's own environment through the C library, overwriting whatever value a
 * variable had.
 */
#include "platform/env_write.hpp"

#include <stdlib.h>

namespace pelmarin::platform {

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_env(const char* name) { ::unsetenv(name); }

}  // namespace pelmarin::platform
