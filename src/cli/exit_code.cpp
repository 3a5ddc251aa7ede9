/*
 * Turns a failed command's error chain into a process exit code and one line of text for standard
 * error. The code is picked by a cascade in which the first match wins: kinds with a fixed code,
 * then database causes found anywhere in the chain, then phrases in the outermost message. Moving
 * a test up or down therefore changes the code of any failure that matches two of them.
 */
#include "cli/exit_code.hpp"

#include <array>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "common/terminal_text.hpp"

namespace pelmarin::cli {
namespace {

bool contains(std::string_view text, std::string_view phrase) {
    return text.find(phrase) != std::string_view::npos;
}

// Touches only the bytes A to Z, whatever the locale, so UTF-8 sequences in paths and names pass
// through unchanged.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Messages of known input problems; matched with exact letter case.
constexpr std::array<std::string_view, 9> kInputProblemPhrases = {
    "no input paths provided",
    "no importable files found",
    "files in a vault are not imported",
    "failed to scan path",
    "unsupported status filter",
    "--json and --table cannot be used together",
    "target already configured",
    "target name",
    "not a directory",
};

}  // namespace

bool chain_has_no_rows(const ErrorChain& error) {
    return error.find_cause(ErrorKind::DatabaseNoRows) != nullptr;
}

bool chain_has_database_error(const ErrorChain& error) {
    return error.find_cause(ErrorKind::Database) != nullptr;
}

ExitCode exit_code_for_error(const ErrorChain& error, FailureKind kind, ProgramKind program) {
    if (kind == FailureKind::Service || kind == FailureKind::Explorer || kind == FailureKind::Doctor ||
        (kind == FailureKind::Watch && program == ProgramKind::Windowless)) {
        return 1;
    }

    // Comes before the general database test so that a chain matching both gets the command's own
    // code: a missing row gives 2 for JobsShow, 4 for TargetsShow and 8 for Import.
    if (chain_has_no_rows(error)) {
        switch (kind) {
            case FailureKind::JobsList: return 8;
            case FailureKind::JobsShow:
            case FailureKind::JobsRetry:
            case FailureKind::JobsUndo: return 2;
            case FailureKind::TargetsShow:
            case FailureKind::TargetsRename:
            case FailureKind::TargetsRemove:
            case FailureKind::TargetsSetDefault: return 4;
            default: return 8;
        }
    }
    if (chain_has_database_error(error)) return 8;

    const std::string message = error.outermost_message();
    const std::string lower = ascii_lower(message);

    if (contains(message, "target not configured")) return 4;
    if (contains(lower, "cannot remove") || contains(lower, "cannot undo batch") || contains(lower, "archived")) {
        return 5;
    }
    // Reached only when no earlier test matched, so a Settings failure caused by the database
    // still gives 8.
    if (kind == FailureKind::Settings) return 2;
    for (std::string_view phrase : kInputProblemPhrases) {
        if (contains(message, phrase)) return 2;
    }
    // A clipboard problem counts as bad input in the console program only.
    if (program == ProgramKind::Console && contains(message, "clipboard")) return 2;
    return 1;
}

// Every part of the chain is escaped on its own: paths and names may hold anything, while the
// TOML reader's message is several lines by design (it quotes the line of the file it refers to).
std::string error_line(ExitCode code, const ErrorChain& error) {
    // std::to_string prints the 8-bit code as a number, where streaming it would print a
    // character. Contexts a and b, root c and cause d with code 2 give "ERROR [2]: a: b: c: d".
    std::string line = "ERROR [" + std::to_string(code) + "]: ";
    for (const std::string& context : error.contexts()) line += terminal_text(context) + ": ";
    const ErrorRoot& root = error.root();
    line += terminal_text(root.text, root.kind == ErrorKind::TomlParse ? LineBreaks::Keep : LineBreaks::Escape);
    for (const std::string& cause : root.causes) line += ": " + terminal_text(cause);
    return line + "\n";
}

void print_error_line(ExitCode code, const ErrorChain& error) {
    const std::string line = error_line(code, error);
    // Both output buffers are emptied first, the C++ stream before the C one it may write into.
    std::cout.flush();
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace pelmarin::cli
