/*
 * Turns the text of a path prompt into its Tab completion. complete_path splits the text into a
 * folder and the name begun after it, has the given lister read that folder and filters the
 * entries by the lower-cased name. One match is returned whole; several give a status listing
 * them, plus their shared start when it is longer than what was typed. No state is kept between
 * calls, so each Tab reads the folder again, and a result with neither field set leaves the prompt
 * as it is.
 */
#include "tui/path_completion.hpp"

#include <algorithm>
#include <system_error>

#include "common/unicode_text.hpp"
#include "platform/paths.hpp"
#include "platform/unicode_case.hpp"

namespace pelmarin::tui {
namespace {

bool ends_with_separator(std::string_view text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

bool is_ascii_letter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

// The number of bytes of `a` that make up the leading characters on which `a` and `b` agree.
size_t agreeing_bytes(std::string_view a, std::string_view b) {
    // One position serves both texts, because a step passes either two ASCII letters of one byte
    // each or identical bytes. "Docs" and "document" agree on D/d, o and c, then s meets u, so the
    // result is 3.
    size_t pos = 0;
    while (pos < a.size() && pos < b.size()) {
        char32_t ca = 0;
        char32_t cb = 0;
        const size_t na = decode_utf8_at(a, pos, ca);
        const size_t nb = decode_utf8_at(b, pos, cb);
        const bool same = (is_ascii_letter(ca) && is_ascii_letter(cb))
                              ? ascii_lower(static_cast<char>(ca)) == ascii_lower(static_cast<char>(cb))
                              : (na == nb && a.substr(pos, na) == b.substr(pos, nb));
        if (!same) break;
        pos += na;
    }
    return pos;
}

// Keeps a separator that is already there, so "src/" gives "src/main" rather than a doubled one.
std::string join_folder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (ends_with_separator(folder)) return folder + name;
    return folder + platform::native_separator() + name;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder_entries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<FolderEntry> entries;
    // A step that fails ends the loop, and the entries read up to then are still returned.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        const bool is_folder = it->is_directory(kind_ec);
        // is_directory follows links, so a link whose target is gone can report this error; it
        // stays listed as a non-folder.
        if (kind_ec && kind_ec != std::errc::no_such_file_or_directory) continue;
        entries.push_back({platform::path_to_text(it->path().filename()), is_folder});
    }
    return entries;
}

bool completion_name_matches(std::string_view prefix, const FolderEntry& entry) {
    return platform::lowercase_text(entry.name).starts_with(prefix);
}

std::vector<std::string> collect_completions(const std::vector<FolderEntry>& listing, std::string_view prefix) {
    std::vector<std::string> out;
    for (const FolderEntry& entry : listing) {
        if (!completion_name_matches(prefix, entry)) continue;
        out.push_back(entry.is_folder ? entry.name + platform::native_separator() : entry.name);
    }
    return out;
}

std::string common_completion_part(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string common = names.front();
    for (size_t i = 1; i < names.size(); ++i) common.resize(agreeing_bytes(common, names[i]));
    return common;
}

Completion complete_path(std::string_view input, const FolderLister& list) {
    if (input.empty()) return {};
    std::string folder;
    std::string typed;
    if (ends_with_separator(input)) {
        // After a trailing separator no name has been begun; the prefix stays empty and matches
        // every entry.
        folder = std::string(input);
    } else {
        const std::filesystem::path path = platform::path_from_utf8(input);
        if (!path.has_relative_path()) {
            folder = ".";  // a bare drive or root: nothing above it to name
        } else {
            folder = platform::path_to_text(path.parent_path());
            typed = platform::path_to_text(path.filename());
        }
    }
    // A bare name has no folder to list.
    if (folder.empty()) return {};
    const std::optional<std::vector<FolderEntry>> listing = list(platform::path_from_utf8(folder));
    if (!listing) return {};
    std::vector<std::string> matches = collect_completions(*listing, platform::lowercase_text(typed));
    if (matches.empty()) return {};
    // A matching folder ends in a separator, so the next Tab lists what is inside it.
    if (matches.size() == 1) return {join_folder(folder, matches.front()), std::nullopt};

    // The order also decides the spelling of the shared part, which follows the first name: by
    // bytes "Docs/" sorts before "documents/".
    std::sort(matches.begin(), matches.end());
    Completion out;
    const std::string common = common_completion_part(matches);
    // With "do" typed and "Doc" shared, 3 bytes exceed 2 and the input grows; at equal length only
    // the status changes.
    if (common.size() > typed.size()) out.input = join_folder(folder, common);
    std::string status = "Matches: ";
    for (size_t i = 0; i < matches.size(); ++i) {
        if (i > 0) status += ", ";
        status += matches[i];
    }
    out.status = std::move(status);
    return out;
}

}  // namespace pelmarin::tui
