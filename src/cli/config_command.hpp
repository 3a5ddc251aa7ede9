#pragma once

#include <iostream>

#include "cli/commands.hpp"
#include "common/result.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// `config show`, `config validate` and `config set-target`.
Status run_config(const AppContext& context, const ConfigCommand& command, std::ostream& out = std::cout);

// `config-show` and `config show`: the configuration as loaded at start-up, in the TOML form
// that saving writes, followed by a line break.
Status print_config_toml(const AppContext& context, std::ostream& out = std::cout);

}  // namespace pelmarin::cli
