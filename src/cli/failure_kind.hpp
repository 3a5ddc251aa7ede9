#pragma once

namespace pelmarin::cli {

// Which command failed, as far as the exit code depends on it. jobs and targets carry their
// subcommand because a missing row means different things to them.
enum class FailureKind {
    Agent,
    Watch,
    Import,
    JobsList,
    JobsShow,
    JobsRetry,
    JobsUndo,
    TargetsList,
    TargetsShow,
    TargetsAdd,
    TargetsRename,
    TargetsRemove,
    TargetsSetDefault,
    Vault,
    Settings,  // config, config-show, tui, tray, obsidian
    Explorer,
    Service,
    Doctor,
};

}  // namespace pelmarin::cli
