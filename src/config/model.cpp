/*
 * Turns texts and string lists into the quoted form used in diagnostics, and lets callers read a
 * StringList without asking which of its two forms it holds.
 */
#include "config/model.hpp"

#include <fmt/format.h>

#include "config/debug_quote.hpp"

namespace pelmarin {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(ch)));
                else
                    out += ch;
        }
    }
    out += '"';
    return out;
}

std::vector<std::string> StringList::entries() const {
    // Both branches copy, so the result outlives the list.
    if (const auto* one = std::get_if<One>(&value)) return {one->text};
    return std::get<Many>(value).texts;
}

std::string StringList::debug_text() const {
    if (const auto* one = std::get_if<One>(&value)) return "One(" + debug_quoted(one->text) + ")";
    std::string out = "Many([";
    const auto& texts = std::get<Many>(value).texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(texts[i]);
    }
    return out + "])";
}

std::string debug_text(const std::optional<StringList>& list) {
    return list ? "Some(" + list->debug_text() + ")" : "None";
}

}  // namespace pelmarin
