#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmarin::tui {

// The 16 standard console colours, by their number.
enum class Color : std::uint8_t {
    black = 0,
    red = 1,
    green = 2,
    yellow = 3,
    blue = 4,
    magenta = 5,
    cyan = 6,
    gray = 7,
    dark_gray = 8,
    light_red = 9,
    light_green = 10,
    light_yellow = 11,
    light_blue = 12,
    light_magenta = 13,
    light_cyan = 14,
    white = 15,
};

// A style patch: what is unset keeps the colour below it, and a cell whose colours were never
// set shows the console's own.
struct Style {
    std::optional<Color> fg;
    std::optional<Color> bg;
    bool bold = false;

    static Style fg_only(Color c) { return Style{c, std::nullopt, false}; }
    static Style bold_only() { return Style{std::nullopt, std::nullopt, true}; }

    Style patched(const Style& over) const {
        return Style{over.fg ? over.fg : fg, over.bg ? over.bg : bg, bold || over.bold};
    }
    bool operator==(const Style&) const = default;
};

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
    std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
    bool empty() const { return width == 0 || height == 0; }
    // The part of this rectangle that lies inside `other`.
    Rect intersection(const Rect& other) const;
    bool operator==(const Rect&) const = default;
};

struct Cell {
    // The UTF-8 text shown in the cell: one character with any zero-width marks after it, or
    // empty for the right half of a double-width character drawn in the cell before.
    std::string symbol = " ";
    Style style;
    bool operator==(const Cell&) const = default;
};

// A rectangle of cells: what a frame draws into and what the terminal is compared against.
class Buffer {
public:
    Buffer() = default;
    Buffer(std::uint16_t width, std::uint16_t height);

    Rect area() const { return {0, 0, width_, height_}; }
    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }

    const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }

    // Every cell blank in the default style.
    void reset();
    void clear(const Rect& rect);

    // Writes the text from (x, y) into at most `max_width` cells (and never past the right
    // edge), patching each written cell with `style`. A double-width character that does not
    // fit whole is left out, and so is everything after it. Returns the column after the last
    // written cell.
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                             std::uint16_t max_width);
    // Patches the style of every cell of the rectangle.
    void set_style(const Rect& rect, const Style& style);

    // The row as text: every cell's symbol, halves of double-width characters once.
    std::string row_text(std::uint16_t y) const;

    bool operator==(const Buffer&) const = default;

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const {
        return static_cast<std::size_t>(y) * width_ + x;
    }
    // Makes (x, y) free for a new symbol: a double-width character that covers it is blanked.
    void release_cell(std::uint16_t x, std::uint16_t y);

    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    std::vector<Cell> cells_;
};

}  // namespace pelmarin::tui
