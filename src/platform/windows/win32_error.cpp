#include "platform/win32_error.hpp"

#include "platform/os_error.hpp"

namespace pelmarin::platform {

// Windows error codes are the system's own codes here.
std::string win32_error_text(unsigned long code) { return os_error_text(static_cast<int>(code)); }

}  // namespace pelmarin::platform
