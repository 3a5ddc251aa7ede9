#pragma once

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dispatch.hpp"
#include "db/app_context.hpp"

namespace pelmarin::cli {

// The three kinds of finding line; the frame comes from the catalog in the language, the
// check name, detail and hint are English.
void print_check_ok(std::ostream& out, std::string_view check, std::string_view detail, std::string_view language);
void print_check_fail(std::ostream& out, std::string_view check, std::string_view detail, std::string_view hint,
                      std::string_view language);
void print_check_warn(std::ostream& out, std::string_view check, std::string_view detail, std::string_view hint,
                      std::string_view language);

// Checks the installation line by line; `fix` creates missing target folders, `migrate`
// applies pending migrations first. Exit code 1 when a check failed, else 0.
Result<ExitCode> run_doctor(const AppContext& ctx, bool fix, bool migrate, std::ostream& out = std::cout);

// The installation's problems as texts for the settings screen: nothing is printed,
// created or migrated, and it never fails.
std::vector<std::string> doctor_issues(const AppContext& ctx);

// The dispatch entry of the doctor row.
Result<ExitCode> handle_doctor(CommandRun& run);

}  // namespace pelmarin::cli
