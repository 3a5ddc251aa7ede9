/*
 * Builds program file names, splits a search path into folders and names the running program's
 * folder, with a fixed phrase when that is unknown.
 */
#include "platform/program_location.hpp"

#include "platform/current_program.hpp"
#include "platform/paths.hpp"

namespace pelmarin::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem); }

std::vector<std::filesystem::path> split_search_path(std::string_view value) {
    std::vector<std::filesystem::path> folders;
    size_t start = 0;
    // The `<=` keeps a trailing empty part: `/bin:` gives `/bin` and an empty path.
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        // An empty part names the current folder, as it does for the shell.
        folders.emplace_back(std::string(value.substr(start, end - start)));
        start = end + 1;
    }
    return folders;
}

std::string search_path_folder_hint() {
    if (auto program = current_program_path(); program.ok()) return path_to_text(program->parent_path());
    return "the folder that holds pelmarin";
}

}  // namespace pelmarin::platform
