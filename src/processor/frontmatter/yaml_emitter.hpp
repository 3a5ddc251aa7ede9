#pragma once

#include <string>
#include <string_view>

#include "config/toml_value.hpp"

namespace pelmarin {

// The text in YAML double quotes. Backslashes and quotes are escaped, and so is every
// character YAML would not keep as written inside quotes (line breaks, tabs, control
// characters, U+2028/U+2029, non-characters), so the scalar always reads back as the same text.
// Bytes that are not UTF-8 become U+FFFD.
std::string yaml_quoted(std::string_view text);

// The key as written before ":": plain when YAML reads it back as the same string, else quoted.
std::string yaml_key(std::string_view key);

// A float in plain decimal notation with the fewest digits that read back exactly, without
// exponent and without a fraction when whole; NaN, inf and -inf otherwise.
std::string yaml_float_text(double value);

// One line per scalar entry, in ascending key order, every line starting with indent spaces.
std::string emit_yaml_map(const TomlTable& map, int indent);

// A block sequence of the items at indent spaces.
std::string emit_yaml_list(const TomlArray& items, int indent);

}  // namespace pelmarin
