#pragma once

#include <filesystem>
#include <string_view>

#include "common/error_chain.hpp"

namespace pelmarin::platform {

// Every system call takes a path up to its first NUL character, so a path that holds one would
// name another file than it spells ("..\0x" names ".."): the file calls of this layer refuse
// such a path with nul_path_error instead of passing it on.
bool holds_nul(const std::filesystem::path& path);
bool text_holds_nul(std::string_view text);

// The OS error code a refused path fails with: "invalid argument" here, "invalid name" on Windows.
int nul_path_error_code();

// platform::os_error of that code.
ErrorChain nul_path_error();

}  // namespace pelmarin::platform
