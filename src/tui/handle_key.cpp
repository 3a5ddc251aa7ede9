#include "tui/handle_key.hpp"

namespace pelmarin::tui {

KeyOutcome handle_key(TuiApp& app, const platform::KeyEvent& key, TuiPorts& ports) {
    (void)ports;
    if (app.input_mode == InputMode::none && (key.is_char(U'q') || key.key == platform::Key::esc)) {
        return {.quit = true};
    }
    return {};
}

}  // namespace pelmarin::tui
