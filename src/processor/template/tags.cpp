/*
 * Merges tag lists so that tags differing only in ASCII case appear once, and wraps tags as TOML
 * strings.
 */
#include "processor/template/tags.hpp"

#include <set>

#include "common/unicode_text.hpp"

namespace pelmarin {

std::vector<std::string> merge_tags(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
    std::vector<std::string> out = base;
    std::set<std::string> seen;
    for (const auto& tag : base) seen.insert(ascii_lowercase(tag));
    for (const auto& tag : extra) {
        const std::string_view trimmed = trim_white_space(tag);
        if (trimmed.empty()) continue;
        // The first spelling wins: base "Work" with extras " work " and "Home" gives "Work",
        // "Home".
        if (seen.insert(ascii_lowercase(trimmed)).second) out.emplace_back(trimmed);
    }
    return out;
}

TomlArray tags_to_toml_values(const std::vector<std::string>& tags) {
    TomlArray out;
    out.reserve(tags.size());
    for (const auto& tag : tags) out.emplace_back(tag);
    return out;
}

}  // namespace pelmarin
