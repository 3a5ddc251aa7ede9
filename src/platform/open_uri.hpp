#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmarin::platform {

// The program that hands a URI to the handler registered for its scheme ("xdg-open" here).
std::string uri_opener_name();

// Starts the URI opener for `uri` as a separate process, the URI passed as one argument and never
// through a shell, and returns once it has started; the process is reaped in the background.
// The failure's root is the OS error of the start.
Status open_uri_detached(const std::string& uri);

}  // namespace pelmarin::platform
