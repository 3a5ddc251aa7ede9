/*
 * Ties each command name, together with the program it runs in, to its handler, to what must be
 * loaded first and to the way a failure becomes an exit code. The rows are plain data in one
 * static vector, and find_dispatch_row walks them from the top and hands out a pointer into it.
 * The preparation in a row is a contract with its handler: one that reads run.context, as
 * handle_doctor does, needs a Context row.
 */
#include "cli/dispatch.hpp"

#include "cli/agent_command.hpp"
#include "cli/command_handlers.hpp"
#include "cli/doctor_command.hpp"
#include "cli/explorer_command.hpp"
#include "cli/explorer_run_import.hpp"
#include "cli/explorer_run_import_refusal.hpp"
#include "cli/import_command.hpp"
#include "cli/jobs_command.hpp"
#include "cli/obsidian_command.hpp"
#include "cli/service_command.hpp"
#include "cli/tray_entry.hpp"
#include "cli/tray_hint.hpp"
#include "cli/tui_command.hpp"
#include "cli/version_command.hpp"
#include "cli/watch_command.hpp"

namespace pelmarin::cli {
namespace {

constexpr ProgramKind kConsole = ProgramKind::Console;
constexpr ProgramKind kWindowless = ProgramKind::Windowless;
// This constant and the next hold the same empty value and would compile in either column; the two
// names only show which optional a row leaves empty.
constexpr std::nullopt_t kBoth = std::nullopt;
constexpr std::nullopt_t kAlwaysOne = std::nullopt;

}  // namespace

// A command becomes available by putting its handler in place of the nullptr of its row.
const std::vector<DispatchRow>& dispatch_table() {
    using P = Preparation;
    using K = FailureKind;
    // Built once, on the first call. The values follow the member order of DispatchRow, and a row
    // that stops early takes the defaults for the rest, so only the windowless run-import row has
    // a failure hook.
    static const std::vector<DispatchRow> rows = {
        {"agent", kBoth, P::Context, handle_agent, K::Agent},
        {"import", kBoth, P::Context, handle_import, K::Import},
        {"jobs list", kBoth, P::Context, handle_jobs, K::JobsList},
        {"jobs show", kBoth, P::Context, handle_jobs, K::JobsShow},
        {"jobs retry", kBoth, P::Context, handle_jobs, K::JobsRetry},
        {"jobs undo", kBoth, P::Context, handle_jobs_undo, K::JobsUndo},
        {"targets list", kBoth, P::Context, handle_targets, K::TargetsList},
        {"targets show", kBoth, P::Context, handle_targets, K::TargetsShow},
        {"targets add", kBoth, P::Context, handle_targets, K::TargetsAdd},
        {"targets rename", kBoth, P::Context, handle_targets, K::TargetsRename},
        {"targets remove", kBoth, P::Context, handle_targets, K::TargetsRemove},
        {"targets set-default", kBoth, P::Context, handle_targets, K::TargetsSetDefault},
        {"vault stats", kBoth, P::Context, handle_vault, K::Vault},
        {"vault audit", kBoth, P::Context, handle_vault, K::Vault},
        {"config show", kBoth, P::Context, handle_config, K::Settings},
        {"config validate", kBoth, P::Context, handle_config, K::Settings},
        {"config set-target", kBoth, P::Context, handle_config, K::Settings},
        {"explorer install", kBoth, P::ConfigLanguage, handle_explorer, kAlwaysOne},
        {"explorer uninstall", kBoth, P::ConfigLanguage, handle_explorer, kAlwaysOne},
        {"explorer com-feasibility", kBoth, P::ConfigLanguage, handle_explorer, kAlwaysOne},
        // The Explorer menu starts the windowless program; the console one refuses the command.
        {"explorer run-import", kWindowless, P::Context, handle_explorer_run_import, kAlwaysOne,
         show_explorer_import_failure},
        {"explorer run-import", kConsole, P::ConfigLanguage, refuse_explorer_run_import, kAlwaysOne},
        {"service install", kBoth, P::Context, handle_service, kAlwaysOne},
        {"service start", kBoth, P::None, handle_service, kAlwaysOne},
        {"service stop", kBoth, P::None, handle_service, kAlwaysOne},
        {"service uninstall", kBoth, P::None, handle_service, kAlwaysOne},
        {"service status", kBoth, P::None, handle_service, kAlwaysOne},
        {"service run", kBoth, P::None, handle_service, kAlwaysOne},
        {"doctor", kBoth, P::Context, handle_doctor, kAlwaysOne},
        {"config-show", kBoth, P::Context, handle_config_show, K::Settings},
        {"watch", kWindowless, P::Context, handle_watch, kAlwaysOne},
        {"watch", kConsole, P::Context, handle_watch, K::Watch},
        {"tui", kBoth, P::Context, handle_tui, K::Settings},
        {"tray", kWindowless, P::None, handle_tray, K::Settings},
        // The console program only prints the tray hint and ends with 1.
        {"tray", kConsole, P::ConfigLanguage, run_tray_hint, kAlwaysOne},
        {"obsidian open", kBoth, P::None, handle_obsidian, K::Settings},
        {"version", kBoth, P::None, run_version, kAlwaysOne},
    };
    return rows;
}

// The first match wins, so a row for both programs placed above a program-specific row of the same
// command would hide it. The vector is const and static, so the returned pointer stays valid after
// the call.
const DispatchRow* find_dispatch_row(ProgramKind program, std::string_view command) {
    for (const DispatchRow& row : dispatch_table()) {
        // The name must match exactly. For "watch" in the console program, the first watch row is
        // passed over because it names Windowless, and the second is returned with K::Watch.
        if (row.command == command && (!row.program || *row.program == program)) return &row;
    }
    // The caller has to test for nullptr before it reads the row.
    return nullptr;
}

}  // namespace pelmarin::cli
