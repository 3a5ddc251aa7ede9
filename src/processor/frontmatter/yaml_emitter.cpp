/*
 * Turns TOML values into block-style YAML text. Maps and sequences recurse into each other through
 * emit_item, each level adding two spaces of indent and returning whole lines that end in a
 * newline, so a caller can append the result as it is. Entries that are neither list nor table end
 * in scalar_text, which quotes strings and dates and writes numbers and booleans bare. No state is
 * kept between calls.
 */
#include "processor/frontmatter/yaml_emitter.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters a YAML reader would not give back as written inside double quotes.
bool needs_escape(char32_t cp) {
    // U+0085, a line break to YAML 1.1, falls in the 0x80 to 0x9F range. Nothing above U+FFFF is
    // listed, so the four-digit escape in yaml_quoted is wide enough for each of these.
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// Words YAML 1.1 reads as booleans or null when they stand unquoted.
bool is_reserved_word(std::string_view key) {
    // Folding ASCII case first makes "Yes" and "NO" match as well. The null sign "~" needs no
    // entry, because yaml_key quotes it for not starting with a letter or "_".
    std::string lower(key);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null"}) {
        if (lower == word) return true;
    }
    return false;
}

std::string scalar_text(const TomlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The types are compared exactly, so a bool is not taken for an integer. Arrays and
            // tables would fall through to the empty string, which is why both callers test for
            // them before coming here.
            if constexpr (std::is_same_v<T, std::string>) return yaml_quoted(v);
            else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) return yaml_float_text(v);
            else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, TomlDateTime>) return yaml_quoted(toml_datetime_text(v));
            else return std::string();
        },
        value.value);
}

// One sequence item at indent spaces: "- value", or a lone "-" with the nested list or map below.
void emit_item(std::string& out, const TomlValue& item, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    if (const auto* items = std::get_if<TomlArray>(&item.value)) {
        out += pad + "-\n" + emit_yaml_list(*items, indent + 2);
    } else if (const auto* table = std::get_if<TomlTable>(&item.value)) {
        out += pad + "-\n" + emit_yaml_map(*table, indent + 2);
    } else {
        out += pad + "- " + scalar_text(item) + "\n";
    }
}

}  // namespace

std::string yaml_quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp;
        const size_t n = decode_utf8_at(text, pos, cp);
        const bool invalid = cp == 0xFFFD && n == 1;
        if (invalid) out += "\\uFFFD";
        else if (cp == '\\') out += "\\\\";
        else if (cp == '"') out += "\\\"";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\r') out += "\\r";
        else if (cp == '\t') out += "\\t";
        else if (needs_escape(cp)) out += cp <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(cp))
                                                     : fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
        else out.append(text.substr(pos, n));
        pos += n;
    }
    out += '"';
    return out;
}

std::string yaml_key(std::string_view key) {
    // Stays true only while each character is allowed, and the loop stops at the first that is
    // not. "due-date" stays plain, while "2024", "-x", "a b", "a:b" and the empty key are quoted.
    bool plain = !key.empty() && !is_reserved_word(key);
    for (size_t pos = 0; plain && pos < key.size();) {
        char32_t cp;
        const size_t n = decode_utf8_at(key, pos, cp);
        const char c = key[pos];
        if (cp < 0x80) {
            // A leading digit or "-" could read as a number, a date or a sequence entry.
            plain = is_ascii_letter(c) || c == '_' || (pos > 0 && ((c >= '0' && c <= '9') || c == '-'));
        } else {
            plain = !(cp == 0xFFFD && n == 1) && !needs_escape(cp) && !is_unicode_white_space(cp);
        }
        pos += n;
    }
    return plain ? std::string(key) : yaml_quoted(key);
}

std::string yaml_float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point and the smallest ones need fewer than 350
    // characters, so the buffer holds each finite value. Fixed format writes 1.0 as "1" and 1e21
    // as a one with 21 zeros.
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string emit_yaml_map(const TomlTable& map, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::string out;
    for (const auto& [key, value] : map) {
        const std::string head = pad + yaml_key(key) + ":";
        if (const auto* items = std::get_if<TomlArray>(&value.value)) {
            // "key:" with nothing after it would read back as null, so an empty list is spelled
            // out in flow style.
            if (items->empty()) {
                out += head + " []\n";
                continue;
            }
            out += head + "\n";
            // Items sit two spaces deeper than their key: "tags" at indent 0 puts its "- " lines
            // at indent 2.
            for (const auto& item : *items) emit_item(out, item, indent + 2);
        } else if (const auto* table = std::get_if<TomlTable>(&value.value)) {
            out += head + "\n" + emit_yaml_map(*table, indent + 2);
        } else {
            out += head + " " + scalar_text(value) + "\n";
        }
    }
    return out;
}

std::string emit_yaml_list(const TomlArray& items, int indent) {
    std::string out;
    for (const auto& item : items) emit_item(out, item, indent);
    return out;
}

}  // namespace pelmarin
