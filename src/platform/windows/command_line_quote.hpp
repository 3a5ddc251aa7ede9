#pragma once

#include <string>
#include <vector>

namespace pelmarin::platform {

// The command line that the C runtime (and CommandLineToArgvW) splits back into exactly these
// arguments: each is quoted when it is empty or holds a space, tab or quote, with backslashes
// doubled where they stand before a quote.
std::wstring quoted_command_line(const std::vector<std::string>& argv);

}  // namespace pelmarin::platform
