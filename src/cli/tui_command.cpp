#include "cli/tui_command.hpp"

#include "service/service_client.hpp"
#include "tui/run_tui.hpp"

namespace pelmarin::cli {

Result<ExitCode> handle_tui(CommandRun& run) {
    AppConfig config = std::move(run.context->config);
    run.context.reset();
    tui::TuiPorts ports;
    ports.query_service_status = [] { return service::query_service_status(); };
    PEL_TRY_STATUS(tui::run_tui(std::move(config), std::move(ports)));
    return ExitCode{0};
}

}  // namespace pelmarin::cli
