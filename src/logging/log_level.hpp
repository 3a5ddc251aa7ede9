#pragma once

#include <string_view>

namespace pelmarin {

// Severities in rising order; the numeric order is what the filter compares.
enum class LogLevel { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR": the name right-aligned in five characters.
std::string_view padded_level_name(LogLevel level);

}  // namespace pelmarin
