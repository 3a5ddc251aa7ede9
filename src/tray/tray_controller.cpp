/*
 * Answers the icon's messages and menu commands from one TrayState, reaching the system through
 * TrayServices and the icon through the attached host. The message loop and the watcher's thread
 * both get here, so mutex_ guards the state and icon_mutex_ keeps icon updates in order. Where
 * both are needed, icon_mutex_ is taken first; the reverse order could deadlock. Methods work on a
 * copy from state(), so mutex_ is not held during service or host calls.
 */
#include "tray/tray_controller.hpp"

#include "i18n/catalog.hpp"
#include "logging/logging.hpp"

namespace pelmarin::tray {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::tray";

}  // namespace

std::string tray_tooltip(std::size_t watch_count, std::string_view language) {
    if (watch_count == 0) return translate("tray.tooltip_idle", language);
    // Every "{}" takes the count.
    std::string text = translate("tray.tooltip_active", language);
    const std::string count = std::to_string(watch_count);
    std::string out;
    std::size_t from = 0;
    // The search resumes behind each placeholder in the source text, so inserted digits are not
    // scanned: with a count of 3, "{} a {}" becomes "3 a 3".
    for (std::size_t at; (at = text.find("{}", from)) != std::string::npos; from = at + 2) {
        out.append(text, from, at - from);
        out += count;
    }
    out.append(text, from, std::string::npos);
    return out;
}

TrayController::TrayController(TrayState state, std::shared_ptr<std::atomic<bool>> stop_flag, TrayServices services)
    : state_(std::move(state)), stop_flag_(std::move(stop_flag)), services_(std::move(services)) {}

TrayState TrayController::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}

void TrayController::add_icon() {
    std::lock_guard icon(icon_mutex_);
    // Read under icon_mutex_, so a tooltip change from the watcher's thread comes wholly before or
    // after this add and cannot be overwritten by an older text.
    const TrayState current = state();
    if (host_ != nullptr) host_->add_icon(current.tooltip, current.program_path);
}

void TrayController::watcher_stopped() {
    std::lock_guard icon(icon_mutex_);
    std::string tooltip;
    {
        std::lock_guard guard(mutex_);
        // Stored as well as shown, so an icon added again later keeps the stopped text.
        state_.tooltip = translate("tray.tooltip_watcher_stopped", state_.language);
        tooltip = state_.tooltip;
    }
    if (host_ != nullptr) host_->set_tooltip(tooltip);
}

std::vector<platform::TrayMenuEntry> TrayController::menu_entries() const {
    const TrayState current = state();
    const bool on = current.autostart_enabled;
    return {
        {kMenuSettings, translate("tray.menu_settings", current.language), false, false},
        {kMenuAutostart, translate(on ? "tray.menu_autostart_on" : "tray.menu_autostart_off", current.language), on,
         false},
        {0, {}, false, true},
        {kMenuQuit, translate("tray.menu_quit", current.language), false, false},
    };
}

void TrayController::on_icon_message(unsigned mouse_message) {
    if (mouse_message == platform::tray_mouse::kLeftDoubleClick) {
        services_.open_settings(state().console_program_path);
    } else if (mouse_message == platform::tray_mouse::kRightButtonUp) {
        show_menu();
    }
}

void TrayController::on_command(unsigned id) {
    log_info(kLogTarget, "menu command: id=" + std::to_string(id));
    switch (id) {
        case kMenuSettings:
            services_.open_settings(state().console_program_path);
            break;
        case kMenuAutostart:
            toggle_autostart();
            break;
        case kMenuQuit:
            quit();
            break;
        default:
            break;
    }
}

// Explorer announces a newly created taskbar, which no longer holds the icons added to the old
// one.
void TrayController::on_taskbar_created() { add_icon(); }

void TrayController::on_terminate() { quit(); }

void TrayController::on_destroy() { log_info(kLogTarget, "tray window destroyed"); }

void TrayController::show_menu() {
    if (host_ == nullptr) return;
    if (Status shown = host_->show_menu(menu_entries()); !shown) {
        log_error(kLogTarget, "CreatePopupMenu failed: " + shown.error().full_message());
    }
}

void TrayController::toggle_autostart() {
    // The stored flag, not a fresh registry read, decides the direction of the change.
    const TrayState current = state();
    if (current.autostart_enabled) {
        if (Status removed = services_.disable_autostart(); !removed) {
            log_error(kLogTarget, "failed to remove autostart: " + removed.error().full_message());
        }
    } else if (Status set = services_.enable_autostart(current.program_path); !set) {
        log_error(kLogTarget, "failed to set autostart: " + set.error().full_message());
    }
    // The check mark shows what the registry holds, whether the change worked or not.
    const Result<bool> enabled = services_.autostart_enabled();
    // Locked only now, so the registry calls above do not hold up other readers of the state. A
    // failed read shows as off.
    std::lock_guard guard(mutex_);
    state_.autostart_enabled = enabled.ok() && *enabled;
}

void TrayController::quit() {
    // The flag is set before the host closes, so the watcher has been told to stop by the time the
    // loop ends. Without a host only the flag is set.
    stop_flag_->store(true);
    if (host_ != nullptr) host_->close();
}

}  // namespace pelmarin::tray
