#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/command_tree.hpp"
#include "cli/dispatch.hpp"
#include "logging/logging.hpp"

namespace pelmarin::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Loads what the row needs before its handler runs. A failure here counts as the handler's.
Status prepare(const DispatchRow& row, [[maybe_unused]] CommandRun& run) {
    switch (row.before) {
        case Preparation::None:
            break;
        case Preparation::Context:
            // WIRE-IN (context): run.context = load_app_context(run.app_data_dir) from src/db;
            // return its failure unchanged. No row with a handler needs it yet.
            break;
        case Preparation::ConfigLanguage:
            // WIRE-IN (configuration): load_or_create_config on run.app_data_dir, else
            // default_app_data_dir(); on success run.language = config_language(config); any
            // failure is dropped and the language stays "en". No row with a handler needs it yet.
            break;
    }
    return {};
}

ExitCode fail(const DispatchRow& row, CommandRun& run, const ErrorChain& error) {
    if (row.on_failure != nullptr) row.on_failure(run, error);
    const ExitCode code = row.kind ? exit_code_for_error(error, *row.kind, run.program) : ExitCode{1};
    print_error_line(code, error);
    return code;
}

}  // namespace

LoggingChoice logging_choice(ProgramKind program, const Commands& command) {
    if (const auto* service = std::get_if<ServiceCommand>(&command); service && *service == ServiceCommand::Run) {
        return LoggingChoice::File;
    }
    if (program == ProgramKind::Windowless && std::holds_alternative<TrayCommand>(command)) {
        return LoggingChoice::File;
    }
    return LoggingChoice::Console;
}

ExitCode dispatch(ProgramKind program, const Cli& cli) {
    const std::string name = command_name(cli.command);
    CommandRun run{program, cli.command, cli.app_data_dir};

    const DispatchRow* row = find_dispatch_row(program, name);
    if (row == nullptr || row->handler == nullptr) {
        print_error_line(1, ErrorChain::message("not available yet: " + name));
        return 1;
    }

    if (Status prepared = prepare(*row, run); !prepared) return fail(*row, run, prepared.error());

    Result<ExitCode> outcome = row->handler(run);
    // WIRE-IN (context): release the context here, before any error line.
    std::cout.flush();
    if (!outcome) return fail(*row, run, outcome.error());
    return *outcome;
}

ExitCode run_program(ProgramKind program, const std::vector<std::string>& args) {
    ParseOutcome parsed = parse_command_line(args);
    if (const auto* exit = std::get_if<ParseExit>(&parsed)) {
        // Help, version and usage errors end here: no logging, no file touched.
        write_all(stdout, exit->out);
        write_all(stderr, exit->err);
        return exit->code;
    }
    const Cli& cli = std::get<Cli>(parsed);

    // Lives until the end of the run; releasing it flushes the log file.
    std::optional<LogWriterGuard> log_guard;
    std::optional<std::filesystem::path> log_base = cli.app_data_dir;
    // WIRE-IN (app-data default): without --app-data-dir the log folder belongs under
    // default_app_data_dir() (src/config); until that lands such a run logs to the console.
    if (logging_choice(program, cli.command) == LoggingChoice::File && log_base) {
        Result<LogWriterGuard> guard = init_file_logging(*log_base / "logs");
        if (!guard) {
            print_error_line(1, guard.error());
            return 1;
        }
        log_guard.emplace(std::move(guard).value());
    } else {
        init_console_logging();
    }

    const ExitCode code = dispatch(program, cli);
    if (log_guard) log_guard->release();
    return code;
}

}  // namespace pelmarin::cli
