#pragma once

#include <sys/stat.h>

#include "platform/file_info.hpp"

namespace pelmarin::platform {

// What a stat call found, as the platform-neutral FileInfo (identity and change time included).
FileInfo info_from_stat(const struct stat& st);

}  // namespace pelmarin::platform
