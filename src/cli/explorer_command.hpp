#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "cli/dispatch.hpp"

namespace pelmarin::cli {

// What the hidden feasibility report states about a COM-based Explorer command.
struct ComFeasibilityReport {
    std::string platform = "windows";
    bool com_apartment_ok = false;
    bool in_proc_dll_required = true;
    std::string current_model = "HKCU shell command registration to pelmarinw.exe";
    std::string next_step =
        "Build a separate Windows-only COM DLL spike; do not fold COM into the current exe registration path.";
};

// The six lines of the report.
std::vector<std::string> com_feasibility_report(const ComFeasibilityReport& report);

// install, uninstall and com-feasibility print what they did; run-import is refused here
// (the windowless program sends it to its own launcher instead).
Status run_explorer(const ExplorerCommand& command, const std::string& language, std::ostream& out = std::cout);

// The dispatch entry of the explorer rows.
Result<ExitCode> handle_explorer(CommandRun& run);

}  // namespace pelmarin::cli
