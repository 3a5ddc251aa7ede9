#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pelmarin {

// The pieces of `text` between separators, each trimmed of Unicode white space, empty ones dropped.
std::vector<std::string> split_comma_list(std::string_view text, char separator = ',');

// The files one input path names: the path itself when it is a file, else every file at any
// depth below the folder, in walk order. Only regular files count; links below a folder are
// left out. The first entry the walk cannot read ends it with that entry's failure.
Result<std::vector<std::filesystem::path>> expand_input_path(const std::filesystem::path& path);

}  // namespace pelmarin
