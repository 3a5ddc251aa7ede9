#include "processor/template/tags.hpp"

#include <set>

#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::vector<std::string> merge_tags(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
    std::vector<std::string> out = base;
    std::set<std::string> seen;
    for (const auto& tag : base) seen.insert(ascii_lower(tag));
    for (const auto& tag : extra) {
        const std::string_view trimmed = trim_white_space(tag);
        if (trimmed.empty()) continue;
        if (seen.insert(ascii_lower(trimmed)).second) out.emplace_back(trimmed);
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
