/*
 * Builds the wording for the open input mode and draws it as a window over a frame that is already
 * painted. draw_input_popup clears the window's cells, then has prompt_text pick the title, prompt
 * and bracketed text for the mode. The app is only read here: the row being edited comes from
 * app.edit_index, not from the current selection, and the typed text from app.input.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "i18n/catalog.hpp"
#include "platform/paths.hpp"
#include "tui/draw_screen.hpp"
#include "tui/table_rows.hpp"
#include "tui/widgets.hpp"

namespace pelmarin::tui {
namespace {

struct PromptText {
    std::string title;
    std::string prompt;
    std::string bracket;
};

// Path modes get the help line that also offers folder browsing and Tab completion; a new mode
// that takes a path must be listed here to show it.
bool is_path_prompt(InputMode mode) {
    return mode == InputMode::add_target_path || mode == InputMode::add_watch_path ||
           mode == InputMode::edit_watch_path;
}

PromptText prompt_text(const TuiApp& app, const std::string& language) {
    auto label = [&](std::string_view key) { return fill_positional("{}: ", {translate(key, language)}); };
    const auto& targets = app.config.targets;
    const auto& watch = app.config.watch;
    // An edit_index past the end gives a null pointer, so the edit modes below show an empty
    // bracket or the hint instead of reading outside the list. Both lists are tested because the
    // same index serves targets and watch entries, depending on the mode.
    const Target* target = app.edit_index < targets.size() ? &targets[app.edit_index] : nullptr;
    const WatchConfig* entry = app.edit_index < watch.size() ? &watch[app.edit_index] : nullptr;
    // An unset value and an empty one are treated alike: both show the translated hint.
    auto set_or_hint = [&](const std::optional<std::string>& value, std::string_view hint_key) {
        return value && !value->empty() ? *value : translate(hint_key, language);
    };
    switch (app.input_mode) {
        case InputMode::add_target_name:
            return {" Add Target (1/2) ", "Target name: ", "alphanumeric, '-', '_'"};
        case InputMode::add_target_path:
            return {" Add Target (2/2) ", "Vault path: ", ""};
        case InputMode::add_watch_path:
            return {" Add Watch Path ", label("tui.prompt_watch_path"), ""};
        case InputMode::edit_vault_name:
            return {" Edit Vault Name ", label("tui.prompt_obsidian_vault"),
                    set_or_hint(target ? target->obsidian_vault : std::nullopt, "tui.obsidian_hint")};
        case InputMode::edit_subfolder:
            return {" Edit Subfolder ", label("tui.prompt_subfolder"),
                    set_or_hint(target ? target->default_subfolder : std::nullopt, "tui.subfolder_edit_hint")};
        case InputMode::edit_watch_path:
            return {" Edit Watch Path ", label("tui.prompt_watch_path"),
                    entry ? platform::path_to_text(entry->path) : ""};
        case InputMode::edit_watch_target:
            return {" Edit Watch Target ", label("tui.prompt_watch_target"),
                    entry ? entry->target.value_or("") : ""};
        case InputMode::edit_watch_extensions: {
            std::string joined;
            if (entry && entry->extensions) {
                for (std::string_view item : string_list_items(*entry->extensions)) {
                    // The separator is added only once joined has text, so the items md and txt
                    // give "md, txt" with no comma at either end.
                    if (!joined.empty()) joined += ", ";
                    joined += item;
                }
            }
            return {" Edit Extensions ", label("tui.prompt_watch_extensions"), joined};
        }
        case InputMode::edit_watch_debounce:
            return {" Edit Debounce ", label("tui.prompt_watch_debounce"),
                    entry ? std::to_string(entry->debounce_secs) + "s" : ""};
        case InputMode::edit_watch_template:
            return {" Edit Template ", label("tui.prompt_watch_template"),
                    entry ? entry->template_name.value_or("") : ""};
        case InputMode::none:
            break;
    }
    return {};
}

}  // namespace

void draw_input_popup(Buffer& frame, const TuiApp& app) {
    if (app.input_mode == InputMode::none) return;
    const Rect full = frame.area();
    // The window leaves two columns on each side, so 80 columns give 76, but it asks for at least
    // 40. In a frame 30 columns wide that starts at 0 it still asks for 40, and the intersection
    // cuts this to the 28 columns from its start.
    const int width = std::max(static_cast<int>(full.width) - 4, 40);
    // On a screen too small for the window it is clipped to the frame.
    const Rect window = Rect{static_cast<std::uint16_t>(std::min<int>(full.x + 2, full.right())),
                             static_cast<std::uint16_t>(std::min<int>(full.y + 2, full.bottom())),
                             static_cast<std::uint16_t>(width), 7}
                            .intersection(full);
    if (window.empty()) return;
    clear_rect(frame, window);
    const PromptText text = prompt_text(app, tui_language(app));
    const Rect inner = draw_block(frame, window, text.title);
    std::vector<Line> lines;
    lines.push_back(Line(fill_positional("{}[{}]", {text.prompt, text.bracket})));
    // The second step of adding a target repeats the name given in the first.
    if (app.input_mode == InputMode::add_target_path && app.pending_target_name) {
        lines.push_back(Line(fill_positional("Name: {}", {*app.pending_target_name})));
    }
    lines.push_back(Line(app.input, Style::fg_only(Color::yellow)));
    lines.push_back(Line(is_path_prompt(app.input_mode)
                             ? "[o] browse folder   [Enter] confirm   [Esc] cancel   [Tab] complete"
                             : "[Enter] confirm  [Esc] cancel  [Backspace] delete",
                         Style::fg_only(Color::dark_gray)));
    draw_paragraph(frame, inner, lines);
}

}  // namespace pelmarin::tui
