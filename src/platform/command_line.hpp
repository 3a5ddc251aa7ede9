#pragma once

#include <string>
#include <vector>

namespace pelmarin::platform {

// The process's arguments after the program name, as UTF-8 text (Windows reads the wide
// command line instead of argv).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace pelmarin::platform
