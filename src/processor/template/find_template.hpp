#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/model.hpp"
#include "processor/template/resolved_template.hpp"

namespace pelmarin {

// Templates by their trimmed names; the entries point into the configured list.
using TemplateRegistry = std::map<std::string, const TemplateConfig*, std::less<>>;

// Registers every template under its trimmed name (an empty or repeated name fails every
// lookup), finds name as given, untrimmed, and resolves its inheritance.
Result<ResolvedTemplate> find_template(const std::vector<TemplateConfig>& templates, std::string_view name);

// The template with its one level of inheritance applied: tags merged, subfolder trimmed
// (a blank child subfolder clears the base's), frontmatter entries of the child replacing the
// base's whole.
Result<ResolvedTemplate> resolve_template_inheritance(const TemplateRegistry& registry, const TemplateConfig& tmpl);

}  // namespace pelmarin
