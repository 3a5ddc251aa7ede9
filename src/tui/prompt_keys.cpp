/*
 * Carries an open text prompt from its keys to the configuration in memory. handle_prompt_key
 * edits app.input while app.input_mode says which field is being asked for; Enter goes to submit,
 * which closes the prompt, checks the text and writes it to the entry at app.edit_index or appends
 * a new one. Adding a target takes two prompts, with the checked name waiting in
 * app.pending_target_name until the path arrives. Changes stay in app.config and set app.dirty;
 * refusals are reported through app.status_message.
 */
#include "tui/prompt_keys.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/lexical_path.hpp"
#include "common/unicode_text.hpp"
#include "config/targets.hpp"
#include "config/validation.hpp"
#include "i18n/catalog.hpp"
#include "platform/paths.hpp"
#include "tui/path_completion.hpp"
#include "tui/prompt_rules.hpp"

namespace pelmarin::tui {
namespace {

using platform::Key;
using platform::KeyEvent;

std::string t(const TuiApp& app, std::string_view key) { return translate(key, tui_language(app)); }

// Removes the last whole character, however many bytes it takes.
void remove_last_character(std::string& text) {
    // Walks from the start so that characters are split just as the decoder splits them, malformed
    // bytes included. For "aé", 3 bytes, `last` goes from 0 to 1 and the text is cut to "a"; an
    // empty text stays empty.
    size_t last = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        last = pos;
        pos += decode_utf8_at(text, pos, cp);
    }
    text.resize(last);
}

// Line breaks (LF, CR, NEL in the C1 range, U+2028, U+2029), tabs and the other C0 and C1
// controls, and bytes that are not UTF-8: nothing a one-line prompt can hold or a key types.
bool pasted_character_kept(char32_t cp, size_t length) {
    // A genuine U+FFFD takes three bytes in UTF-8, so a length of 1 marks a byte that could not be
    // decoded.
    if (cp == 0xFFFD && length == 1) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    return cp != 0x2028 && cp != 0x2029;
}

// Lets a blank answer clear an optional setting instead of storing an empty string.
std::optional<std::string> trimmed_or_absent(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The error_code form makes a file system error, such as a denied lookup, count as no folder
// instead of throwing.
bool names_existing_folder(const std::string& text) {
    std::error_code ec;
    return std::filesystem::is_directory(platform::path_from_utf8(text), ec);
}

// Null when edit_index is past the end, in which case submit changes neither the configuration nor
// `dirty`. The pointer aims into the vector, so it must not be kept across an insertion or
// removal.
Target* edited_target(TuiApp& app) {
    return app.edit_index < app.config.targets.size() ? &app.config.targets[app.edit_index] : nullptr;
}

// The watch counterpart of edited_target, with the same limits on how long the pointer holds.
WatchConfig* edited_watch(TuiApp& app) {
    return app.edit_index < app.config.watch.size() ? &app.config.watch[app.edit_index] : nullptr;
}

void submit_target_name(TuiApp& app, const std::string& typed) {
    const std::string_view name = trim_white_space(typed);
    switch (check_target_name(name)) {
        case NameProblem::empty:
            app.status_message = t(app, "tui.name_empty");
            return;
        case NameProblem::invalid:
            app.status_message = t(app, "tui.name_invalid");
            return;
        case NameProblem::none:
            break;
    }
    // submit has already closed the prompt, so setting the mode here opens the second step with an
    // empty input. The status is cleared to drop a message left by an earlier refusal.
    app.pending_target_name = std::string(name);
    app.input_mode = InputMode::add_target_path;
    app.status_message.clear();
}

void submit_target_path(TuiApp& app, const std::string& typed) {
    // The pending name is consumed before any check, so a refused path ends the whole addition and
    // the user starts again from the name.
    std::string name = app.pending_target_name.value_or("");
    app.pending_target_name.reset();
    // An empty root would be the current folder of whatever process uses the target; a relative
    // one is stored as `targets add` stores it, made absolute against this screen's folder.
    if (trim_white_space(typed).empty()) {
        app.status_message = "Invalid path: vault path cannot be empty";
        return;
    }
    const std::filesystem::path folder = platform::absolute_lexically(platform::path_from_utf8(typed));
    // The folder is checked before add_target runs, so one that cannot be written to never reaches
    // the configuration.
    if (Status writable = ensure_target_writable(folder); !writable) {
        app.status_message = "Invalid path: " + writable.error().full_message();
        return;
    }
    Result<Target> added = add_target(app.config, std::move(name), folder);
    if (!added) {
        app.status_message = "ERROR: " + added.error().full_message();
        return;
    }
    app.status_message = fill_positional(t(app, "cli.added_target"), {added->name});
    // Selects the last row: with three targets after the addition, index 2.
    app.selected = app.config.targets.size() - 1;
    app.dirty = true;
}

void submit_watch_path(TuiApp& app, const std::string& typed, bool adding) {
    // Adding and editing share this check, made on the text exactly as typed; a refusal leaves the
    // list and `dirty` untouched.
    if (!names_existing_folder(typed)) {
        app.status_message = "Directory does not exist: " + typed;
        return;
    }
    if (adding) {
        WatchConfig entry;
        entry.path = platform::path_from_utf8(typed);
        // The starting debounce, in seconds, which the debounce prompt can change later; target,
        // template and extensions keep their defaults.
        entry.debounce_secs = 2;
        app.config.watch.push_back(std::move(entry));
        app.selected = app.config.watch.size() - 1;
    } else if (WatchConfig* watch = edited_watch(app)) {
        watch->path = platform::path_from_utf8(typed);
    } else {
        return;
    }
    app.dirty = true;
}

// Enter: the typed text is taken out of the prompt and checked for the prompt's field.
void submit(TuiApp& app) {
    // The mode is copied and the prompt closed before the dispatch, because submit_target_name may
    // open the next prompt. Resetting input_mode after the switch would cancel that second step.
    const InputMode mode = app.input_mode;
    const std::string typed = std::move(app.input);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    app.input.clear();
    app.input_mode = InputMode::none;

    switch (mode) {
        case InputMode::none:
            return;
        case InputMode::add_target_name:
            submit_target_name(app, typed);
            return;
        case InputMode::add_target_path:
            submit_target_path(app, typed);
            return;
        case InputMode::add_watch_path:
            submit_watch_path(app, typed, true);
            return;
        case InputMode::edit_watch_path:
            submit_watch_path(app, typed, false);
            return;
        case InputMode::edit_vault_name:
            if (Target* target = edited_target(app)) {
                target->obsidian_vault = trimmed_or_absent(typed);
                app.dirty = true;
            }
            return;
        case InputMode::edit_subfolder: {
            const std::optional<std::string> sub = trimmed_or_absent(typed);
            // Tested before the target is touched, so a refused subfolder keeps the old value. A
            // blank answer skips the test and clears the setting.
            if (sub && is_absolute_subfolder(*sub)) {
                app.status_message = "Subfolder must be a relative path";
                return;
            }
            if (Target* target = edited_target(app)) {
                target->default_subfolder = sub;
                app.dirty = true;
            }
            return;
        }
        case InputMode::edit_watch_target:
            if (WatchConfig* watch = edited_watch(app)) {
                watch->target = trimmed_or_absent(typed);
                app.dirty = true;
            }
            return;
        case InputMode::edit_watch_template:
            if (WatchConfig* watch = edited_watch(app)) {
                watch->template_name = trimmed_or_absent(typed);
                app.dirty = true;
            }
            return;
        case InputMode::edit_watch_extensions:
            if (WatchConfig* watch = edited_watch(app)) {
                // Blank text removes the list, which the watch table shows as all extensions. "md,
                // .txt" splits into "md" and " .txt" and is stored as ".md" and ".txt"; a single
                // extension is also stored in the Many form.
                const std::string_view trimmed = trim_white_space(typed);
                if (trimmed.empty()) watch->extensions.reset();
                else watch->extensions = StringList{StringList::Many{normalize_extensions(split_extension_text(trimmed))}};
                app.dirty = true;
            }
            return;
        case InputMode::edit_watch_debounce: {
            // A refused debounce still marks the working copy changed.
            app.dirty = true;
            // The parser accepts no spaces, hence the trim. On refusal the previous debounce
            // stays.
            const std::optional<uint64_t> secs = parse_debounce_secs(trim_white_space(typed));
            if (!secs) {
                app.status_message = "Must be a positive number of seconds";
                return;
            }
            if (WatchConfig* watch = edited_watch(app)) watch->debounce_secs = *secs;
            return;
        }
    }
}

}  // namespace

// Decides where Tab completes and where 'o' may open the picker; in the other prompts 'o' is plain
// text.
bool is_path_prompt(InputMode mode) {
    return mode == InputMode::add_target_path || mode == InputMode::add_watch_path ||
           mode == InputMode::edit_watch_path;
}

// Tab counts in every prompt, although handle_prompt_key acts on it only for paths.
bool is_prompt_key(const KeyEvent& key) {
    return key.key == Key::character || key.key == Key::backspace || key.key == Key::enter ||
           key.key == Key::tab || key.key == Key::esc;
}

void paste_into_prompt(TuiApp& app, std::string_view text) {
    if (app.input_mode == InputMode::none) return;
    // Filtering can only shorten the text, so this reservation is enough for the whole paste.
    app.input.reserve(app.input.size() + text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const size_t length = decode_utf8_at(text, pos, cp);
        // Copies the original bytes, not a re-encoded character, and moves on past dropped ones
        // too: "a", tab, "b" adds "ab".
        if (pasted_character_kept(cp, length)) app.input.append(text, pos, length);
        pos += length;
    }
}

std::optional<std::string> run_folder_picker(TuiPorts& ports) {
    // Everything is checked before the screen is left, so without a picker the display is not
    // disturbed.
    if (!ports.folder_picker_available || !ports.pick_folder || !ports.folder_picker_available()) return std::nullopt;
    if (ports.leave_screen) ports.leave_screen();
    std::optional<std::string> chosen = ports.pick_folder();
    // Runs after a cancel as well as a choice, pairing with leave_screen. The terminal's contents
    // are then unknown to the screen buffer, so the caller has to ask for a full repaint.
    if (ports.enter_screen) ports.enter_screen();
    return chosen;
}

KeyOutcome handle_prompt_key(TuiApp& app, const KeyEvent& key, TuiPorts& ports) {
    switch (key.key) {
        case Key::character:
            // Without a picker a lower-case 'o' is typed, or no path with an 'o' could be entered.
            if (key.ch == U'o' && is_path_prompt(app.input_mode) && ports.folder_picker_available &&
                ports.folder_picker_available()) {
                // A cancel keeps the typed text. The repaint is requested either way, since the
                // picker may have drawn over the screen.
                if (std::optional<std::string> chosen = run_folder_picker(ports)) app.input = std::move(*chosen);
                return {.full_repaint = true};
            }
            append_utf8(app.input, key.ch);
            return {};
        case Key::backspace:
            remove_last_character(app.input);
            return {};
        case Key::esc:
            // Drops the typed text without submitting it, so the configuration stays as it was.
            app.input_mode = InputMode::none;
            app.input.clear();
            return {};
        case Key::tab:
            if (is_path_prompt(app.input_mode) && !app.input.empty()) {
                // Fields left unset by the completion leave the input or the status as they are.
                Completion done = complete_path(app.input, list_folder_entries);
                if (done.input) app.input = std::move(*done.input);
                if (done.status) app.status_message = std::move(*done.status);
            }
            return {};
        case Key::enter:
            submit(app);
            return {};
        default:
            return {};
    }
}

}  // namespace pelmarin::tui
