/*
 * Carries one run of the program from its arguments to its exit code. run_program parses the
 * command line, starts logging and calls dispatch, which looks up the command's row, prepares what
 * the row asks for and calls its handler. Failures of preparation and handler both leave through
 * fail, so they share one hook, one exit code mapping and one error line. Logging has to start
 * before dispatch, and its guard is released only afterwards.
 */
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/command_tree.hpp"
#include "cli/dispatch.hpp"
#include "config/app_data_dir.hpp"
#include "config/config_language.hpp"
#include "db/app_context.hpp"
#include "logging/logging.hpp"

namespace pelmarin::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Loads what the row needs before its handler runs. A failure here counts as the handler's.
Status prepare(const DispatchRow& row, CommandRun& run) {
    // run.context is filled only for Context rows. A handler whose row asks for anything else must
    // not dereference it.
    switch (row.before) {
        case Preparation::None:
            break;
        case Preparation::Context: {
            PEL_TRY(AppContext context, load_app_context(run.app_data_dir));
            run.context.emplace(std::move(context));
            break;
        }
        case Preparation::ConfigLanguage:
            run.language = language_of_app_data_dir(run.app_data_dir ? *run.app_data_dir : default_app_data_dir());
            break;
    }
    return {};
}

ExitCode fail(const DispatchRow& row, CommandRun& run, const ErrorChain& error) {
    // The hook runs before the error line is printed. A row without a kind turns its failures into
    // exit code 1.
    if (row.on_failure != nullptr) row.on_failure(run, error);
    const ExitCode code = row.kind ? exit_code_for_error(error, *row.kind, run.program) : ExitCode{1};
    print_error_line(code, error);
    return code;
}

}  // namespace

bool prints_json(const Commands& command) {
    // For an import the json flag counts only together with a dry run.
    if (const auto* import = std::get_if<ImportCommand>(&command)) return import->dry_run && import->json;
    if (const auto* jobs = std::get_if<JobsCommand>(&command)) {
        if (const auto* list = std::get_if<JobsList>(jobs)) return list->json;
        if (const auto* show = std::get_if<JobsShow>(jobs)) return show->json;
        return false;
    }
    if (const auto* vault = std::get_if<VaultCommand>(&command)) {
        // Compiles only while each vault subcommand has a json member, so a new one cannot be
        // forgotten here.
        return std::visit([](const auto& sub) { return sub.json; }, *vault);
    }
    return false;
}

LoggingChoice logging_choice(ProgramKind program, const Commands& command) {
    // The service's Run logs to a file in both programs; the tray below does so only in the
    // windowless one.
    if (const auto* service = std::get_if<ServiceCommand>(&command); service && *service == ServiceCommand::Run) {
        return LoggingChoice::File;
    }
    if (program == ProgramKind::Windowless && std::holds_alternative<TrayCommand>(command)) {
        return LoggingChoice::File;
    }
    // When standard output carries JSON, log lines go to standard error, so they cannot end up
    // inside the document.
    return prints_json(command) ? LoggingChoice::ConsoleErrors : LoggingChoice::Console;
}

Result<std::optional<LogWriterGuard>> start_logging(ProgramKind program, const Cli& cli, LoggingSettings settings) {
    switch (logging_choice(program, cli.command)) {
        case LoggingChoice::File: {
            // The folder named on the command line, never the one recorded in config.toml.
            const std::filesystem::path log_base = cli.app_data_dir ? *cli.app_data_dir : default_app_data_dir();
            PEL_TRY(LogWriterGuard guard, init_file_logging(log_base / "logs", std::move(settings)));
            return std::optional<LogWriterGuard>(std::move(guard));
        }
        case LoggingChoice::ConsoleErrors:
            init_console_logging(std::move(settings), ConsoleStream::StandardError);
            break;
        case LoggingChoice::Console:
            init_console_logging(std::move(settings));
            break;
    }
    // Success without a guard: only file logging has something to release.
    return std::optional<LogWriterGuard>();
}

ExitCode dispatch(ProgramKind program, const Cli& cli) {
    const std::string name = command_name(cli.command);
    // Starts with "en" and no context; prepare replaces them where the row asks for it.
    CommandRun run{program, cli.command, cli.app_data_dir, "en", std::nullopt};

    const DispatchRow* row = find_dispatch_row(program, name);
    // A missing row and a row without a handler end alike, before any preparation and without the
    // failure hook.
    if (row == nullptr || row->handler == nullptr) {
        print_error_line(1, ErrorChain::message("not available yet: " + name));
        return 1;
    }

    if (Status prepared = prepare(*row, run); !prepared) return fail(*row, run, prepared.error());

    Result<ExitCode> outcome = row->handler(run);
    // Dropped before the outcome is examined, so a failure hook finds run.context empty, as it
    // does after a failed preparation.
    run.context.reset();
    // Flushed before fail prints, so the handler's own output comes ahead of the error line.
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
    Result<std::optional<LogWriterGuard>> log_guard = start_logging(program, cli, LoggingSettings::from_environment());
    if (!log_guard) {
        print_error_line(1, log_guard.error());
        return 1;
    }

    const ExitCode code = dispatch(program, cli);
    // The outer result is known to hold a value here; the inner optional is empty for console
    // logging.
    if (*log_guard) (*log_guard)->release();
    return code;
}

}  // namespace pelmarin::cli
