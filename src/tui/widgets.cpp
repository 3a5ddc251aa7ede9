/*
 * Draws frames, text lines, tabs and tables into a cell buffer and works out which table rows are
 * visible. Frames, paragraphs, tabs and tables first clip their area to the buffer, so positions
 * computed afterwards stay inside it. For a scrolled table, table_rows_room gives the room,
 * scroll_offset turns it and the former offset into a first row, and draw_table starts from that
 * row.
 */
#include "tui/widgets.hpp"

#include <algorithm>

#include "tui/char_width.hpp"

namespace pelmarin::tui {
namespace {

constexpr std::uint16_t kColumnSpacing = 1;

void draw_line(Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t width, const Line& line) {
    // Kept as int because the sum of two 16-bit values can pass 65535.
    const int end = x + width;
    std::uint16_t col = x;
    for (const Span& span : line.spans) {
        if (col >= end) break;
        // The returned column is where the next span starts, and the room shrinks with it: in a
        // width of 8, a span of 5 columns leaves 3 for the next.
        col = buf.set_string(col, y, span.text, span.style, static_cast<std::uint16_t>(end - col));
    }
}

}  // namespace

void clear_rect(Buffer& buf, const Rect& area) {
    buf.clear(area);
}

Rect draw_block(Buffer& buf, const Rect& area, std::string_view title) {
    const Rect a = area.intersection(buf.area());
    // An empty area must leave here: with a right or bottom edge of 0 the subtractions below would
    // wrap to 65535, and a 16-bit loop counter never gets past that.
    if (a.empty()) return {a.x, a.y, 0, 0};
    const std::uint16_t last_x = static_cast<std::uint16_t>(a.right() - 1);
    const std::uint16_t last_y = static_cast<std::uint16_t>(a.bottom() - 1);
    for (std::uint16_t y = a.y; y <= last_y; ++y) {
        buf.set_string(a.x, y, "│", {}, 1);
        buf.set_string(last_x, y, "│", {}, 1);
    }
    for (std::uint16_t x = a.x; x <= last_x; ++x) buf.set_string(x, a.y, "─", {}, 1);
    // A frame one row high keeps its top border only.
    if (last_y > a.y) {
        for (std::uint16_t x = a.x; x <= last_x; ++x) buf.set_string(x, last_y, "─", {}, 1);
        buf.set_string(a.x, last_y, "└", {}, 1);
        buf.set_string(last_x, last_y, "┘", {}, 1);
    }
    // Corners go on after the sides and borders, whose lines already fill these cells.
    buf.set_string(a.x, a.y, "┌", {}, 1);
    buf.set_string(last_x, a.y, "┐", {}, 1);
    // The title is cut short of both corners: a frame 10 wide gives it at most 8 columns.
    if (!title.empty() && a.width > 2) {
        buf.set_string(static_cast<std::uint16_t>(a.x + 1), a.y, title, {}, static_cast<std::uint16_t>(a.width - 2));
    }
    // Below two cells either way there is no inside, and subtracting 2 would wrap to a huge size.
    if (a.width < 2 || a.height < 2) return {a.x, a.y, 0, 0};
    return {static_cast<std::uint16_t>(a.x + 1), static_cast<std::uint16_t>(a.y + 1),
            static_cast<std::uint16_t>(a.width - 2), static_cast<std::uint16_t>(a.height - 2)};
}

void draw_paragraph(Buffer& buf, const Rect& area, const std::vector<Line>& lines) {
    const Rect a = area.intersection(buf.area());
    for (std::size_t i = 0; i < lines.size() && i < a.height; ++i) {
        draw_line(buf, a.x, static_cast<std::uint16_t>(a.y + i), a.width, lines[i]);
    }
}

void draw_tabs(Buffer& buf, const Rect& area, const std::vector<std::string>& titles, std::size_t selected,
               const Style& selected_style) {
    const Rect a = area.intersection(buf.area());
    if (a.empty()) return;
    const int end = a.right();
    std::uint16_t x = a.x;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (x >= end) break;
        x = buf.set_string(x, a.y, " ", {}, static_cast<std::uint16_t>(end - x));
        if (x >= end) break;
        const std::uint16_t start = x;
        x = buf.set_string(x, a.y, titles[i], {}, static_cast<std::uint16_t>(end - x));
        // Patched over the columns really written, so a title cut at the edge is styled only as
        // far as it reaches.
        if (i == selected) buf.set_style({start, a.y, static_cast<std::uint16_t>(x - start), 1}, selected_style);
        if (x >= end) break;
        x = buf.set_string(x, a.y, " ", {}, static_cast<std::uint16_t>(end - x));
        if (i + 1 == titles.size() || x >= end) break;
        x = buf.set_string(x, a.y, "│", {}, static_cast<std::uint16_t>(end - x));
    }
}

void draw_table(Buffer& buf, const Rect& area, const Table& table) {
    const Rect a = area.intersection(buf.area());
    if (a.empty()) return;
    const std::size_t columns = table.widths.size();
    // Three columns have two gaps. The test for more than one column also keeps the unsigned
    // subtraction from wrapping when there are none.
    const int gaps = columns > 1 ? static_cast<int>(columns - 1) * kColumnSpacing : 0;
    const auto room = static_cast<std::uint16_t>(std::max(0, a.width - gaps));
    const std::vector<std::uint16_t> widths = resolve_lengths(room, table.widths);

    auto draw_row = [&](const Row& row, std::uint16_t y) {
        buf.set_style({a.x, y, a.width, 1}, row.style);
        // An int, since adding the last column and its gap may step past the right edge.
        int x = a.x;
        for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c) {
            if (x >= a.right()) break;
            const int width = std::min<int>(widths[c], a.right() - x);
            if (width > 0) buf.set_string(static_cast<std::uint16_t>(x), y, row.cells[c], {}, static_cast<std::uint16_t>(width));
            x += widths[c] + kColumnSpacing;
        }
    };

    draw_row(table.header, a.y);
    // One row of the height belongs to the header: a height of 5 shows at most 4 rows. A first_row
    // past the end draws the header alone.
    for (std::size_t i = 0; table.first_row + i < table.rows.size() && i + 1 < a.height; ++i) {
        draw_row(table.rows[table.first_row + i], static_cast<std::uint16_t>(a.y + 1 + i));
    }
}

std::size_t table_rows_room(const Buffer& buf, const Rect& area) {
    // Has to clip and count the header as draw_table does, or the selected row could be scrolled
    // to a place that is not drawn.
    const Rect a = area.intersection(buf.area());
    return a.empty() ? 0 : static_cast<std::size_t>(a.height - 1);
}

std::size_t scroll_offset(std::size_t offset, std::size_t selected, std::size_t count, std::size_t room) {
    // Must come before the scrolling step, which with no room would put the offset one past the
    // selected row.
    if (room == 0) return offset;
    if (count == 0) return 0;
    selected = std::min(selected, count - 1);
    offset = std::min(offset, selected);
    // The selected row lies below the window and becomes its last: selected 12, offset 0 and room
    // 5 give 8, showing rows 8 to 12.
    if (selected - offset >= room) offset = selected - room + 1;
    // Closes the gap under the last row after the list shrank or the room grew: with 10 rows, room
    // 5 and offset 8, the cap of 5 shows rows 5 to 9.
    return std::min(offset, count > room ? count - room : 0);
}

}  // namespace pelmarin::tui
