#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "common/result.hpp"
#include "config/model.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// `targets`: list and show read the configuration as loaded; add, rename, remove and
// set-default change a copy of "config.toml" read again just before the change, save it, and
// only then print. The context's own configuration is never changed.
Status run_targets(const AppContext& context, const TargetsCommand& command, std::ostream& out = std::cout,
                   std::ostream& err = std::cerr);

// The lines of `targets list` (without line breaks). Unpadded, so scripts can split them on
// the two-blank separators; "*" marks the first entry only while it is active.
std::vector<std::string> target_list_lines(const std::vector<Target>& targets, bool include_archived,
                                           std::string_view language);

}  // namespace pelmarin::cli
