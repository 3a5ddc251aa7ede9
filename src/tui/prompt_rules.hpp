#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmarin::tui {

// Why a typed target name is refused, if it is.
enum class NameProblem { none, empty, invalid };

// The name must already be trimmed: non-empty ASCII letters, digits, '-' and '_' only.
NameProblem check_target_name(std::string_view trimmed);

// The debounce typed into its prompt: a decimal with at most one leading '+', above 0 and at
// most 9223372036854775807, the largest integer a TOML file holds. Nothing for anything else (a
// sign '-', a fraction, a unit, an empty text, a larger value).
std::optional<uint64_t> parse_debounce_secs(std::string_view trimmed);

// The pieces of an extension list: split at every ',', a trailing comma giving a last empty piece.
std::vector<std::string> split_extension_text(std::string_view trimmed);

// Each piece trimmed and given a leading "." unless it has one ("" gives ".").
std::vector<std::string> normalize_extensions(const std::vector<std::string>& pieces);

}  // namespace pelmarin::tui
