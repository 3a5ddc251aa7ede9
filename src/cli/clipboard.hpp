#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin {

// The existing paths named one per line of a clipboard text, in line order. Lines are trimmed;
// quotes are left alone, so a quoted path names nothing and is skipped.
Result<std::vector<std::filesystem::path>> clipboard_text_paths(std::string_view text);

// The paths on the system clipboard.
Result<std::vector<std::filesystem::path>> read_clipboard_paths();

}  // namespace pelmarin
