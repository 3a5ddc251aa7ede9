/*
 * Runs the explorer subcommands that register and remove the Explorer menu or print the COM
 * report. run_explorer picks the branch by the type held in the command variant and prints only
 * after the work of that branch has succeeded. handle_explorer turns its success into exit code 0
 * and hands a failure on unchanged.
 */
#include "cli/explorer_command.hpp"

#include "i18n/catalog.hpp"
#include "platform/com_apartment.hpp"
#include "platform/paths.hpp"
#include "shell/explorer_menu.hpp"

namespace pelmarin::cli {
namespace {

// The defaults are resolved even when both paths are given, so a failure there ends the install
// before anything is registered.
Status install(const ExplorerInstall& command, const std::string& language, std::ostream& out) {
    PEL_TRY(MenuPaths paths, resolve_menu_paths(language));
    if (command.exe_path) {
        paths.menu_exe = *command.exe_path;
        // With a custom executable the icon is looked up beside it, replacing the resolved one; an
        // explicit icon path is applied last and wins over both.
        if (!command.icon_path) paths.icon = sibling_if_exists(*command.exe_path, "pelmarin.ico");
    }
    if (command.icon_path) paths.icon = *command.icon_path;
    PEL_TRY(const std::vector<MenuRoot> roots, install_explorer_menu(paths));
    for (const MenuRoot& root : roots) {
        out << translate("cli.registered", language) << ": HKCU\\" << root.key << '\n';
        for (const MenuItem& entry : root.entries) out << "  [" << entry.verb << "] " << entry.command << '\n';
        if (root.icon) out << translate("cli.icon", language) << ": " << platform::path_to_text(*root.icon) << '\n';
    }
    return {};
}

}  // namespace

// The verdict is fixed text and does not depend on the fields, and the lines are not translated.
std::vector<std::string> com_feasibility_report(const ComFeasibilityReport& report) {
    return {
        "Platform: " + report.platform,
        std::string("COM apartment init: ") + (report.com_apartment_ok ? "ok" : "not available"),
        std::string("IExplorerCommand in-proc DLL required: ") + (report.in_proc_dll_required ? "yes" : "no"),
        "Current Explorer model: " + report.current_model,
        "Verdict: needs-separate-dll-spike",
        "Next step: " + report.next_step,
    };
}

Status run_explorer(const ExplorerCommand& command, const std::string& language, std::ostream& out) {
    if (const auto* c = std::get_if<ExplorerInstall>(&command)) return install(*c, language, out);
    if (std::holds_alternative<ExplorerUninstall>(command)) {
        PEL_TRY_STATUS(uninstall_explorer_menu());
        out << translate("cli.explorer_removed", language) << '\n';
        return {};
    }
    if (std::holds_alternative<ExplorerComFeasibility>(command)) {
        // Only the apartment result is measured here; the other fields keep their defaults.
        ComFeasibilityReport report;
        report.com_apartment_ok = platform::com_apartment_available();
        out << translate("cli.com_feasibility", language) << '\n';
        for (const std::string& line : com_feasibility_report(report)) out << line << '\n';
        return {};
    }
    // The alternative left after the three tests is the import, which ends as a failure rather
    // than doing nothing.
    return ErrorChain::message(translate("cli.explorer_run_import_hidden", language));
}

Result<ExitCode> handle_explorer(CommandRun& run) {
    PEL_TRY_STATUS(run_explorer(std::get<ExplorerCommand>(run.command), run.language));
    return ExitCode{0};
}

}  // namespace pelmarin::cli
