#include "common/format_chars.hpp"

#include <algorithm>
#include <iterator>

#include "common/char_ranges.hpp"

namespace pelmarin {
namespace {

// The generated table of the settings screen's widths holds the format characters of the same
// pinned Unicode version, so the terminal texts and the screen treat the same characters alike.
#include "common/char_width_table.inc"

}  // namespace

bool is_format_char(char32_t cp) {
    const CharRange* it = std::upper_bound(std::begin(kFormatRanges), std::end(kFormatRanges), cp,
                                           [](char32_t c, const CharRange& r) { return c < r.first; });
    return it != std::begin(kFormatRanges) && cp <= std::prev(it)->last;
}

}  // namespace pelmarin
