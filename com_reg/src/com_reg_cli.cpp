/*
 * Turns a command line into either one typed command or a finished parser answer, then acts on it.
 * Parsing prints nothing: help and refusals come back as text with an exit code, and the run
 * function writes them. A parsed command is dispatched by its type to the registration functions,
 * whose output is collected in two string streams. Those are written once the command has
 * returned, standard output first.
 */
#include "com_reg_cli.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "com_registration.hpp"
#include "platform/paths.hpp"

namespace pelmarin::com_reg {
namespace {

// The option's count decides, not its text, so an absent option stays distinct from a given one
// and install can fall back to its own default path.
std::optional<std::filesystem::path> path_option(const CLI::Option* option, const std::string& value) {
    if (option->count() == 0) return std::nullopt;
    return platform::path_from_utf8(value);
}

// Flushes at once, so that text sent to stdout is out before the stderr text that follows it.
void write_all(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::variant<ComRegCommand, ParserExit> parse_com_reg_command_line(const std::vector<std::string>& args) {
    CLI::App app("Register/unregister Pelmarin Windows 11 Explorer COM DLL", "pelmarin-com-reg");
    // Exactly one subcommand must be given. The last return of this function relies on it: once
    // install and uninstall are ruled out, only status is left.
    app.require_subcommand(1);

    // The parser writes into these strings through references, so they must live until parsing is
    // over and the paths are built.
    std::string dll, exe, icon;
    CLI::App* install = app.add_subcommand("install", "Register the COM DLL for Explorer integration");
    CLI::Option* dll_option = install->add_option("--dll", dll, "Path to pelmarin_com.dll")->type_name("DLL");
    CLI::Option* exe_option =
        install->add_option("--exe", exe, "Path to pelmarin.exe (used for the fallback shell command)")->type_name("EXE");
    CLI::Option* icon_option =
        install->add_option("--icon", icon, "Path to pelmarin.ico for the context menu icon")->type_name("ICON");
    CLI::App* uninstall = app.add_subcommand("uninstall", "Remove COM registration");
    app.add_subcommand("status", "Check registration status");

    // With nothing to do, the help goes where errors go.
    if (args.empty()) return ParserExit{2, {}, app.help()};

    // CLI11's vector overload consumes arguments from the back, so they go in reversed: install
    // --dll a.dll becomes a.dll, --dll, install.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out, err;
        // The parser asks for the missing subcommand before it looks at what was given
        // instead; a word it could not place (such as --version) is the better message.
        const std::vector<std::string> leftover = app.remaining();
        // CLI11's exit() writes help to out and error messages to err, and returns 0 just for the
        // help-like cases. Its own nonzero codes are folded into 2 below.
        const int code = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && !leftover.empty()
                             ? app.exit(CLI::ExtrasError(leftover), out, err)
                             : app.exit(error, out, err);
        // The parser's help is a success; every refused command line is a usage error.
        return ParserExit{code == 0 ? 0 : 2, out.str(), err.str()};
    }

    if (*install) return ComRegCommand{InstallCommand{path_option(dll_option, dll), path_option(exe_option, exe),
                                                      path_option(icon_option, icon)}};
    if (*uninstall) return ComRegCommand{UninstallCommand{}};
    return ComRegCommand{StatusCommand{}};
}

int run_com_registration(const std::vector<std::string>& args) {
    auto parsed = parse_com_reg_command_line(args);
    if (const auto* exit = std::get_if<ParserExit>(&parsed)) {
        write_all(stdout, exit->out);
        write_all(stderr, exit->err);
        return exit->code;
    }
    std::ostringstream out, err;
    const int code = std::visit(
        [&](const auto& command) -> int {
            using T = std::decay_t<decltype(command)>;
            // The handlers take different arguments, so the branch is chosen at compile time. A
            // new type added to ComRegCommand would land in the last branch and print the status
            // unless it gets a branch here.
            if constexpr (std::is_same_v<T, InstallCommand>) return install_com_registration(command, out, err);
            else if constexpr (std::is_same_v<T, UninstallCommand>) return uninstall_com_registration(out, err);
            else return print_com_registration_status(out);
        },
        std::get<ComRegCommand>(parsed));
    write_all(stdout, out.str());
    write_all(stderr, err.str());
    return code;
}

}  // namespace pelmarin::com_reg
