#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace pelmarin {

// A UTC instant with the finest resolution any supported clock gives.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime now_utc();

// RFC 3339 text with the offset written "+00:00" and 0, 3, 6 or 9 fraction digits,
// the fewest that represent the instant exactly.
std::string format_rfc3339(UtcTime t);

// Parses any RFC 3339 date-time (any offset, "Z" included) and converts it to UTC.
// Failures carry the date parser's message as their root.
Result<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace pelmarin
