#pragma once

#include <string>

#include "config/toml_value.hpp"

namespace pelmarin {

// A date-time's TOML text: date, "T" and time when it has both, the fraction of a second
// only when non-zero and without trailing zeros, then "Z" or "+hh:mm"/"-hh:mm", each part only
// when the value has it.

// The value's TOML text in inline form (strings as basic strings, tables as inline tables).
std::string toml_value_text(const TomlValue& value);

}  // namespace pelmarin
