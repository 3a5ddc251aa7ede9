#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pelmarin::platform::linux_impl {

// The program's file in a folder of PATH, found the way a shell would; never run through one.
std::optional<std::filesystem::path> find_on_path(std::string_view program);

}  // namespace pelmarin::platform::linux_impl
