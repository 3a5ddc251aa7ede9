/*
 * Copies the service state and menu registration from the ports into the app; a failed query
 * becomes "error: " text.
 */
#include "tui/service_state.hpp"

namespace pelmarin::tui {

void refresh_service_state(TuiApp& app, TuiPorts& ports) {
    Result<std::string> status = ports.query_service_status();
    app.service_status = status ? std::move(*status) : "error: " + status.error().outermost_message();
    app.explorer_menu_installed = ports.explorer_menu_installed();
}

}  // namespace pelmarin::tui
