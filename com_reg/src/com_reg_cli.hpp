#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmarin::com_reg {

struct InstallCommand {
    std::optional<std::filesystem::path> dll;
    std::optional<std::filesystem::path> exe;
    std::optional<std::filesystem::path> icon;
};
struct UninstallCommand {};
struct StatusCommand {};
using ComRegCommand = std::variant<InstallCommand, UninstallCommand, StatusCommand>;

// Help, or a command line the parser refused: what to print and the exit code.
struct ParserExit {
    int code = 0;
    std::string out;
    std::string err;
};

std::variant<ComRegCommand, ParserExit> parse_com_reg_command_line(const std::vector<std::string>& args);

// Parses the arguments after the program name, runs the command and returns the exit code.
int run_com_registration(const std::vector<std::string>& args);

}  // namespace pelmarin::com_reg
