#pragma once

#include <string>
#include <system_error>

#include "common/error_chain.hpp"

namespace pelmarin::platform {

// An OS failure of `code`, with the text os_error_text gives it.
ErrorChain os_error(int code);

// "<system description> (os error N)", the form every OS failure is shown in.
std::string os_error_text(int code);

// The calling thread's last OS error code (errno here, GetLastError on Windows).
int last_os_error();

// The OS error code of a failure reported by the standard library's file system calls, which on
// Windows may carry a C runtime errno instead of a Win32 code.
int os_error_code(const std::error_code& error);

}  // namespace pelmarin::platform
