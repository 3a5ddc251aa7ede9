/*
 * Renders a template for one file into a new ResolvedTemplate, leaving the given one untouched for
 * the next file. Tags, frontmatter values and the subfolder are each rendered with the same
 * context. Extra tags are merged in only after rendering, so duplicates are judged by the final
 * text.
 */
#include "processor/template/apply_template.hpp"

#include <set>

#include "common/unicode_text.hpp"
#include "config/toml_writer.hpp"
#include "processor/template/render.hpp"
#include "processor/template/tags.hpp"

namespace pelmarin {
namespace {

// The template's "tags" array followed by the extra tags, keeping the first of values whose
// TOML text is equal ignoring ASCII case: "a" matches "A", but the string "1" never matches the
// integer 1.
TomlArray merge_tag_values(const TomlArray& existing, const TomlArray& extra) {
    TomlArray out;
    std::set<std::string> seen;
    for (const TomlArray* list : {&existing, &extra}) {
        for (const auto& value : *list) {
            // The insert succeeds only for a text not seen before, so ["Work"] with extra ["work",
            // "new"] gives ["Work", "new"]. Repeats inside the template's own list are dropped
            // too.
            if (seen.insert(ascii_lowercase(toml_inline_value_text(value))).second) out.push_back(value);
        }
    }
    return out;
}

}  // namespace

ResolvedTemplate apply_template(const ResolvedTemplate& tmpl, const TemplateContext& context,
                                const std::vector<std::string>& extra_tags) {
    ResolvedTemplate out;
    out.name = tmpl.name;

    std::vector<std::string> rendered_tags;
    rendered_tags.reserve(tmpl.tags.size());
    for (const auto& tag : tmpl.tags) rendered_tags.push_back(render_template_text(tag, context));
    out.tags = merge_tags(rendered_tags, extra_tags);

    for (const auto& [key, value] : tmpl.frontmatter) out.frontmatter.emplace(key, render_frontmatter_value(value, context));

    // Without extra tags the rendered "tags" entry stays exactly as it is, repeats included.
    if (!extra_tags.empty()) {
        TomlArray extra = tags_to_toml_values(extra_tags);
        TomlArray merged;
        const auto existing = out.frontmatter.find("tags");
        if (existing != out.frontmatter.end() && std::holds_alternative<TomlArray>(existing->second.value)) {
            merged = merge_tag_values(std::get<TomlArray>(existing->second.value), extra);
        } else {
            merged = std::move(extra);
        }
        // Must overwrite: emplace would keep the old entry and lose the merged list.
        out.frontmatter.insert_or_assign("tags", TomlValue(std::move(merged)));
    }

    if (tmpl.subfolder) out.subfolder = render_template_text(*tmpl.subfolder, context);
    return out;
}

}  // namespace pelmarin
