#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/exit_code.hpp"
#include "cli/failure_kind.hpp"
#include "cli/program_kind.hpp"
#include "common/result.hpp"
#include "db/app_context.hpp"
#include "logging/logging.hpp"

namespace pelmarin::cli {

// What runs before a handler.
enum class Preparation {
    None,            // nothing is loaded
    Context,         // the application context (configuration and database)
    ConfigLanguage,  // only the configuration, for the message language ("en" when it fails)
};

// What a handler receives. Each handler reads its own arguments from `command`.
struct CommandRun {
    ProgramKind program;
    const Commands& command;
    std::optional<std::filesystem::path> app_data_dir;  // copy of --app-data-dir
    std::string language = "en";                        // rows that prepare ConfigLanguage
    // Loaded for Preparation::Context rows; the handler moves it out, and whatever is left is
    // released as soon as the handler returns, before any error line.
    std::optional<AppContext> context;
};

// A handler's success carries the exit code of the finished run; codes other than 0 are
// reported without an error line.
using Handler = Result<ExitCode> (*)(CommandRun& run);

// Runs before the error line of a failed row (the windowless Explorer import shows a toast).
using FailureHook = void (*)(CommandRun& run, const ErrorChain& error);

struct DispatchRow {
    std::string_view command;             // as command_name() gives it
    std::optional<ProgramKind> program;   // nothing: the row serves both programs
    Preparation before = Preparation::None;
    Handler handler = nullptr;            // nothing: the command is not available yet
    std::optional<FailureKind> kind;      // nothing: every failure ends with 1
    FailureHook on_failure = nullptr;
};

// Every command of both programs, one row each (two where the programs differ).
const std::vector<DispatchRow>& dispatch_table();

// The row serving the command in the program, or nullptr.
const DispatchRow* find_dispatch_row(ProgramKind program, std::string_view command);

// Console: log lines on standard output; ConsoleErrors: on standard error.
enum class LoggingChoice { Console, ConsoleErrors, File };

// Whether the command prints a JSON document as its output.
bool prints_json(const Commands& command);

// File logging for the long-running background commands; console logging for the rest, on
// standard error when the command prints JSON, so that its output stays one JSON document.
LoggingChoice logging_choice(ProgramKind program, const Commands& command);

// Installs the run's log subscriber as logging_choice says, reading `settings` (the environment's
// in a real run). A log file is written until the returned guard is released; console logging
// gives no guard.
Result<std::optional<LogWriterGuard>> start_logging(ProgramKind program, const Cli& cli, LoggingSettings settings);

// Loads what the command's row asks for, runs its handler and turns a failure into the
// error line. Returns the exit code.
ExitCode dispatch(ProgramKind program, const Cli& cli);

// The whole run of either program on the arguments after the program name: parse, logging,
// dispatch, error line, end of logging.
ExitCode run_program(ProgramKind program, const std::vector<std::string>& args);

}  // namespace pelmarin::cli
