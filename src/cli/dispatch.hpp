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
    // WIRE-IN (context): the AppContext loaded for Preparation::Context rows belongs here, moved
    // into the handler call and released when it returns.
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

enum class LoggingChoice { Console, File };

// File logging for the long-running background commands, console logging for the rest.
LoggingChoice logging_choice(ProgramKind program, const Commands& command);

// Loads what the command's row asks for, runs its handler and turns a failure into the
// error line. Returns the exit code.
ExitCode dispatch(ProgramKind program, const Cli& cli);

// The whole run of either program on the arguments after the program name: parse, logging,
// dispatch, error line, end of logging.
ExitCode run_program(ProgramKind program, const std::vector<std::string>& args);

}  // namespace pelmarin::cli
