/*
 * Runs the terminal interface from opening the console to giving it back. run_tui prepares the
 * terminal, the screen hooks and the state, then run_event_loop alternates between drawing and
 * waiting for one event until a key quits or an error ends it. Both work on the same TuiApp, so
 * the exit line follows a language changed during the session.
 */
#include "tui/run_tui.hpp"

#include <cstdio>
#include <iostream>

#include "i18n/catalog.hpp"
#include "tui/draw_screen.hpp"
#include "tui/handle_key.hpp"
#include "tui/prompt_keys.hpp"
#include "tui/state_reads.hpp"

namespace pelmarin::tui {

Status run_event_loop(Screen& screen, platform::Terminal& terminal, TuiApp& app, TuiPorts& ports) {
    for (;;) {
        // Drawing comes before reading, so the first frame appears without input and the effect of
        // an event shows on the next pass.
        PEL_TRY_STATUS(screen.draw([&](Buffer& frame) { draw_frame(frame, app); }));
        PEL_TRY(const platform::TerminalEvent event, terminal.read_event());
        if (event.type == platform::TerminalEventType::continued) screen.force_full_repaint();
        if (event.type == platform::TerminalEventType::paste) paste_into_prompt(app, event.text);
        // Other events and key releases go straight back to the redraw.
        if (event.type != platform::TerminalEventType::key || event.key.kind != platform::KeyKind::press) continue;
        const KeyOutcome outcome = handle_key(app, event.key, ports);
        if (outcome.quit) return {};
        if (outcome.full_repaint) screen.force_full_repaint();
    }
}

Status run_tui(AppConfig config, TuiPorts ports, const TerminalOpener& open) {
    PEL_TRY(std::unique_ptr<platform::Terminal> terminal, open());
    // A terminal without a readable size is closed again at once; the size error is returned and
    // the result of closing ignored.
    if (auto size = terminal->size(); !size) {
        (void)terminal->close();
        return std::move(size).error();
    }
    Screen screen(*terminal);
    // The hooks borrow the terminal, which stays alive for the whole loop. Hooks supplied by the
    // caller are kept.
    platform::Terminal* shown = terminal.get();
    if (!ports.leave_screen) ports.leave_screen = [shown] { shown->leave_screen(); };
    if (!ports.enter_screen) ports.enter_screen = [shown] { shown->enter_screen(); };

    TuiApp app = make_tui_app(std::move(config));
    reload_jobs(app);
    refresh_service_state(app, ports);

    Status outcome = run_event_loop(screen, *terminal, app, ports);
    // The console is given back before printing, so the exit line lands on the ordinary screen. A
    // failure here is returned in place of the loop's outcome.
    PEL_TRY_STATUS(terminal->close());

    const std::string line = translate("tui.exiting", tui_language(app)) + "\n";
    if (outcome) {
        std::cout << line;
        std::cout.flush();
    } else {
        std::cerr << line;
        std::cerr.flush();
    }
    return outcome;
}

}  // namespace pelmarin::tui
