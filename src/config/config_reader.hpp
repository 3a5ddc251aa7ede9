#pragma once

#include <string_view>

#include "common/result.hpp"
#include "config/model.hpp"

namespace pelmarin {

// Reads a whole TOML document as the configuration. Only the shape is checked: required
// keys, value kinds and positional forms; unknown keys are skipped. A failure is one
// TOML-parse error for the first problem in document order, starting with its line and
// column and an excerpt of that line when the position is known.
Result<AppConfig> parse_app_config(std::string_view text);

}  // namespace pelmarin
