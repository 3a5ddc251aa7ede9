#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin {

// The pieces of `text` between separators, each trimmed of Unicode white space, empty ones dropped.
std::vector<std::string> split_comma_list(std::string_view text, char separator = ',');

// The files one input path names: the path itself when it is a file (a link to a file gives
// the absolute path of the file it names), else every file at any depth below the folder, in
// walk order. Only regular files count; links below a folder are left out. The first entry the walk cannot read ends it with that entry's failure.
Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path);

// The same files handed to `visit` one at a time as the walk finds them, so that a folder of any
// size is expanded in bounded memory. A failure of `visit` ends the walk with that failure.
Status visit_input_files(const std::filesystem::path& path,
                         const std::function<Status(std::filesystem::path)>& visit);

}  // namespace pelmarin
