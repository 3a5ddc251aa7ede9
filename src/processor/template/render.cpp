#include "processor/template/render.hpp"

#include <optional>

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
    for (size_t at = text.find("{{", pos); at != std::string_view::npos; at = text.find("{{", at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kIfOpen)) return std::pair{BlockTag::If, at};
        if (rest.starts_with(kElse)) return std::pair{BlockTag::Else, at};
        if (rest.starts_with(kIfClose)) return std::pair{BlockTag::Close, at};
    }
    return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    if (pos == 0) return;
    out.append(text, pos);
    text = std::move(out);
}

}  // namespace

std::string render_conditionals(std::string_view text, const TemplateContext& context) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find(kIfOpen, pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, open - pos));
        const size_t cond_end = text.find("}}", open);
        if (cond_end == std::string_view::npos || cond_end + 2 >= text.size()) {
            out.append(text.substr(open));
            return out;
        }
        const std::string_view condition =
            trim_white_space(text.substr(open + kIfOpen.size(), cond_end - open - kIfOpen.size()));
        const size_t body = cond_end + 2;

        int depth = 1;
        std::optional<size_t> else_at;
        size_t close = std::string_view::npos;
        for (size_t scan = body;;) {
            const auto tag = next_block_tag(text, scan);
            if (!tag) break;
            if (tag->first == BlockTag::If) {
                ++depth;
                scan = tag->second + kIfOpen.size();
            } else if (tag->first == BlockTag::Else) {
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
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            return out;
        }

        const std::string_view then_branch = text.substr(body, (else_at ? *else_at : close) - body);
        const std::string_view else_branch =
            else_at ? text.substr(*else_at + kElse.size(), close - *else_at - kElse.size()) : std::string_view();
        out += render_conditionals(evaluate_condition(condition, context) ? then_branch : else_branch, context);
        pos = close + kIfClose.size();
    }
}

std::string render_template_text(std::string_view text, const TemplateContext& context) {
    std::string out = render_conditionals(text, context);
    for (std::string_view name : kTemplateVariables) {
        const std::string placeholder = "{{" + std::string(name) + "}}";
        if (out.find(placeholder) == std::string::npos) continue;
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
        for (const auto& [key, item] : *table) out.emplace(key, render_frontmatter_value(item, context));
        return TomlValue(std::move(out));
    }
    return value;
}

}  // namespace pelmarin
