#pragma once

#include <cstdint>
#include <string>

#include "cli/failure_kind.hpp"
#include "cli/program_kind.hpp"
#include "common/error_chain.hpp"

namespace pelmarin::cli {

using ExitCode = std::uint8_t;

// True when a database query that had to return a row returned none, anywhere in the chain.
bool chain_has_no_rows(const ErrorChain& error);

// True when any cause in the chain is a database failure (the no-rows case included).
bool chain_has_database_error(const ErrorChain& error);

// The exit code a failed command ends with. Scripts rely on these codes, so the tests run in
// a fixed order and only the outermost message is searched for phrases.
ExitCode exit_code_for_error(const ErrorChain& error, FailureKind kind, ProgramKind program);

// "ERROR [<code>]: <whole chain>\n".
std::string error_line(ExitCode code, const ErrorChain& error);

// Writes the error line on standard error in one piece, after anything already printed on
// standard output.
void print_error_line(ExitCode code, const ErrorChain& error);

}  // namespace pelmarin::cli
