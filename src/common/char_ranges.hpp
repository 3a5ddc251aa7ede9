#pragma once

namespace pelmarin {

// The rows of the generated Unicode table (char_width_table.inc), which the terminal texts and
// the settings screen both read.
struct CharRange {
    char32_t first;
    char32_t last;
};

struct WidthRange {
    char32_t first;
    char32_t last;
    int cells;
};

}  // namespace pelmarin
