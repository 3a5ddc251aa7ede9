#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/toml_value.hpp"

namespace pelmarin {

// A template after inheritance and, once applied to one file, after rendering.
struct ResolvedTemplate {
    std::string name;
    std::vector<std::string> tags;
    std::optional<std::string> subfolder;
    TomlTable frontmatter;
    bool operator==(const ResolvedTemplate&) const = default;
};

}  // namespace pelmarin
