/*
 * Holds one command line as plain data: the outer variant selects the command, and for groups with
 * subcommands an inner variant or an enum selects the subcommand. The types check nothing
 * themselves; member initialisers supply the value that stands when an option is not set. Code
 * that acts on a command visits or tests the variants, so adding an alternative also means
 * extending those places, command_name among them.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmarin::cli {

// The parsed command line. Every type mirrors one command or subcommand of the tree; the
// alternatives of each variant are in the order the help listing shows them.

struct AgentCommand {};

struct ImportCommand {
    // Being optional keeps "not given" apart from an empty text; the same holds for the other
    // optional fields in these types.
    std::optional<std::string> target;
    std::optional<std::string> template_name;  // --template / -t
    std::optional<std::string> tags;
    bool process = false;
    bool dry_run = false;
    bool json = false;
    bool open = false;
    bool clipboard = false;
    std::vector<std::filesystem::path> paths;
};

struct JobsList {
    std::optional<std::string> status;
    // Stays 20 unless a value is assigned; the type is unsigned, so a negative limit cannot be
    // represented.
    std::uint64_t limit = 20;
    bool json = false;
    bool table = false;
};
struct JobsShow {
    std::string batch_id;
    bool json = false;
    bool table = false;
};
struct JobsRetry {
    std::string batch_id;
};
struct JobsUndo {
    std::string batch_id;
    bool force = false;
};
using JobsCommand = std::variant<JobsList, JobsShow, JobsRetry, JobsUndo>;

struct TargetsList {
    bool include_archived = false;
};
struct TargetsShow {
    std::string target;
};
struct TargetsAdd {
    std::string name;
    std::filesystem::path path;
};
struct TargetsRename {
    std::string target;
    std::string new_name;
};
struct TargetsRemove {
    std::string target;
    bool force = false;
};
struct TargetsSetDefault {
    std::string target;
};
using TargetsCommand =
    std::variant<TargetsList, TargetsShow, TargetsAdd, TargetsRename, TargetsRemove, TargetsSetDefault>;

struct VaultStats {
    std::optional<std::string> target;
    bool json = false;
};
struct VaultAudit {
    std::optional<std::string> target;
    bool fix = false;
    bool json = false;
};
using VaultCommand = std::variant<VaultStats, VaultAudit>;

// Carries no data: which alternative the variant holds is the whole message, as with the other
// empty structs.
struct ConfigShow {};
struct ConfigValidate {};
struct ConfigSetTarget {
    std::filesystem::path path;
    // Used as the target's name when none is given; set_target passes it on to
    // replace_default_target unchanged.
    std::string name = "default";
};
using ConfigCommand = std::variant<ConfigShow, ConfigValidate, ConfigSetTarget>;

struct ExplorerInstall {
    std::optional<std::filesystem::path> exe_path;
    std::optional<std::filesystem::path> icon_path;
    bool queue_only = false;  // accepted, no effect
};
struct ExplorerUninstall {};
struct ExplorerComFeasibility {};
struct ExplorerRunImport {
    bool queue_only = false;
    std::optional<std::string> template_name;
    std::optional<std::string> tags;
    std::vector<std::filesystem::path> paths;
};
using ExplorerCommand =
    std::variant<ExplorerInstall, ExplorerUninstall, ExplorerComFeasibility, ExplorerRunImport>;

// An enum is enough because no service subcommand carries arguments. Code that needs data for one
// of them would have to turn this into a variant like the other groups.
enum class ServiceCommand { Install, Start, Stop, Uninstall, Status, Run };

struct DoctorCommand {
    bool fix = false;
    bool migrate = false;
};

// Kept as a type separate from ConfigShow so that command_name can still report which of the two
// spellings was used.
struct ConfigShowCommand {};

struct WatchCommand {
    std::vector<std::filesystem::path> path;  // each --path in command-line order
};

struct TuiCommand {};

struct TrayCommand {
    bool minimized = false;  // read, but has no effect anywhere
};

// The only alternative of its group. command_name relies on that and returns "obsidian open"
// without looking inside, so a second alternative would need a visit there.
struct ObsidianOpen {
    std::string vault;
    std::string note;
};
using ObsidianCommand = std::variant<ObsidianOpen>;

struct VersionCommand {};

using Commands = std::variant<AgentCommand, ImportCommand, JobsCommand, TargetsCommand, VaultCommand,
                              ConfigCommand, ExplorerCommand, ServiceCommand, DoctorCommand,
                              ConfigShowCommand, WatchCommand, TuiCommand, TrayCommand, ObsidianCommand,
                              VersionCommand>;

// A default-constructed Cli holds AgentCommand, because a variant starts with its first
// alternative. Moving AgentCommand from the front of Commands would change that starting value.
struct Cli {
    std::optional<std::filesystem::path> app_data_dir;
    Commands command;
};

// The command as typed, with its subcommand: "agent", "jobs list", "explorer run-import".
std::string command_name(const Commands& command);

}  // namespace pelmarin::cli
