#pragma once

#include <string>
#include <string_view>

#include "config/toml_value.hpp"
#include "processor/template/template_context.hpp"

namespace pelmarin {

// Conditional blocks first, then each placeholder in the fixed variable order. Text inserted
// for one placeholder is searched only by the later ones; unknown placeholders stay.
std::string render_template_text(std::string_view text, const TemplateContext& context);

// Replaces every "{{#if cond}}then{{#else}}else{{/if}}" block by its chosen branch, nested
// blocks included. An unclosed block and everything after it stay as written.
std::string render_conditionals(std::string_view text, const TemplateContext& context);

// Strings rendered, arrays and tables rendered element by element; other kinds unchanged.
TomlValue render_frontmatter_value(const TomlValue& value, const TemplateContext& context);

}  // namespace pelmarin
