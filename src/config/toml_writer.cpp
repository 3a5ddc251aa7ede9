/*
 * Builds TOML text in two layers: free functions turn a single string, key or value into text, and
 * TomlWriter joins such pieces into a document. Inline values recurse through a visitor and stay
 * on one line, while table_body gives nested tables headers of their own. The writer only appends,
 * so the order of calls is the order of the document, and a value belongs to the table whose
 * header was written last.
 */
#include "config/toml_writer.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace pelmarin {
namespace {

bool is_c0_or_delete(unsigned char c) { return c < 0x20 || c == 0x7F; }

// U+0080 to U+009F in UTF-8: the C1 control characters.
bool is_c1_at(std::string_view text, size_t i) {
    // A lone C2 at the end of the text is no match, so after a true result text[i + 1] can be
    // read.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// A tab counts as a control here too, so a text holding one is written with the escape \t.
bool has_control(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (is_c0_or_delete(static_cast<unsigned char>(text[i])) || is_c1_at(text, i)) return true;
    return false;
}

std::string escaped_basic_string(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (is_c0_or_delete(static_cast<unsigned char>(c))) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else if (is_c1_at(text, i)) {
                    // Two bytes C2 xx stand for U+00xx.
                    out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])));
                    ++i;
                } else {
                    // Bytes of other multi-byte characters pass through one at a time, unchanged.
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string float_text(double d) {
    // These leave early because neither "nan" nor "inf" holds a '.' or an 'e', so the last step
    // would add ".0" to them.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not looked at.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back exactly
    std::string out(buf, res.ptr);
    // 3.0 comes out as "3", which would read back as an integer, so it becomes "3.0"; "1e+30" is a
    // float already.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

}  // namespace

std::string toml_string_text(std::string_view text) {
    const bool controls = has_control(text);
    // C:\Docs fails this test for its backslash and is written as 'C:\Docs'; C:\it's also fails
    // the next one and becomes "C:\\it's".
    if (!controls && text.find_first_of("\\\"") == std::string_view::npos) return "\"" + std::string(text) + "\"";
    if (!controls && text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    return escaped_basic_string(text);
}

std::string toml_key_text(std::string_view key) {
    // An empty key has to be quoted, and so does one with a dot: a.b written bare would be read as
    // two nested keys.
    const bool bare = !key.empty() && key.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") == std::string_view::npos;
    return bare ? std::string(key) : toml_string_text(key);
}

std::string toml_inline_value_text(const TomlValue& value) {
    struct Visitor {
        std::string operator()(const std::string& s) const { return toml_string_text(s); }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return float_text(d); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const TomlDateTime& dt) const { return toml_datetime_text(dt); }
        std::string operator()(const TomlArray& array) const {
            std::string out = "[";
            for (size_t i = 0; i < array.size(); ++i) {
                if (i) out += ", ";
                out += toml_inline_value_text(array[i]);
            }
            return out + "]";
        }
        std::string operator()(const TomlTable& table) const {
            if (table.empty()) return "{}";
            std::string out = "{ ";
            bool first = true;
            // The map is sorted by key, so equal tables give equal text.
            for (const auto& [key, v] : table) {
                if (!first) out += ", ";
                out += toml_key_text(key) + " = " + toml_inline_value_text(v);
                first = false;
            }
            return out + " }";
        }
    };
    return std::visit(Visitor{}, value.value);
}

// The key is quoted here when it needs it, but value_text goes in as it is and must be TOML text
// already, such as toml_inline_value_text returns.
void TomlWriter::value(std::string_view key, const std::string& value_text) {
    text_ += toml_key_text(key);
    text_ += " = ";
    text_ += value_text;
    text_ += '\n';
}

void TomlWriter::array(std::string_view key, const std::vector<std::string>& element_texts) {
    if (element_texts.size() < 2) {
        value(key, element_texts.empty() ? "[]" : "[" + element_texts.front() + "]");
        return;
    }
    text_ += toml_key_text(key);
    text_ += " = [\n";
    // The last element gets a comma as well, which TOML allows in arrays.
    for (const auto& element : element_texts) {
        text_ += "    ";
        text_ += element;
        text_ += ",\n";
    }
    text_ += "]\n";
}

// The name is not quoted here; a caller must quote those of its parts that need it.
void TomlWriter::header(std::string_view opening, std::string_view name, std::string_view closing) {
    if (!text_.empty()) text_ += '\n';
    text_ += opening;
    text_ += name;
    text_ += closing;
    text_ += '\n';
}

void TomlWriter::table_header(std::string_view name) { header("[", name, "]"); }

void TomlWriter::array_table_header(std::string_view name) { header("[[", name, "]]"); }

// Writes no header for the table itself, only for its sub-tables, so the caller writes that one
// first.
void TomlWriter::table_body(std::string_view name, const TomlTable& table) {
    // Plain values must come first: after a sub-table's header every line belongs to it.
    for (const auto& [key, v] : table) {
        // Only direct tables wait for the second pass; tables inside an array are written inline
        // with it.
        if (std::holds_alternative<TomlTable>(v.value)) continue;
        if (const auto* elements = std::get_if<TomlArray>(&v.value)) {
            std::vector<std::string> texts;
            for (const auto& element : *elements) texts.push_back(toml_inline_value_text(element));
            array(key, texts);
        } else {
            value(key, toml_inline_value_text(v));
        }
    }
    for (const auto& [key, v] : table) {
        const auto* sub = std::get_if<TomlTable>(&v.value);
        if (!sub) continue;
        // Headers name the full path from the root, so the name grows with each level: key "a b"
        // under x gives x."a b", and only the new part is quoted.
        const std::string sub_name = std::string(name) + "." + toml_key_text(key);
        table_header(sub_name);
        table_body(sub_name, *sub);
    }
}

}  // namespace pelmarin
