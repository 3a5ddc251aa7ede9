#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelmarin::platform {

// The file name of a program of this system on this platform: the stem plus ".exe" on
// Windows, the stem alone here.
std::string program_file_name(std::string_view stem);

// The folders named by a search-path variable such as PATH, split by the platform's rules
// (here ":"; on Windows ";" with double quotes grouping a part and removed). An empty
// part is an empty path, which names the current folder.
std::vector<std::filesystem::path> split_search_path(std::string_view value);

// The folder, as text, that a user is told to add to PATH to run the console program by name.
// On Windows it is the per-user programs folder written as the user would type it,
// "%LOCALAPPDATA%\Programs\pelmarin"; on Linux, where the programs have no fixed place, the folder
// that holds the running program.
std::string search_path_folder_hint();

}  // namespace pelmarin::platform
