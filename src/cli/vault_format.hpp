#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelmarin::cli {

// The storage size as people read it: whole bytes below 1 KB, else one decimal of KB, MB or
// GB (binary units). A negative sum counts as 0.
std::string storage_size_text(std::int64_t bytes);

// Share of duplicates among the items that were either imported or found to be duplicates;
// 0.0 when there were none.
double duplicate_percent(std::int64_t duplicate_count, std::int64_t success_count);

// The percentage as a whole number, an exact half going to the even neighbour (12.5 -> 12,
// 13.5 -> 14), so the figure does not drift upwards across many targets.
std::int64_t round_half_to_even(double value);

// "-" when there was no import; the stored time stamp as "%Y-%m-%d %H:%M" in its own offset;
// any text that does not read as a time stamp unchanged.
std::string last_import_text(const std::optional<std::string>& stored);

}  // namespace pelmarin::cli
