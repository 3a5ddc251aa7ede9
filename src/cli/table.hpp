#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmarin::cli {

// Number of characters (Unicode scalar values) in UTF-8 text. A byte that does not start or
// continue a valid sequence counts as one character of its own.
std::size_t char_count(std::string_view text);

// The text when it has at most `width` characters; otherwise its first width-3 characters
// followed by "...", exactly `width` characters. Callers pass widths of at least 3.
std::string truncate_cell(std::string_view text, std::size_t width);

enum class Align { Left, Right };

struct TableColumn {
    std::size_t width = 0;
    Align align = Align::Left;
    bool cut = true;  // false: a longer cell widens its column instead of being cut
};

// The cell filled with blanks up to the width, on the right for left-aligned cells and on the
// left for right-aligned ones. A cell already as wide or wider is returned unchanged.
std::string pad_cell(std::string_view text, std::size_t width, Align align);

// One table line: each cell formatted for its column, then the last, unbounded cell written as
// is (no fill, so no trailing blanks), all separated by two blanks. Control characters in the
// cells are escaped (terminal_text) before they are measured. `cells` holds one more
// entry than `columns`.
std::string format_table_row(std::span<const TableColumn> columns, std::span<const std::string> cells);

// The header line: the header texts laid out like a row, never cut.
std::string format_table_header(std::span<const TableColumn> columns, std::span<const std::string> headers);

// JSON pretty-printed with two-space indentation, without a final line break. Text that is not
// valid UTF-8 is written with U+FFFD instead of failing.
std::string pretty_json(const nlohmann::json& value);
std::string pretty_json(const nlohmann::ordered_json& value);

}  // namespace pelmarin::cli
