#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// The note's path inside the target root with '/' between folders, or nothing when the stored
// path does not lie below the root (compared component by component).
std::optional<std::string> note_path_in_root(const std::filesystem::path& stored_path,
                                             const std::filesystem::path& root_path);

// Opens in Obsidian every Markdown note the batch stored in a target that names an Obsidian
// vault. A note that cannot be opened is logged and skipped; only database failures end it.
Status open_imported_notes(const AppContext& ctx, const std::string& batch_id);

}  // namespace pelmarin
