#include "tui/char_width.hpp"

#include <algorithm>
#include <array>

#include "common/unicode_text.hpp"

namespace pelmarin::tui {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The wide ranges of Unicode's East Asian Width table (W and F), folded into blocks. A small
// table of our own instead of the C library's wcwidth: that one depends on the locale the
// program runs under, and the cell buffer must measure the same everywhere.
constexpr std::array<Range, 36> kWide = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},
    {0x2705, 0x2705},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
}};

constexpr std::array<Range, 11> kZero = {{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
}};

// Unicode's format characters (general category Cf). Terminals give them 0, 1 or 2 cells, or
// join the characters around them into one glyph (U+200D between emoji), or reorder the text
// after them (U+202E). The screen writes only the cells that changed since the last frame, so
// any cell the terminal counts differently would leave text out of place until the next full
// repaint: these are drawn as U+FFFD, one cell everywhere.
constexpr std::array<Range, 21> kFormat = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

template <std::size_t N>
bool in_ranges(const std::array<Range, N>& ranges, char32_t cp) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                               [](char32_t c, const Range& r) { return c < r.first; });
    return it != ranges.begin() && cp <= std::prev(it)->last;
}

}  // namespace

char32_t displayed_char(char32_t cp) {
    // A dropped line break would join "/srv/x\n/etc" into the different path "/srv/x/etc".
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0xFFFD;
    if (cp == 0x2028 || cp == 0x2029) return 0xFFFD;  // the line and paragraph separators
    if (in_ranges(kFormat, cp)) return 0xFFFD;
    return cp;
}

int char_width(char32_t cp) {
    if (cp < 0x300) return 1;
    if (in_ranges(kZero, cp)) return 0;
    if (in_ranges(kWide, cp)) return 2;
    return 1;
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
