#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands.hpp"
#include "cli/exit_code.hpp"

namespace pelmarin::cli {

// The end of a run decided by the parser alone: help, version or a usage error. Nothing
// else may happen before this is printed, so it carries its texts instead of printing them.
struct ParseExit {
    ExitCode code = 0;   // 0 for help and version, 2 for usage errors
    std::string out;     // standard output
    std::string err;     // standard error
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// Parses the arguments that follow the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// A decimal unsigned 64-bit number with an optional leading "+", nothing else: no blanks,
// signs, hexadecimal or octal forms that the usual conversions accept.
std::optional<std::uint64_t> parse_strict_u64(std::string_view text);

// The candidate nearest to a mistyped word, when one is close enough to be a likely typo.
std::optional<std::string> closest_name(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace pelmarin::cli
