/*
 * Writes a TOML value as inline text by dispatching on its kind. Arrays and tables call back into
 * toml_value_text for their elements, so nesting is handled by recursion.
 */
#include "processor/template/toml_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace pelmarin {
namespace {

std::string basic_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the
        // control-character test below; the cast lets UTF-8 bytes through unescaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (u < 0x20 || u == 0x7F) out += fmt::format("\\u{:04X}", u);
        else out += c;
    }
    out += '"';
    return out;
}

std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, ec == std::errc() ? end : buf);
    // to_chars gives the shortest text that reads back as the same double, which for 1.0 is "1".
    // The suffix keeps it a TOML float instead of an integer, while "1e+30" already is one.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

struct ValueText {
    std::string operator()(const std::string& s) const { return basic_string(s); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return float_text(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const TomlDateTime& v) const { return toml_datetime_text(v); }
    std::string operator()(const TomlArray& items) const {
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            out += toml_value_text(items[i]);
        }
        return out + "]";
    }
    std::string operator()(const TomlTable& table) const {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, value] : table) {
            // The space is written only before a first entry, so an empty table is "{}" and others
            // look like { "a" = 1, "b" = 2 }. Keys are always quoted, so dots or spaces in them
            // need no special case.
            out += first ? " " : ", ";
            first = false;
            out += basic_string(key) + " = " + toml_value_text(value);
        }
        return out + (first ? "}" : " }");
    }
};

}  // namespace

std::string toml_value_text(const TomlValue& value) { return std::visit(ValueText{}, value.value); }

}  // namespace pelmarin
