/*
 * Turns one key event into changes of the app state or calls through the ports. handle_key filters
 * the event, then passes it to the first handler that fits: the open prompt, the job detail, or
 * the screen, which deals with movement and tab switching before it offers a character to the
 * current tab. Edits made here change app.config in memory and set dirty; saving is a separate
 * key. The returned outcome tells the event loop to quit or to repaint everything.
 */
#include "tui/handle_key.hpp"

#include <string_view>

#include "i18n/catalog.hpp"
#include "tui/prompt_keys.hpp"
#include "tui/tui_actions.hpp"

namespace pelmarin::tui {
namespace {

using platform::Key;
using platform::KeyEvent;

std::string t(const TuiApp& app, std::string_view key) { return translate(key, tui_language(app)); }

// Control characters reach the screen as characters when a terminal sends Ctrl with a letter
// (Ctrl+R is 0x12); only Tab, Enter, Backspace and Esc, which arrive as keys of their own,
// mean anything here.
bool is_control_character(const KeyEvent& key) {
    // The range 0x7F to 0x9F is DEL and the C1 controls; characters from 0xA0 up pass as text.
    return key.key == Key::character && (key.ch < 0x20 || (key.ch >= 0x7F && key.ch <= 0x9F));
}

// The length of the list that `selected` indexes on the current tab; nothing on the tabs
// without a list.
std::optional<size_t> list_length(const TuiApp& app) {
    switch (app.tab) {
        case TuiTab::targets: return app.config.targets.size();
        case TuiTab::watch: return app.config.watch.size();
        case TuiTab::templates: return app.config.templates.size();
        case TuiTab::jobs: return app.jobs.size();
        case TuiTab::import:
        case TuiTab::service: return std::nullopt;
    }
    return std::nullopt;
}

// A row is selected when it exists and the last frame showed it: no key acts on a row the user
// cannot see (a terminal too small for any row of the table, say).
bool row_selected(const TuiApp& app, size_t length) {
    if (length == 0 || app.selected >= length) return false;
    // Without a recorded count there is nothing to compare with, so the row is taken as visible.
    // Drawing a frame stores a count, which may be 0.
    if (!app.table_rows_shown) return true;
    // With offset 10 and 5 rows shown, rows 10 to 14 pass: row 12 gives 2, which is below 5, while
    // row 15 gives 5 and fails. The first test keeps the unsigned subtraction from wrapping for a
    // row above the view.
    return app.selected >= app.table_offset && app.selected - app.table_offset < *app.table_rows_shown;
}

// The row is fixed in edit_index when the prompt opens, and draw_input_popup looks up the old
// value through it. The input starts empty: the old value is shown in the bracket, not put into
// the field.
void open_prompt(TuiApp& app, InputMode mode) {
    app.input_mode = mode;
    app.edit_index = app.selected;
    app.input.clear();
    app.status_message.clear();
}

void move_up(TuiApp& app) {
    if (app.selected > 0) --app.selected;
}

void move_down(TuiApp& app, size_t length) {
    // The length is tested first because length - 1 on an empty list would wrap to the largest
    // size_t and let the selection grow.
    if (length > 0 && app.selected < length - 1) ++app.selected;
}

// Handles no digits, so the tabs cannot be switched from here; Backspace is the way back to the
// list.
KeyOutcome detail_key(TuiApp& app, const KeyEvent& key) {
    if (key.is_char(U'q') || key.key == Key::esc) return {.quit = true};
    if (key.key == Key::backspace) {
        app.detail_batch_id.reset();
        // The same index serves the items and the jobs list, so a position among the items would
        // otherwise pick an unrelated batch.
        app.selected = 0;
    } else if (key.key == Key::up) {
        move_up(app);
    } else if (key.key == Key::down) {
        move_down(app, app.job_items.size());
    }
    return {};
}

void targets_key(TuiApp& app, char32_t ch) {
    std::vector<Target>& targets = app.config.targets;
    switch (ch) {
        case U'a':
            open_prompt(app, InputMode::add_target_name);
            app.pending_target_name.reset();
            return;
        case U'e':
            if (row_selected(app, targets.size())) open_prompt(app, InputMode::edit_vault_name);
            return;
        case U'o':
            if (row_selected(app, targets.size())) open_prompt(app, InputMode::edit_subfolder);
            return;
        case U'd':
            if (targets.size() < 2 || app.selected == 0 || !row_selected(app, targets.size())) return;
            {
                // The front of the list is the default's place. With A, B, C and row 2 selected
                // the result is C, A, B, so the other targets keep their order. The target is
                // moved out first because erase destroys its slot.
                Target moved = std::move(targets[app.selected]);
                targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(app.selected));
                targets.insert(targets.begin(), std::move(moved));
            }
            app.selected = 0;
            app.status_message = t(app, "tui.default_changed");
            app.dirty = true;
            return;
        case U'r':
            // Refuses while there are fewer than two targets, so a removal leaves at least one and
            // size() - 1 below cannot wrap.
            if (targets.size() < 2) {
                app.status_message = t(app, "tui.cannot_remove_last");
                return;
            }
            if (!row_selected(app, targets.size())) return;
            {
                // Copied because the message needs the name after the target is erased.
                const std::string name = targets[app.selected].name;
                targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(app.selected));
                app.status_message = t(app, "tui.removed") + " " + name;
            }
            // After the last of three targets is removed, selected is 2 and the size is 2, so it
            // moves back to 1. For other rows the index stays and now points at the target that
            // followed.
            if (app.selected > targets.size() - 1) app.selected = targets.size() - 1;
            app.dirty = true;
            return;
        default:
            return;
    }
}

// The + and - keys move the limit by 64: 100 goes down to 36 and 65 to 1, while 64 stays. An unset
// language is treated as en, so l makes it zh-CN. A key with no case returns early and does not
// mark the config as changed.
void import_key(TuiApp& app, char32_t ch) {
    ImportConfig& import = app.config.import;
    switch (ch) {
        case U'+':
            import.max_file_size_mb += 64;
            break;
        case U'-':
            // Never below 1 this way; the key still counts as an edit.
            if (import.max_file_size_mb >= 65) import.max_file_size_mb -= 64;
            break;
        case U'f':
            import.inject_frontmatter = !import.inject_frontmatter;
            break;
        case U'l':
            import.language = (!import.language || *import.language == "en") ? "zh-CN" : "en";
            break;
        default:
            return;
    }
    app.dirty = true;
}

KeyOutcome watch_key(TuiApp& app, char32_t ch, TuiPorts& ports) {
    const size_t count = app.config.watch.size();
    switch (ch) {
        case U'a': {
            std::optional<std::string> chosen = run_folder_picker(ports);
            // The repaint depends on the picker being available, not on a folder being chosen,
            // because a cancelled picker may also have covered the screen.
            const bool picker_shown = ports.folder_picker_available && ports.folder_picker_available();
            if (chosen) {
                WatchConfig entry;
                entry.path = *chosen;
                entry.debounce_secs = 2;
                app.config.watch.push_back(std::move(entry));
                app.selected = app.config.watch.size() - 1;
                app.dirty = true;
            } else {
                // Reached when no folder was chosen, whether the picker is unavailable or gave no
                // result; the path is then typed in the prompt.
                app.input_mode = InputMode::add_watch_path;
                app.input.clear();
            }
            return {.full_repaint = picker_shown};
        }
        case U'e':
            if (row_selected(app, count)) open_prompt(app, InputMode::edit_watch_path);
            return {};
        case U't':
            if (row_selected(app, count)) open_prompt(app, InputMode::edit_watch_target);
            return {};
        case U'x':
            if (row_selected(app, count)) open_prompt(app, InputMode::edit_watch_extensions);
            return {};
        case U'b':
            if (row_selected(app, count)) open_prompt(app, InputMode::edit_watch_debounce);
            return {};
        case U'p':
            if (row_selected(app, count)) open_prompt(app, InputMode::edit_watch_template);
            return {};
        default:
            return {};
    }
}

void jobs_key(TuiApp& app, const KeyEvent& key, TuiPorts& ports) {
    if (!row_selected(app, app.jobs.size())) return;
    if (key.key == Key::enter) open_job_detail(app, ports);
    else if (key.is_char(U'r')) retry_selected_batch(app, ports);
    else if (key.is_char(U'u')) undo_selected_batch(app, ports);
}

KeyOutcome service_key(TuiApp& app, char32_t ch, TuiPorts& ports) {
    // The service operations print their own lines over the screen while they wait.
    const KeyOutcome printed{.full_repaint = true};
    switch (ch) {
        case U'i':
            run_service_action(app, ports, ServiceAction::install);
            return printed;
        case U's':
            run_service_action(app, ports, ServiceAction::start);
            return printed;
        case U'S':
            run_service_action(app, ports, ServiceAction::stop);
            return printed;
        case U'u':
            run_service_action(app, ports, ServiceAction::uninstall);
            return printed;
        case U'm':
            install_menu(app, ports);
            return {};
        case U'M':
            uninstall_menu(app, ports);
            return {};
        case U'w':
            app.config.agent.watch_in_service = !app.config.agent.watch_in_service;
            app.dirty = true;
            return {};
        case U'D':
            run_doctor(app, ports);
            return {};
        default:
            return {};
    }
}

// Keys that are not characters finish in the first switch. Among characters, 1 to 6 and q are
// taken before the tab's own keys, so no tab can give them another meaning.
KeyOutcome screen_key(TuiApp& app, const KeyEvent& key, TuiPorts& ports) {
    switch (key.key) {
        case Key::esc:
            return {.quit = true};
        case Key::up:
            move_up(app);
            return {};
        case Key::down:
            if (const std::optional<size_t> length = list_length(app)) move_down(app, *length);
            return {};
        case Key::function:
            if (key.function_number != 5) return {};
            if (app.tab == TuiTab::jobs) {
                app.status_message.clear();
                reload_jobs_of(app, ports);
            } else if (app.tab == TuiTab::service) {
                app.status_message.clear();
                refresh_service(app, ports);
            }
            return {};
        case Key::enter:
            if (app.tab == TuiTab::jobs) jobs_key(app, key, ports);
            return {};
        case Key::character:
            break;
        default:
            return {};
    }

    switch (key.ch) {
        case U'1':
            app.tab = TuiTab::targets;
            // The tabs share one selected index, so it goes back to the top; row 7 of another list
            // might not exist in this one.
            app.selected = 0;
            return {};
        case U'2':
            app.tab = TuiTab::import;
            return {};
        case U'3':
            app.tab = TuiTab::watch;
            app.selected = 0;
            return {};
        case U'4':
            app.tab = TuiTab::templates;
            app.selected = 0;
            return {};
        case U'5':
            app.tab = TuiTab::jobs;
            app.selected = 0;
            // Cleared before the reload, so that a message set during the reload would stay on
            // screen.
            app.status_message.clear();
            reload_jobs_of(app, ports);
            return {};
        case U'6':
            app.tab = TuiTab::service;
            app.status_message.clear();
            refresh_service(app, ports);
            return {};
        case U'q':
            return {.quit = true};
        default:
            break;
    }

    switch (app.tab) {
        case TuiTab::targets:
            if (key.ch == U's') save_working_copy(app, ports);
            else targets_key(app, key.ch);
            return {};
        case TuiTab::import:
            if (key.ch == U's') save_working_copy(app, ports);
            else import_key(app, key.ch);
            return {};
        case TuiTab::watch:
            if (key.ch == U's') {
                save_working_copy(app, ports);
                return {};
            }
            return watch_key(app, key.ch, ports);
        case TuiTab::templates:
            if (key.ch == U's') save_working_copy(app, ports);
            return {};
        case TuiTab::jobs:
            if (key.ch == U's') save_working_copy(app, ports);
            else jobs_key(app, key, ports);
            return {};
        case TuiTab::service:
            // On this tab s is not taken as save, because service_key uses it to start the
            // service. The w setting is therefore saved from another tab.
            return service_key(app, key.ch, ports);
    }
    return {};
}

}  // namespace

// Control characters are dropped before the prompt is considered, so they cannot end up in its
// input. A key that is_prompt_key rejects goes on to the handlers below even while a prompt is
// open. The job detail comes before the screen, which would otherwise take its keys.
KeyOutcome handle_key(TuiApp& app, const KeyEvent& key, TuiPorts& ports) {
    if (key.kind != platform::KeyKind::press) return {};
    if (is_control_character(key)) return {};
    if (app.input_mode != InputMode::none && is_prompt_key(key)) return handle_prompt_key(app, key, ports);
    if (app.tab == TuiTab::jobs && app.detail_batch_id) return detail_key(app, key);
    return screen_key(app, key, ports);
}

}  // namespace pelmarin::tui
