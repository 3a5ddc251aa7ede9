/*
 * Picks one template by name out of the configured list and flattens it with its base into a
 * ResolvedTemplate. Since the whole list is registered before the search, a bad name on an
 * unrelated template fails the call too. The same registry then serves the search for the base.
 */
#include "processor/template/find_template.hpp"

#include <fmt/format.h>

#include "processor/template/tags.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin {
namespace {

std::optional<std::string> trimmed_subfolder(const std::optional<std::string>& subfolder) {
    if (!subfolder) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*subfolder);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The tags go in as the extra list over an empty base, because merge_tags normalizes only its
// extras; passed as the base they would stay untrimmed and keep duplicates.
ResolvedTemplate resolve_alone(const TemplateConfig& tmpl) {
    return ResolvedTemplate{tmpl.name, merge_tags({}, tmpl.tags), trimmed_subfolder(tmpl.subfolder), tmpl.frontmatter};
}

}  // namespace

Result<ResolvedTemplate> find_template(const std::vector<TemplateConfig>& templates, std::string_view name) {
    TemplateRegistry registry;
    for (const auto& tmpl : templates) {
        const std::string_view trimmed = trim_white_space(tmpl.name);
        if (trimmed.empty()) return ErrorChain::message("template name cannot be empty");
        // emplace leaves an existing key alone and reports false, so " note " and "note" collide
        // here.
        if (!registry.emplace(std::string(trimmed), &tmpl).second)
            return ErrorChain::message(fmt::format("duplicate template name '{}'", trimmed));
    }
    const auto found = registry.find(name);
    if (found == registry.end()) return ErrorChain::message(fmt::format("template not configured: {}", name));
    return resolve_template_inheritance(registry, *found->second);
}

Result<ResolvedTemplate> resolve_template_inheritance(const TemplateRegistry& registry, const TemplateConfig& tmpl) {
    if (!tmpl.base_template) return resolve_alone(tmpl);
    const std::string& base_name = *tmpl.base_template;
    if (base_name == tmpl.name)
        return ErrorChain::message(fmt::format("template '{}' cannot inherit from itself", tmpl.name));
    const auto found = registry.find(base_name);
    if (found == registry.end())
        return ErrorChain::message(
            fmt::format("template '{}' references missing base_template '{}'", tmpl.name, base_name));
    const TemplateConfig& base = *found->second;
    // A base with a base of its own is refused, so no chain is followed and a cycle such as A to B
    // to A ends here.
    if (base.base_template)
        return ErrorChain::message(
            fmt::format("template '{}' uses nested inheritance through '{}'", tmpl.name, base_name));

    ResolvedTemplate resolved = resolve_alone(base);
    resolved.name = tmpl.name;
    // Tests presence, not content: an absent subfolder inherits the base's, while "  " trims to
    // nothing and clears it.
    if (tmpl.subfolder) resolved.subfolder = trimmed_subfolder(tmpl.subfolder);
    resolved.tags = merge_tags(resolved.tags, tmpl.tags);
    for (const auto& [key, value] : tmpl.frontmatter) resolved.frontmatter.insert_or_assign(key, value);
    return resolved;
}

}  // namespace pelmarin
