#pragma once

#include <string>
#include <vector>

#include "processor/template/resolved_template.hpp"
#include "processor/template/template_context.hpp"

namespace pelmarin {

// The template rendered for one file. The extra tags (those given with the import) are merged
// into the tag list and, when there are any, into the frontmatter's "tags" array, which they
// create when it is missing or not an array. Never fails.
ResolvedTemplate apply_template(const ResolvedTemplate& tmpl, const TemplateContext& context,
                                const std::vector<std::string>& extra_tags);

}  // namespace pelmarin
