#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelmarin {

// The deepest a configuration document may nest: the parts of a dotted key or table header,
// the arrays and inline tables around a value, and the keys leading to each, all counted
// together.
inline constexpr std::size_t kMaxTomlDepth = 128;

// A place in a text: line and column count from 1, the column in characters.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// Where the document first goes deeper than kMaxTomlDepth, or nothing when it never does. The
// TOML reader descends once for every part of a dotted key and every level of nesting, so a
// text that goes deeper than this must never reach it: a few thousand levels overflow the
// stack. Only strings, comments, keys, headers and brackets are told apart; anything else that
// is not TOML is left for the reader to report.
std::optional<TextPosition> find_too_deep_toml(std::string_view text);

}  // namespace pelmarin
