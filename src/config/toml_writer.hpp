#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/toml_value.hpp"

namespace pelmarin {

// TOML text of single values, as "config.toml" writes them.

// Between double quotes when the text needs no escape; else between single quotes when a
// literal string can hold it (so Windows paths keep their backslashes as they are); else a
// double-quoted string with escapes.
std::string toml_string_text(std::string_view text);

// A key bare when TOML allows it, else quoted like a string.
std::string toml_key_text(std::string_view key);

// The one-line form of any value: arrays as [a, b], tables as { k = v }.
std::string toml_inline_value_text(const TomlValue& value);

// Builds a document line by line: values as "key = value", arrays of two or more
// elements one element per line, every table header after one empty line.
class TomlWriter {
public:
    void value(std::string_view key, const std::string& value_text);
    void array(std::string_view key, const std::vector<std::string>& element_texts);
    void table_header(std::string_view name);        // [name]
    void array_table_header(std::string_view name);  // [[name]]
    // The table's plain values, then each table among its values as a sub-table [name.key].
    void table_body(std::string_view name, const TomlTable& table);

    const std::string& text() const { return text_; }

private:
    void header(std::string_view opening, std::string_view name, std::string_view closing);

    std::string text_;
};

}  // namespace pelmarin
