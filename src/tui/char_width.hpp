#pragma once

#include <cstddef>
#include <string_view>

namespace pelmarin::tui {

// What the screen draws for a code point: U+FFFD for control characters (line breaks
// included), so no stored name can move the cursor, recolour the screen or pass for another
// path, and for Unicode format characters (category Cf: joiners, direction marks and
// overrides, the byte order mark), whose width terminals disagree on; everything else as it is.
char32_t displayed_char(char32_t cp);

// Terminal cells a displayed code point takes, from Unicode's data: 2 for East Asian wide and
// fullwidth characters, 0 for marks that join the character before them (general categories Mn
// and Me, and the Hangul vowels and final consonants U+1160..U+11FF and U+D7B0..U+D7FB), 1
// otherwise.
int char_width(char32_t cp);

// Cells the UTF-8 text takes when drawn (after displayed_char).
std::size_t text_width(std::string_view text);

}  // namespace pelmarin::tui
