#pragma once

#include <cstddef>
#include <string_view>

namespace pelmarin::tui {

// What the screen draws for a code point: line breaks are dropped (0 is returned), so a text
// never breaks its line; other control characters show as U+FFFD, so no stored name can move
// the cursor or recolour the screen; everything else as it is.
char32_t displayed_char(char32_t cp);

// Terminal cells a displayed code point takes: 2 for East Asian wide and fullwidth characters,
// 0 for combining marks and other zero-width characters, 1 otherwise.
int char_width(char32_t cp);

// Cells the UTF-8 text takes when drawn (after displayed_char).
std::size_t text_width(std::string_view text);

}  // namespace pelmarin::tui
