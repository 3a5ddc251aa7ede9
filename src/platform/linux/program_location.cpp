#include "platform/program_location.hpp"

namespace pelmarin::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem); }

std::vector<std::filesystem::path> split_search_path(std::string_view value) {
    std::vector<std::filesystem::path> folders;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string_view::npos) end = value.size();
        // An empty part names the current folder, as it does for the shell.
        folders.emplace_back(std::string(value.substr(start, end - start)));
        start = end + 1;
    }
    return folders;
}

}  // namespace pelmarin::platform
