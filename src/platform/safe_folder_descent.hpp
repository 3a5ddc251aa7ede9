#pragma once

#include <filesystem>
#include <functional>

#include "common/result.hpp"

namespace pelmarin::platform {

// How SafeFolder::open goes down `below` on every system: empty and "." components are left
// out, and ".." (which would climb back out of what was reached) is refused with the OS's
// link-in-the-way code; a component holding a NUL is refused with nul_path_error. For every
// other component, `path` is joined with it and `step` then opens (or makes) that folder inside
// the one reached so far.
Status descend_below(const std::filesystem::path& below, std::filesystem::path& path, int link_in_the_way,
                     const std::function<Status(const std::filesystem::path& name)>& step);

}  // namespace pelmarin::platform
