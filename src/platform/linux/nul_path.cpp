/*
 * Supplies EINVAL as the error code for paths containing a NUL byte.
 */
#include "platform/nul_path.hpp"

#include <cerrno>

namespace pelmarin::platform {

int nul_path_error_code() { return EINVAL; }

}  // namespace pelmarin::platform
