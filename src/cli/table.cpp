/*
 * Lays out table lines and pretty-prints JSON. Headers and rows share format_line, which escapes,
 * cuts and pads each cell. Widths count characters instead of bytes, and counting and cutting both
 * step through char_length_at, so a cut does not split a valid UTF-8 sequence.
 */
#include "cli/table.hpp"

#include <cassert>

#include "common/terminal_text.hpp"

namespace pelmarin::cli {
namespace {

// Length in bytes of the UTF-8 character that starts at `pos`; 1 for a byte that does not
// begin a valid sequence.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
    // Callers keep `pos` below text.size().
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    unsigned min_value = 0;
    unsigned value = 0;
    if (lead < 0x80) return 1;
    // The lead byte gives the length and the top bits of the value; min_value is the smallest
    // value that needs this length. C0 80 decodes to 0, below 0x80, and so counts as two single
    // bytes.
    if ((lead & 0xE0) == 0xC0) { length = 2; min_value = 0x80; value = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; min_value = 0x800; value = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; min_value = 0x10000; value = lead & 0x07; }
    else return 1;
    if (pos + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) return 1;
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
        value = (value << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not scalar values.
    if (value < min_value || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 1;
    return length;
}

std::string format_line(std::span<const TableColumn> columns, std::span<const std::string> cells, bool cut) {
    // The extra cell is the unbounded last one. With NDEBUG the check is gone, and a short `cells`
    // would be read past its end.
    assert(cells.size() == columns.size() + 1);
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TableColumn& column = columns[i];
        // Escaped before cutting, so the width counts what the terminal really shows.
        const std::string text = terminal_text(cells[i]);
        // Both the caller and the column must allow the cut, so a header keeps its full text in a
        // narrow column.
        const std::string cell = cut && column.cut ? truncate_cell(text, column.width) : text;
        line += pad_cell(cell, column.width, column.align);
        line += "  ";
    }
    line += terminal_text(cells[columns.size()]);
    return line;
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += char_length_at(text, pos)) ++count;
    return count;
}

std::string truncate_cell(std::string_view text, std::size_t width) {
    if (char_count(text) <= width) return std::string(text);
    // Width 8 turns "abcdefghij" into "abcde...". Below 3 nothing is kept and the dots alone
    // exceed the width.
    const std::size_t keep = width >= 3 ? width - 3 : 0;
    std::size_t pos = 0;
    // Cannot run past the end, since the text has more than `width` characters.
    for (std::size_t kept = 0; kept < keep; ++kept) pos += char_length_at(text, pos);
    return std::string(text.substr(0, pos)) + "...";
}

std::string pad_cell(std::string_view text, std::size_t width, Align align) {
    const std::size_t count = char_count(text);
    if (count >= width) return std::string(text);
    const std::string fill(width - count, ' ');
    return align == Align::Left ? std::string(text) + fill : fill + std::string(text);
}

std::string format_table_row(std::span<const TableColumn> columns, std::span<const std::string> cells) {
    return format_line(columns, cells, true);
}

std::string format_table_header(std::span<const TableColumn> columns, std::span<const std::string> headers) {
    return format_line(columns, headers, false);
}

std::string pretty_json(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A separate overload, because converting to nlohmann::json would sort the keys.
std::string pretty_json(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pelmarin::cli
