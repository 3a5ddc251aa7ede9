#pragma once

#include <string>
#include <vector>

#include "config/toml_value.hpp"

namespace pelmarin {

// base unchanged and in order, then each extra tag trimmed, skipped when empty or when its
// ASCII-lower-cased text was already seen (in base or among the earlier extras).
std::vector<std::string> merge_tags(const std::vector<std::string>& base, const std::vector<std::string>& extra);

// One string value per tag, in order, unchanged.
TomlArray tags_to_toml_values(const std::vector<std::string>& tags);

}  // namespace pelmarin
