#pragma once

#include <cstdint>

#include "platform/file_info.hpp"

namespace pelmarin::platform {

// What an entry with these Win32 attributes (FILE_ATTRIBUTE_*) and reparse tag is. A reparse point
// whose tag is a name surrogate (a symbolic link, a junction) is a link; any other reparse point
// (cloud placeholders, deduplicated files) is what its attributes say.
FileKind file_kind_from_attributes(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace pelmarin::platform
