#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmarin::tui {

// One entry of a folder listing, its name as text and whether it is a folder (links followed).
struct FolderEntry {
    std::string name;
    bool is_folder = false;
};

// The entries of one folder in the order the file system lists them; nothing when the folder
// cannot be listed. Entries that cannot be read are left out.
using FolderLister = std::function<std::optional<std::vector<FolderEntry>>(const std::filesystem::path&)>;

// The real listing of a folder, one level.
std::optional<std::vector<FolderEntry>> list_folder_entries(const std::filesystem::path& folder);

// Whether the entry's name, lower-cased, begins with the (already lower-cased) prefix.
bool completion_name_matches(std::string_view prefix, const FolderEntry& entry);

// The matching names in listing order, each folder's name followed by the native separator.
std::vector<std::string> collect_completions(const std::vector<FolderEntry>& listing, std::string_view prefix);

// The leading part on which all names agree, ASCII letters compared without case and every
// other character exactly; cut after whole characters and spelled as in the first name.
std::string common_completion_part(const std::vector<std::string>& names);

// What Tab does to a path prompt: a new input text, a new status text, either or neither.
struct Completion {
    std::optional<std::string> input;
    std::optional<std::string> status;
};

Completion complete_path(std::string_view input, const FolderLister& list = list_folder_entries);

}  // namespace pelmarin::tui
