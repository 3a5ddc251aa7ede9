/*
 * Builds the screen's starting state and answers which language its working copy is in.
 */
#include "tui/tui_app.hpp"

#include <utility>

namespace pelmarin::tui {

TuiApp make_tui_app(AppConfig config) {
    TuiApp app;
    // Read before the move below leaves config's contents unspecified.
    app.app_data_dir = config.app_data_dir;
    app.config = std::move(config);
    return app;
}

std::string tui_language(const TuiApp& app) {
    return app.config.import.language.value_or("en");
}

}  // namespace pelmarin::tui
