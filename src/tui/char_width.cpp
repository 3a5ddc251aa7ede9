#include "tui/char_width.hpp"

#include <algorithm>
#include <iterator>

#include "common/char_ranges.hpp"
#include "common/format_chars.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin::tui {
namespace {

// The tables follow Unicode 15.0.0: the build makes them from that version's data files
// (Debian's unicode-data package) and refuses any other version, so both builds measure alike;
// in the few ranges where the C library's measure departs from the data, they take the C
// library's (the generator names them). Not the C library's wcwidth itself: that one depends on the locale the program runs under and on the
// system it runs on, and the cell buffer must measure the same everywhere.
//
// Format characters (kFormatRanges): terminals give them 0, 1 or 2 cells, or join the
// characters around them into one glyph (U+200D between emoji), or reorder the text after them
// (U+202E). The screen writes only the cells that changed since the last frame, so any cell the
// terminal counts differently would leave text out of place until the next full repaint: these
// are drawn as U+FFFD, one cell everywhere.
#include "common/char_width_table.inc"

template <typename R, std::size_t N>
const R* find_range(const R (&ranges)[N], char32_t cp) {
    const R* it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                   [](char32_t c, const R& r) { return c < r.first; });
    if (it == std::begin(ranges) || cp > std::prev(it)->last) return nullptr;
    return std::prev(it);
}

}  // namespace

char32_t displayed_char(char32_t cp) {
    // A dropped line break would join "/srv/x\n/etc" into the different path "/srv/x/etc".
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0xFFFD;
    if (cp == 0x2028 || cp == 0x2029) return 0xFFFD;  // the line and paragraph separators
    if (is_format_char(cp)) return 0xFFFD;
    return cp;
}

int char_width(char32_t cp) {
    if (cp < kWidthRanges[0].first) return 1;  // Latin text, the common case
    const WidthRange* range = find_range(kWidthRanges, cp);
    return range ? range->cells : 1;
}

std::size_t text_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        pos += decode_utf8_at(text, pos, cp);
        width += static_cast<std::size_t>(char_width(displayed_char(cp)));
    }
    return width;
}

}  // namespace pelmarin::tui
