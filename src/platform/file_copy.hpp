#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::platform {

// Copies the regular file `from` to `to`, which must not exist yet: the destination is created
// exclusively, so an existing file (or link) at `to` is never replaced; that case fails with the
// error for which is_already_exists_error holds. A destination this call created but could not
// fill is removed again. The failure's root is the OS error.
Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pelmarin::platform
