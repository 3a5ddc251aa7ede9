#pragma once

namespace pelmarin {

// Whether the code point is one of Unicode's format characters (general category Cf: the
// joiners, the direction marks, embeddings, overrides and isolates, the byte order mark, ...).
// They are invisible, yet a terminal may join or reorder the text around them (U+202E shows the
// rest of a name reversed), so no text that names something is shown with them raw.
bool is_format_char(char32_t cp);

}  // namespace pelmarin
