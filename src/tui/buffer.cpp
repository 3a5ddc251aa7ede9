/*
 * Keeps a grid of styled cells in one vector, row after row, and draws text into it. A
 * double-width character holds its symbol in the left cell and an empty symbol in the right one.
 * set_string and clear therefore call release_cell before overwriting a cell, so no half of an
 * older character stays behind. Rectangles are cut to the buffer's area first, while row_text does
 * no check and needs a row inside it.
 */
#include "tui/buffer.hpp"

#include <algorithm>

#include "common/unicode_text.hpp"
#include "tui/char_width.hpp"

namespace pelmarin::tui {

Rect Rect::intersection(const Rect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int r = std::min(right(), other.right());
    const int b = std::min(bottom(), other.bottom());
    // Tested before narrowing: with left 10 and r 8 the width of -2 would wrap to 65534.
    if (r <= left || b <= top) return {static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), 0, 0};
    return {static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(r - left),
            static_cast<std::uint16_t>(b - top)};
}

Buffer::Buffer(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height) {}

void Buffer::reset() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
}

void Buffer::clear(const Rect& rect) {
    const Rect r = rect.intersection(area());
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        for (std::uint16_t x = r.x; x < r.right(); ++x) {
            // Also blanks the other half of a wide character that straddles the rectangle's edge,
            // even though that half lies outside.
            release_cell(x, y);
            cells_[index(x, y)] = Cell{};
        }
    }
}

void Buffer::release_cell(std::uint16_t x, std::uint16_t y) {
    Cell& cell = cells_[index(x, y)];
    if (cell.symbol.empty() && x > 0) {
        // The right half of a wide character: its left half would be left showing half a glyph.
        cells_[index(x - 1, y)].symbol = " ";
    } else if (!cell.symbol.empty() && x + 1 < width_ && cells_[index(x + 1, y)].symbol.empty()) {
        cells_[index(x + 1, y)].symbol = " ";
    }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::uint16_t max_width) {
    if (y >= height_ || x >= width_) return x;
    // Computed as int, so a large max_width cannot wrap around 65535.
    const int limit = std::min<int>(width_, x + max_width);
    int col = x;
    int last = -1;  // the cell holding the last drawn character, for zero-width marks
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        pos += decode_utf8_at(text, pos, cp);
        cp = displayed_char(cp);
        const int w = char_width(cp);
        if (w == 0) {
            // A mark with no character drawn before it in this call is dropped.
            if (last >= 0) append_utf8(cells_[index(static_cast<std::uint16_t>(last), y)].symbol, cp);
            continue;
        }
        if (col + w > limit) break;
        const auto cx = static_cast<std::uint16_t>(col);
        release_cell(cx, y);
        Cell& cell = cells_[index(cx, y)];
        cell.symbol.clear();
        append_utf8(cell.symbol, cp);
        cell.style = cell.style.patched(style);
        if (w == 2) {
            const auto half = static_cast<std::uint16_t>(col + 1);
            // The second cell may hold the left half of another wide character. The earlier
            // release of the first cell matters here too: had this cell stayed empty, this call
            // would blank the symbol just written.
            release_cell(half, y);
            Cell& right = cells_[index(half, y)];
            right.symbol.clear();
            right.style = right.style.patched(style);
        }
        last = col;
        col += w;
    }
    return static_cast<std::uint16_t>(col);
}

void Buffer::set_style(const Rect& rect, const Style& style) {
    const Rect r = rect.intersection(area());
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        for (std::uint16_t x = r.x; x < r.right(); ++x) {
            Cell& cell = cells_[index(x, y)];
            cell.style = cell.style.patched(style);
        }
    }
}

std::string Buffer::row_text(std::uint16_t y) const {
    std::string text;
    for (std::uint16_t x = 0; x < width_; ++x) text += cells_[index(x, y)].symbol;
    return text;
}

}  // namespace pelmarin::tui
