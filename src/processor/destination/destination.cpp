#include "processor/destination/destination.hpp"

#include <fmt/format.h>

#include "common/terminal_text.hpp"
#include "common/unicode_text.hpp"
#include "config/validation.hpp"
#include "platform/file_info.hpp"
#include "platform/file_name_limit.hpp"
#include "platform/lexical_path.hpp"
#include "platform/nul_path.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"

namespace pelmarin {
namespace {

// Enough for any folder a person fills by hand; only a folder that refuses every name (or one
// filled on purpose) gets this far, and the item must fail rather than search for ever.
constexpr unsigned long long kFreeNameCandidates = 10'000;

std::string invalid_destination(const std::filesystem::path& destination) {
    return "invalid destination path: " + terminal_text(platform::path_to_text(destination));
}

// Any metadata failure counts as free: the exclusive create decides in the end.
bool name_is_free(const std::filesystem::path& candidate) { return !platform::link_info(candidate).ok(); }

struct NameParts {
    std::string stem;
    std::optional<std::string> ext;
};

// "archive.tar.gz" -> archive.tar + gz; ".env" -> .env; "notes." -> notes + "" (an empty
// extension still counts); a name without a stem -> "file".
NameParts split_name(std::string_view name) {
    NameParts parts;
    const size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string_view::npos || dot == 0) {
        parts.stem = std::string(name);
    } else {
        parts.stem = std::string(name.substr(0, dot));
        parts.ext = std::string(name.substr(dot + 1));
    }
    if (parts.stem.empty()) parts.stem = "file";
    return parts;
}

// The "-N" name, its stem cut back a character at a time while the name exceeds the file
// system's limit: a file whose own name is at the limit must still get a free name.
std::string suffixed_name(const NameParts& parts, unsigned long long n, std::size_t limit) {
    std::string suffix = "-" + std::to_string(n);
    if (parts.ext) suffix += "." + *parts.ext;
    std::string_view stem = parts.stem;
    while (!stem.empty() && platform::file_name_length(std::string(stem) + suffix) > limit) {
        size_t cut = stem.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    return std::string(stem) + suffix;
}

bool is_blank(const std::optional<std::string>& text) {
    return !text || trim_white_space(*text).empty();
}

Result<std::filesystem::path> join_subfolder(const Target& target, const std::string& subfolder) {
    auto folder = target.root_path / platform::path_from_utf8(subfolder);
    if (subfolder_escapes_root(subfolder) || !path_is_within(folder, target.root_path))
        return ErrorChain::message("subfolder escapes target root: " + subfolder);
    // "a//b/./c" must name the stored copy as the walk of the vault finds it, or the audit
    // would take the copy for an orphan.
    return platform::without_dot_components(folder);
}

}  // namespace

Status check_destination(const std::filesystem::path& root, const std::filesystem::path& destination) {
    if (platform::holds_nul(destination) || !platform::path_length_within_limit(destination))
        return ErrorChain::message(invalid_destination(destination));
    auto below =
        platform::relative_lexically(platform::normal_lexically(destination), platform::normal_lexically(root));
    // Not below `root` at all: then every component is checked.
    if (below.empty()) below = platform::split_root(destination).relative;
    for (const auto& part : below)
        if (platform::ordinary_paths_change_component(platform::path_to_text(part)))
            return ErrorChain::message(invalid_destination(destination));
    return {};
}

Result<std::filesystem::path> join_file_name(const std::filesystem::path& folder, std::string_view file_name) {
    const auto name = platform::path_from_utf8(file_name);
    const bool one_component = !name.empty() && std::next(name.begin()) == name.end();
    if (!one_component || name.has_root_path() || !platform::usable_listed_name(name)) {
        return ErrorChain::message("invalid destination path: " +
                                   terminal_text(platform::path_to_text(folder) + platform::native_separator() +
                                                 std::string(file_name)));
    }
    return folder / name;
}

Result<std::filesystem::path> unique_destination(const std::filesystem::path& folder, std::string_view file_name) {
    PEL_TRY(auto candidate, join_file_name(folder, file_name));
    PEL_TRY_STATUS(check_destination(folder, candidate));
    if (name_is_free(candidate)) return candidate;
    const auto parts = split_name(file_name);
    const std::size_t limit = platform::max_file_name_length(folder);
    for (unsigned long long n = 1; n < kFreeNameCandidates; ++n) {
        PEL_TRY(candidate, join_file_name(folder, suffixed_name(parts, n, limit)));
        PEL_TRY_STATUS(check_destination(folder, candidate));
        if (name_is_free(candidate)) return candidate;
    }
    const auto wanted = folder / platform::path_from_utf8(file_name);
    return ErrorChain::message(fmt::format("no free name for {} after {} tries",
                                           terminal_text(platform::path_to_text(wanted)), kFreeNameCandidates));
}

Result<std::filesystem::path> destination_folder(const Target& target,
                                                 const std::optional<std::string>& import_subfolder,
                                                 const std::optional<std::string>& rendered_subfolder) {
    if (import_subfolder) return join_subfolder(target, *import_subfolder);
    if (!is_blank(rendered_subfolder)) return join_subfolder(target, *rendered_subfolder);
    if (!is_blank(target.default_subfolder)) return join_subfolder(target, *target.default_subfolder);
    return platform::without_dot_components(target.root_path);
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto trimmed = [](std::filesystem::path p) {
        p = platform::normal_lexically(p);
        if (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
        return p;
    };
    const auto p = trimmed(path);
    const auto r = trimmed(root);
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

std::string replace_byte(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

}  // namespace pelmarin
