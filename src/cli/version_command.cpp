/*
 * Joins the version into the text at compile time, so PELMARIN_VERSION must be a string literal.
 */
#include "cli/version_command.hpp"

#include <iostream>

namespace pelmarin::cli {

Result<ExitCode> run_version(CommandRun&) {
    std::cout << "pelmarin " PELMARIN_VERSION "\n";
    std::cout.flush();
    return ExitCode{0};
}

}  // namespace pelmarin::cli
