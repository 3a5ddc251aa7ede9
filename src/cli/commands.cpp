/*
 * Turns a parsed command into the words a user would type for it, such as "targets add". Control
 * enters through command_name, which visits the outer variant and passes each command group that
 * has a helper here to that helper, where a second visit or a switch picks the subcommand. The
 * code keeps no state and reads only which alternative is held, never the fields inside it, so
 * paths, names and flags do not reach the returned text.
 */
#include "cli/commands.hpp"

#include <type_traits>

namespace pelmarin::cli {
namespace {

// Merges several lambdas into one callable by inheriting from all of them. The using line puts
// their call operators into a single overload set; without it, a call would be ambiguous between
// the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas in the braces, which is needed because closure types
// have no names to spell out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// All four lambdas return the same literal pointer type, as std::visit demands one common result
// type; the conversion to std::string happens on return. There is no catch-all lambda, so a new
// subcommand without a name here stops the build.
std::string jobs_name(const JobsCommand& c) {
    return std::visit(Overloaded{[](const JobsList&) { return "jobs list"; },
                                 [](const JobsShow&) { return "jobs show"; },
                                 [](const JobsRetry&) { return "jobs retry"; },
                                 [](const JobsUndo&) { return "jobs undo"; }},
                      c);
}

std::string targets_name(const TargetsCommand& c) {
    return std::visit(Overloaded{[](const TargetsList&) { return "targets list"; },
                                 [](const TargetsShow&) { return "targets show"; },
                                 [](const TargetsAdd&) { return "targets add"; },
                                 [](const TargetsRename&) { return "targets rename"; },
                                 [](const TargetsRemove&) { return "targets remove"; },
                                 [](const TargetsSetDefault&) { return "targets set-default"; }},
                      c);
}

std::string vault_name(const VaultCommand& c) {
    return std::visit(Overloaded{[](const VaultStats&) { return "vault stats"; },
                                 [](const VaultAudit&) { return "vault audit"; }},
                      c);
}

std::string config_name(const ConfigCommand& c) {
    return std::visit(Overloaded{[](const ConfigShow&) { return "config show"; },
                                 [](const ConfigValidate&) { return "config validate"; },
                                 [](const ConfigSetTarget&) { return "config set-target"; }},
                      c);
}

std::string explorer_name(const ExplorerCommand& c) {
    return std::visit(Overloaded{[](const ExplorerInstall&) { return "explorer install"; },
                                 [](const ExplorerUninstall&) { return "explorer uninstall"; },
                                 [](const ExplorerComFeasibility&) { return "explorer com-feasibility"; },
                                 [](const ExplorerRunImport&) { return "explorer run-import"; }},
                      c);
}

// This group is an enum and not a variant, so a switch takes the place of the visit.
std::string service_name(ServiceCommand c) {
    switch (c) {
        case ServiceCommand::Install: return "service install";
        case ServiceCommand::Start: return "service start";
        case ServiceCommand::Stop: return "service stop";
        case ServiceCommand::Uninstall: return "service uninstall";
        case ServiceCommand::Status: return "service status";
        case ServiceCommand::Run: return "service run";
    }
    // Reached only when the value matches no enumerator, for example one cast from an integer
    // outside the range.
    return "service";
}

}  // namespace

// The plain lambdas spell out std::string because the helpers return one and std::visit rejects
// mixed result types. A Commands holding a JobsCommand that holds JobsRetry goes through jobs_name
// and gives "jobs retry". ConfigShowCommand gives "config-show" with a hyphen, while ConfigShow
// inside ConfigCommand gives "config show".
std::string command_name(const Commands& command) {
    return std::visit(Overloaded{[](const AgentCommand&) -> std::string { return "agent"; },
                                 [](const ImportCommand&) -> std::string { return "import"; },
                                 [](const JobsCommand& c) { return jobs_name(c); },
                                 [](const TargetsCommand& c) { return targets_name(c); },
                                 [](const VaultCommand& c) { return vault_name(c); },
                                 [](const ConfigCommand& c) { return config_name(c); },
                                 [](const ExplorerCommand& c) { return explorer_name(c); },
                                 [](const ServiceCommand& c) { return service_name(c); },
                                 [](const DoctorCommand&) -> std::string { return "doctor"; },
                                 [](const ConfigShowCommand&) -> std::string { return "config-show"; },
                                 [](const WatchCommand&) -> std::string { return "watch"; },
                                 [](const TuiCommand&) -> std::string { return "tui"; },
                                 [](const TrayCommand&) -> std::string { return "tray"; },
                                 [](const ObsidianCommand&) -> std::string { return "obsidian open"; },
                                 [](const VersionCommand&) -> std::string { return "version"; }},
                      command);
}

}  // namespace pelmarin::cli
