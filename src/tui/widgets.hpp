#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/layout.hpp"

namespace pelmarin::tui {

struct Span {
    std::string text;
    Style style;
};

// One line of styled spans.
struct Line {
    std::vector<Span> spans;

    Line() = default;
    Line(std::string text, Style style = {}) { spans.push_back({std::move(text), style}); }
    Line(std::vector<Span> s) : spans(std::move(s)) {}
};

// Blanks every cell of the rectangle in the default style.
void clear_rect(Buffer& buf, const Rect& area);

// A frame of single lines around the area with the title written into its top border after
// the left corner. Returns the area inside the frame.
Rect draw_block(Buffer& buf, const Rect& area, std::string_view title = {});

// Lines top to bottom, left-aligned, cut at the right edge and never wrapped; lines beyond the
// area's height are not drawn.
void draw_paragraph(Buffer& buf, const Rect& area, const std::vector<Line>& lines);

// The titles on the area's first row, each with one blank either side, separated by "│"; the
// selected title (the text alone, not its blanks) is patched with `selected_style`.
void draw_tabs(Buffer& buf, const Rect& area, const std::vector<std::string>& titles, std::size_t selected,
               const Style& selected_style);

// A table row: one line of text per cell and a style over the whole row.
struct Row {
    std::vector<std::string> cells;
    Style style;
};

struct Table {
    Row header;
    std::vector<Row> rows;
    std::vector<Constraint> widths;  // one per column; cells beyond them are not drawn
    std::size_t first_row = 0;       // the row drawn under the header; those before it are not
};

// The header on the first row, then the rows from `first_row` on, columns one blank apart; each
// row's style covers the row's whole width, each cell is cut at its column's edge. Rows that do
// not fit are not drawn.
void draw_table(Buffer& buf, const Rect& area, const Table& table);

// How many rows of a table drawn into the area fit under its header.
std::size_t table_rows_room(const Buffer& buf, const Rect& area);

// The first row to draw of `count` rows with room for `room`, so that row `selected` is drawn:
// `offset` (the first row drawn before) moved as little as needed, and no blank room left below
// the last row while rows above the first are hidden. With no room, `offset` as it is.
std::size_t scroll_offset(std::size_t offset, std::size_t selected, std::size_t count, std::size_t room);

}  // namespace pelmarin::tui
