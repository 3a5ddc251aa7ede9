#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelmarin {

// The English text of a catalog key, or "<missing i18n key>".
std::string_view translate_en(std::string_view key);

// The text of a key in the language: exactly "zh-CN" selects Simplified Chinese, anything
// else English; a key missing in Chinese falls back to English.
std::string translate(std::string_view key, std::string_view language);

// Replaces each "{}" in turn by the next value, in one left-to-right pass, so text inserted
// from a value is never searched again.
std::string fill_positional(std::string_view text, std::initializer_list<std::string_view> values);

// Replaces every occurrence of a named placeholder such as "{count}", in one pass.
std::string fill_named(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace pelmarin
