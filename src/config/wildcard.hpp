#pragma once

#include <string_view>

namespace pelmarin {

// Whether the pattern matches the whole subject, both taken as Unicode characters.
// Only "*" is special: it matches any run of characters, separators included;
// "?" and everything else match only themselves. Letter case counts.
bool wildcard_match(std::string_view pattern, std::string_view subject);

}  // namespace pelmarin
