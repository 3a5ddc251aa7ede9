/*
 * Checks and converts prompt text without touching application state. Callers trim first, and a
 * refusal comes back as a value for them to report; for extensions, split_extension_text runs
 * before normalize_extensions.
 */
#include "tui/prompt_rules.hpp"

#include <limits>

#include "common/unicode_text.hpp"

namespace pelmarin::tui {

NameProblem check_target_name(std::string_view trimmed) {
    if (trimmed.empty()) return NameProblem::empty;
    // Works on single bytes: those of a non-ASCII letter fall outside these ranges, so "é" is
    // invalid.
    for (const char ch : trimmed) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '-' || ch == '_';
        if (!ok) return NameProblem::invalid;
    }
    return NameProblem::none;
}

std::optional<uint64_t> parse_debounce_secs(std::string_view trimmed) {
    // Removes one sign only; "+" alone is then empty and "++5" fails the digit test.
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    if (trimmed.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char ch : trimmed) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(ch - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits, while for 6 the limit drops to
        // 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // config.toml holds signed 64-bit integers: a larger value could not be saved.
    if (value == 0 || value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return value;
}

std::vector<std::string> split_extension_text(std::string_view trimmed) {
    std::vector<std::string> pieces;
    while (true) {
        const size_t comma = trimmed.find(',');
        // Without a comma, `comma` is npos and substr takes all that remains, so even an empty
        // text yields one piece.
        pieces.emplace_back(trimmed.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        trimmed.remove_prefix(comma + 1);
    }
}

std::vector<std::string> normalize_extensions(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        const std::string_view trimmed = trim_white_space(piece);
        if (!trimmed.empty() && trimmed.front() == '.') out.emplace_back(trimmed);
        else out.push_back("." + std::string(trimmed));
    }
    return out;
}

}  // namespace pelmarin::tui
