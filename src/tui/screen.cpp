/*
 * Draws frames by comparing each with the one before. Screen::draw renders into a blank buffer,
 * passes it with the remembered frame to frame_output, keeps it for the next comparison and writes
 * the resulting bytes in one call. A cell with an empty symbol stands for the right half of the
 * wide character before it.
 */
#include "tui/screen.hpp"

#include <fmt/format.h>

namespace pelmarin::tui {
namespace {

void append_style(std::string& out, const Style& style) {
    // Starts from a reset so that no attribute of the previous style carries over. Bold with
    // foreground 9 gives 90 + 9 - 8 and so "0;1;91".
    out += "\x1b[0";
    if (style.bold) out += ";1";
    if (style.fg) {
        const int c = static_cast<int>(*style.fg);
        out += fmt::format(";{}", c < 8 ? 30 + c : 90 + c - 8);
    }
    if (style.bg) {
        const int c = static_cast<int>(*style.bg);
        out += fmt::format(";{}", c < 8 ? 40 + c : 100 + c - 8);
    }
    out += 'm';
}

}  // namespace

std::string frame_output(const Buffer& before, const Buffer& after, bool full) {
    // A size change must take the full path, because the comparison below reads `before` at
    // coordinates of `after`.
    const bool everything = full || before.width() != after.width() || before.height() != after.height();
    std::string out;
    if (everything) out += "\x1b[0m\x1b[2J";
    std::optional<Style> current;
    // -1 matches no cell, so the first one written gets an explicit cursor move.
    int cursor_x = -1;
    int cursor_y = -1;
    for (std::uint16_t y = 0; y < after.height(); ++y) {
        for (std::uint16_t x = 0; x < after.width(); ++x) {
            const Cell& cell = after.at(x, y);
            // The right half of a wide character is drawn by the character itself.
            if (cell.symbol.empty()) continue;
            const bool wide = x + 1 < after.width() && after.at(x + 1, y).symbol.empty();
            if (!everything) {
                // Both halves are compared, so a wide character is redrawn when either of its
                // cells changed.
                const bool same = before.at(x, y) == cell && (!wide || before.at(x + 1, y) == after.at(x + 1, y));
                if (same) continue;
            }
            // Terminal positions count from 1: x 4, y 2 becomes row 3, column 5. Neighbouring
            // changed cells need no move, as the cursor has already advanced.
            if (cursor_x != x || cursor_y != y) out += fmt::format("\x1b[{};{}H", y + 1, x + 1);
            if (current != cell.style) {
                append_style(out, cell.style);
                current = cell.style;
            }
            out += cell.symbol;
            cursor_x = x + (wide ? 2 : 1);
            cursor_y = y;
        }
    }
    // Leaves the terminal in its default style; skipped when no cell was written, so an unchanged
    // frame produces no bytes.
    if (current) out += "\x1b[0m";
    return out;
}

Status Screen::draw(const std::function<void(Buffer&)>& render) {
    PEL_TRY(const platform::TerminalSize size, terminal_.size());
    Buffer frame(size.columns, size.rows);
    render(frame);
    std::string out;
    if (full_repaint_) out += "\x1b[?25l";  // the screen sets no cursor position, so it stays hidden
    out += frame_output(shown_, frame, full_repaint_);
    full_repaint_ = false;
    shown_ = std::move(frame);
    if (out.empty()) return {};
    return terminal_.write(out);
}

}  // namespace pelmarin::tui
