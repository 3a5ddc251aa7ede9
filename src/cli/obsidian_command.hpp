#pragma once

#include <string_view>

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// Hands the note to Obsidian as typed, without waiting for it.
Result<ExitCode> run_obsidian(std::string_view vault, std::string_view note);

// The dispatch entry of the obsidian open row.
Result<ExitCode> handle_obsidian(CommandRun& run);

}  // namespace pelmarin::cli
