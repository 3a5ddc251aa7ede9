#include "platform/program_location.hpp"

#include "platform/paths.hpp"

namespace pelmarin::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

std::vector<std::filesystem::path> split_search_path(std::string_view value) {
    // Windows' own rule: ";" separates, and double quotes group a part that may hold ";"
    // and are removed.
    std::vector<std::filesystem::path> folders;
    std::string part;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            folders.push_back(path_from_utf8(part));
            part.clear();
        } else {
            part += c;
        }
    }
    folders.push_back(path_from_utf8(part));
    return folders;
}

std::string search_path_folder_hint() { return "%LOCALAPPDATA%\\Programs\\pelmarin"; }

}  // namespace pelmarin::platform
