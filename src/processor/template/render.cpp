/*
 * Renders template text for one file by resolving conditional blocks and then substituting
 * placeholders, and applies this to the strings inside frontmatter values. Because blocks are
 * resolved first, text inserted for a placeholder is never read as a block tag, and placeholders
 * in a dropped branch are never looked up. Conditions are evaluated against the context, not
 * against rendered text.
 */
#include "processor/template/render.hpp"

#include <optional>
#include <vector>

#include "processor/template/condition.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kIfOpen = "{{#if ";
constexpr std::string_view kElse = "{{#else}}";
constexpr std::string_view kIfClose = "{{/if}}";

enum class BlockTag { If, Else, Close };

// The nearest block tag at or after pos, with its position.
std::optional<std::pair<BlockTag, size_t>> next_block_tag(std::string_view text, size_t pos) {
    // Advances by one character, not two, so that in "{{{#if x}}" the tag starting at the second
    // brace is still found.
    for (size_t at = text.find("{{", pos); at != std::string_view::npos; at = text.find("{{", at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kIfOpen)) return std::pair{BlockTag::If, at};
        if (rest.starts_with(kElse)) return std::pair{BlockTag::Else, at};
        if (rest.starts_with(kIfClose)) return std::pair{BlockTag::Close, at};
    }
    return std::nullopt;
}

// Inserted text goes to a separate string and is not searched again, so a replacement that
// contains the placeholder cannot loop. The search text must not be empty, or the position would
// not advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    // Each match moves pos past the placeholder, so zero means there was none and the text can
    // stay as it is.
    if (pos == 0) return;
    out.append(text, pos);
    text = std::move(out);
}

}  // namespace

std::string render_conditionals(std::string_view text, const TemplateContext& context) {
    // The chosen branch is rendered before the text after its block. Keeping the texts still to
    // do on a stack instead of recursing lets blocks nest as deep as the text allows.
    std::string out;
    // For "A{{#if c}}B{{/if}}C" with c true, "A" is written, "C" is pushed and "B" becomes the
    // segment; once "B" is written, "C" is popped. All segments are views into the caller's text,
    // so nothing is copied until it is output.
    std::vector<std::string_view> after_blocks;
    std::string_view segment = text;
    for (;;) {
        const size_t open = segment.find(kIfOpen);
        bool verbatim = open == std::string_view::npos;
        size_t cond_end = 0;
        if (!verbatim) {
            out.append(segment.substr(0, open));
            cond_end = segment.find("}}", open);
            // With nothing after the condition's "}}" there can be no closing tag, so the search
            // for one is skipped.
            verbatim = cond_end == std::string_view::npos || cond_end + 2 >= segment.size();
        }
        size_t close = std::string_view::npos;
        std::optional<size_t> else_at;
        if (!verbatim) {
            // Counts the open blocks, starting with this one, so that the tags of nested blocks
            // are passed over and the close that brings it to zero is the matching one.
            int depth = 1;
            for (size_t scan = cond_end + 2;;) {
                const auto tag = next_block_tag(segment, scan);
                if (!tag) break;
                if (tag->first == BlockTag::If) {
                    ++depth;
                    scan = tag->second + kIfOpen.size();
                } else if (tag->first == BlockTag::Else) {
                    // Only the first else at this block's own level splits it; a further one
                    // remains in the else branch as plain text.
                    if (depth == 1 && !else_at) else_at = tag->second;
                    scan = tag->second + kElse.size();
                } else {
                    if (--depth == 0) {
                        close = tag->second;
                        break;
                    }
                    scan = tag->second + kIfClose.size();
                }
            }
            verbatim = close == std::string_view::npos;
        }
        if (verbatim) {
            // No block, or an unclosed one: the rest stays as written.
            out.append(open == std::string_view::npos ? segment : segment.substr(open));
            if (after_blocks.empty()) return out;
            segment = after_blocks.back();
            after_blocks.pop_back();
            continue;
        }

        const std::string_view condition =
            trim_white_space(segment.substr(open + kIfOpen.size(), cond_end - open - kIfOpen.size()));
        const size_t body = cond_end + 2;
        const std::string_view then_branch = segment.substr(body, (else_at ? *else_at : close) - body);
        const std::string_view else_branch =
            else_at ? segment.substr(*else_at + kElse.size(), close - *else_at - kElse.size()) : std::string_view();
        after_blocks.push_back(segment.substr(close + kIfClose.size()));
        // The branch goes through the loop again, which resolves its nested blocks; conditions
        // inside the other branch are never evaluated.
        segment = evaluate_condition(condition, context) ? then_branch : else_branch;
    }
}

std::string render_template_text(std::string_view text, const TemplateContext& context) {
    std::string out = render_conditionals(text, context);
    for (std::string_view name : kTemplateVariables) {
        // The closing braces are part of the search text, so "{{imported_at}}" does not match the
        // start of "{{imported_at_date}}".
        const std::string placeholder = "{{" + std::string(name) + "}}";
        if (out.find(placeholder) == std::string::npos) continue;
        // The dereference relies on template_variable_text answering every name in
        // kTemplateVariables; a name added to that list needs a case there too.
        replace_all(out, placeholder, *template_variable_text(context, name));
    }
    return out;
}

TomlValue render_frontmatter_value(const TomlValue& value, const TemplateContext& context) {
    if (const auto* s = std::get_if<std::string>(&value.value)) return TomlValue(render_template_text(*s, context));
    if (const auto* items = std::get_if<TomlArray>(&value.value)) {
        TomlArray out;
        out.reserve(items->size());
        for (const auto& item : *items) out.push_back(render_frontmatter_value(item, context));
        return TomlValue(std::move(out));
    }
    if (const auto* table = std::get_if<TomlTable>(&value.value)) {
        TomlTable out;
        // Only the values are rendered; a placeholder in a key stays as written.
        for (const auto& [key, item] : *table) out.emplace(key, render_frontmatter_value(item, context));
        return TomlValue(std::move(out));
    }
    return value;
}

}  // namespace pelmarin
