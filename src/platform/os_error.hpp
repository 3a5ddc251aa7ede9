#pragma once

#include <string>

namespace pelmarin::platform {

// "<system description> (os error N)", the form every OS failure is shown in.
std::string os_error_text(int code);

// The calling thread's last OS error code (errno here, GetLastError on Windows).
int last_os_error();

}  // namespace pelmarin::platform
