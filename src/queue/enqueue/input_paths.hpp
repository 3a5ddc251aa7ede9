#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// The pieces of `text` between separators, each trimmed of Unicode white space, empty ones dropped.
std::vector<std::string> split_comma_list(std::string_view text, char separator = ',');

// Whether the path is valid text (UTF-8 here): only such a path can be queued and found again.
bool is_text_path(const std::filesystem::path& path);

// Logs "file name is not valid UTF-8: {}" at WARN for a path passed over for its name.
void warn_name_not_text(std::string_view log_target, const std::filesystem::path& path);

// Logs "file name cannot be used on this system: {}" at WARN for an entry passed over because
// its name cannot stand as one component of a path here (platform::usable_listed_name).
void warn_name_unusable(std::string_view log_target, const std::filesystem::path& path);

// An input named directly must be valid text, as its absolute form is what is queued: else
// "file name is not valid UTF-8: {}".
Status check_input_name(const std::filesystem::path& input);

// A folder to import must not lie inside an active target's root, where the walk would import
// nothing (a vault's own copies are never imported again): else "{} lies inside target '{}'
// ({}); files in a vault are not imported". A file named directly is imported wherever it lies.
Status check_input_folder(const AppConfig& config, const std::filesystem::path& input);

// What a folder walk passes over besides links and other entries that are not files.
struct InputWalkSkips {
    // Folders nothing is imported from (import_excluded_folders), judged on real locations.
    std::vector<std::filesystem::path> folders;
    // Whether each file or folder passed over for its name (not valid text, or not usable as one
    // component of a path here) is logged.
    bool warn_names = false;
};

// The files one input path names: the path itself when it is a file (a link to a file gives the
// absolute path of the file it names; a file whose own name cannot stand as one component of a
// path here is passed over as a walk passes over it), else every file at any depth below the
// folder, in walk order. Only regular files count; links below a folder are left out, and so are
// entries whose names are not valid text or cannot stand as one component of a path here, and
// whatever lies in a folder of `skips`. The first entry the walk cannot read ends it with that
// entry's failure.
Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path,
                                                              const InputWalkSkips& skips = {});

// The same files handed to `visit` one at a time as the walk finds them, so that a folder of any
// size is expanded in bounded memory. A failure of `visit` ends the walk with that failure.
Status visit_input_files(const std::filesystem::path& path,
                         const std::function<Status(std::filesystem::path)>& visit,
                         const InputWalkSkips& skips = {});

}  // namespace pelmarin
