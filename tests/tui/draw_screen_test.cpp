/*
 * Draws whole frames of the settings screen into an in-memory Buffer and compares the text of rows
 * and the style of cells with what is expected. A table case changes the common base_state through
 * its setup, is drawn once by check, and is compared on the rows and cells it lists. Expected rows
 * come from helpers that measure in cells instead of bytes, so that frames and wide characters
 * line up. The scrolling tests draw one TuiApp several times, because draw_frame writes the table
 * range it showed back into the app and the next frame starts from it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/time.hpp"
#include "i18n/catalog.hpp"
#include "tui/char_width.hpp"
#include "tui/draw_screen.hpp"

namespace pelmarin::tui {
namespace {

const Style kDefault{};
const Style kYellow = Style::fg_only(Color::yellow);
const Style kCyan = Style::fg_only(Color::cyan);
const Style kDarkGray = Style::fg_only(Color::dark_gray);
const Style kBold = Style::bold_only();
// Expected on a highlighted table row between the two frame lines. The frame's own cells keep
// kDefault, so in a frame of 100 the highlight has to end at column 98.
const Style kSelected{Color::white, Color::dark_gray, false};

// Appends the piece as a whole, so a character of several bytes such as "─" stays intact. A count
// of zero or less gives an empty text, which top() relies on when a title fills the whole line.
std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// The text padded with blanks to `width` cells.
std::string pad(const std::string& text, std::size_t width) {
    // The width is counted in cells: seven Japanese characters take 14, so a column of 15 gets one
    // blank. Comparing first keeps the unsigned subtraction from wrapping, and a text that is too
    // wide comes back uncut, so a case has to write its expected cut itself.
    const std::size_t used = text_width(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

// Table cells laid out in their column widths, one blank apart.
std::string cols(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    // The last cell is padded too, so a row takes the sum of the widths plus one blank between
    // columns. widths is indexed without a check and needs at least as many entries as cells.
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += ' ';
        text += pad(cells[i], widths[i]);
    }
    return text;
}

// A row inside a frame `width` cells wide.
std::string boxed(const std::string& content, int width) {
    // Two cells go to the side lines, so width has to be at least 2: a negative difference would
    // turn into a huge size_t. Content wider than width - 2 pushes the right line out and the
    // comparison fails.
    return "│" + pad(content, static_cast<std::size_t>(width - 2)) + "│";
}
std::string top(const std::string& title, int width) {
    // The title starts right after the corner and the line fills what is left. " Add Target (2/2)
    // " takes 18 cells, so a popup 96 wide gets 76 dashes.
    return "┌" + title + repeat("─", width - 2 - static_cast<int>(text_width(title))) + "┐";
}
std::string bottom(int width) {
    return "└" + repeat("─", width - 2) + "┘";
}

// A position in cells counted from zero, x across and y down. After a wide character x runs ahead
// of the character count, since such a character takes two columns.
struct StyleAt {
    std::uint16_t x;
    std::uint16_t y;
    Style style;
};

// One frame to draw and what to look at in it. rows pairs a screen row with its full text; rows
// and cells that are not listed go unchecked, and an empty styles list checks no style at all.
struct Case {
    std::string name;
    std::uint16_t width;
    std::uint16_t height;
    std::function<void(TuiApp&)> setup;
    std::vector<std::pair<std::uint16_t, std::string>> rows;
    std::vector<StyleAt> styles;
};

// The two targets fill opposite optional fields, one the vault and the other the subfolder, and
// differ in status, so a single table shows filled and empty cells side by side. No watch entries,
// templates or jobs are set; the cases for those tabs add their own.
TuiApp base_state() {
    AppConfig config;
    config.app_data_dir = "/tmp/app";
    // The fourth value is the subfolder and the fifth the vault, the reverse of the order in which
    // the table shows these two columns.
    config.targets = {Target{"notes", "notes", "/home/u/Notes", std::nullopt, std::string("MyVault"), "active"},
                      Target{"archive", "archive", "/home/u/Old", std::string("inbox"), std::nullopt, "archived"}};
    config.import.max_file_size_mb = 100;
    config.import.inject_frontmatter = true;
    return make_tui_app(std::move(config));
}

// The id, status, count and time vary between the job cases; source and target are the same for
// all of them unless a case changes the result afterwards.
Batch batch(std::string id, std::string status, int64_t count, const char* created) {
    Batch b;
    b.batch_id = std::move(id);
    b.source = "cli";
    b.target_id = "notes";
    b.status = std::move(status);
    b.source_count = count;
    // The parse result is dereferenced without a check, so created has to be a valid RFC 3339
    // time.
    b.created_at = *parse_rfc3339(created);
    return b;
}

// Help texts are taken from the catalog, so rewording one there does not break these cases. What
// they test is where the text lands and how it is cut.
const std::string kHelpTargets = std::string(translate_en("tui.help_targets"));
// The leading blank sets the columns used by the style checks: with the frame line in column 0,
// Targets covers columns 2 to 8 and Import 12 to 17. A change to a label moves the numbers of the
// tabs after it.
const std::string kTabRow = " Targets │ Import │ Watch │ Templates │ Jobs │ Service";

// Frames of 100x30. The content area ends on row 26 and the help box takes rows 27 to 29. With a
// table the description stands on row 3 above the box; without one it is the first line inside the
// box, which then starts on row 3.
std::vector<Case> wide_cases() {
    constexpr int W = 100;
    // These add up to 93, and five blanks between six columns make 98, the room inside a frame of
    // 100. The first column has two cells, which is why its header reads "De".
    const std::vector<std::size_t> target_widths = {2, 15, 10, 36, 15, 15};
    return {
        {"targets tab, modified, second row selected", W, 30,
         [](TuiApp& app) {
             // dirty puts "(modified)" into the title. Index 1 is screen row 8, because the header
             // stands on row 6 and the first target on row 7.
             app.dirty = true;
             app.selected = 1;
         },
         {{0, top("Pelmarin Settings (modified)", W)},
          {1, boxed(kTabRow, W)},
          {2, bottom(W)},
          {3, pad("Vaults that receive imports. The first active target is the default.", W)},
          {4, pad("", W)},
          {5, top("Targets", W)},
          {6, boxed(cols({"De", "Name", "Status", "Path", "Vault", "Subfolder"}, target_widths), W)},
          {7, boxed(cols({"*", "notes", "active", "/home/u/Notes", "MyVault", ""}, target_widths), W)},
          {8, boxed(cols({"", "archive", "archived", "/home/u/Old", "", "inbox"}, target_widths), W)},
          {9, boxed("", W)},
          {26, bottom(W)},
          {27, top("", W)},
          {28, boxed(kHelpTargets, W)},
          {29, bottom(W)}},
         {{0, 0, kDefault},
          {2, 1, kYellow}, {8, 1, kYellow}, {9, 1, kDefault}, {12, 1, kDefault},
          {0, 3, kCyan}, {67, 3, kCyan},
          {1, 6, kYellow}, {98, 6, kYellow}, {0, 6, kDefault},
          {1, 7, kDefault},
          {1, 8, kSelected}, {40, 8, kSelected}, {98, 8, kSelected}, {99, 8, kDefault},
          {1, 28, kDefault}}},

        {"import tab", W, 30,
         [](TuiApp& app) { app.tab = TuiTab::import; },
         {{1, boxed(kTabRow, W)},
          {3, top("Import", W)},
          {4, boxed("Size limit, frontmatter and language for imports.", W)},
          {5, boxed("", W)},
          {6, boxed("Max file size: 100 MB  [+/-]", W)},
          {7, boxed("Inject frontmatter: ON  [f]", W)},
          {8, boxed("Language: English  [l]", W)},
          {9, boxed("", W)},
          {26, bottom(W)},
          {28, boxed(std::string(translate_en("tui.help_import")), W)}},
         {{2, 1, kDefault}, {12, 1, kYellow}, {17, 1, kYellow}, {18, 1, kDefault},
          {1, 4, kCyan},
          {1, 6, kBold}, {15, 6, kBold}, {16, 6, kDefault}, {21, 6, kDefault}, {22, 6, kDarkGray}, {28, 6, kDarkGray},
          {1, 7, kBold}, {21, 7, kDefault}, {23, 7, kDarkGray},
          {11, 8, kDefault}, {18, 8, kDarkGray}}},

        {"import tab, frontmatter off, unknown language", W, 30,
         [](TuiApp& app) {
             // A language the screen has no name for is shown as English, and the value itself
             // stays "fr" in the working copy. The same frame covers the OFF text of the
             // frontmatter line.
             app.tab = TuiTab::import;
             app.config.import.inject_frontmatter = false;
             app.config.import.language = "fr";
         },
         {{7, boxed("Inject frontmatter: OFF  [f]", W)}, {8, boxed("Language: English  [l]", W)}},
         {}},

        {"watch tab without entries", W, 30,
         [](TuiApp& app) { app.tab = TuiTab::watch; },
         {{3, top("Watch", W)},
          {4, boxed("Folders watched for new files to import.", W)},
          {5, boxed("", W)},
          {6, boxed(std::string(translate_en("tui.no_watch_configs")), W)},
          {7, boxed("", W)},
          {28, boxed(std::string(translate_en("tui.help_watch")), W)}},
         {{1, 4, kCyan}, {1, 6, kDefault}}},

        {"watch tab with entries", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::watch;
             // This entry has nothing but a path, so its row shows what the table writes for
             // absent values: (default), (none), (all) and the default debounce of 2s. The next
             // entry fills all of these columns.
             WatchConfig a;
             a.path = "/home/u/Inbox";
             WatchConfig b;
             b.path = "/home/u/Scans";
             b.target = "notes";
             b.template_name = "scan";
             b.extensions = StringList{StringList::Many{{".pdf", ".png"}}};
             b.debounce_secs = 30;
             app.config.watch = {a, b};
             app.selected = 0;
         },
         {{3, pad("Folders watched for new files to import.", W)},
          {5, top("Watch", W)},
          {6, boxed(cols({"Path", "Target", "Template", "Extensions", "Debounce"}, {39, 15, 15, 15, 10}), W)},
          {7, boxed(cols({"/home/u/Inbox", "(default)", "(none)", "(all)", "2s"}, {39, 15, 15, 15, 10}), W)},
          {8, boxed(cols({"/home/u/Scans", "notes", "scan", ".pdf, .png", "30s"}, {39, 15, 15, 15, 10}), W)}},
         {{1, 7, kSelected}, {1, 8, kDefault}, {1, 6, kYellow}}},

        {"templates tab", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::templates;
             TemplateConfig t;
             t.name = "meeting";
             t.tags = {"work", "notes"};
             app.config.templates = {t};
         },
         {{3, pad("Templates defined in config.toml (read-only here).", W)},
          {5, top("Templates", W)},
          {6, boxed(cols({"Name", "Base", "Subfolder", "Tags"}, {20, 20, 30, 25}), W)},
          {7, boxed(cols({"meeting", "(none)", "(root)", "work, notes"}, {20, 20, 30, 25}), W)},
          {28, boxed(std::string(translate_en("tui.help_templates")), W)}},
         {{1, 7, kDefault}}},

        {"templates tab without templates", W, 30,
         [](TuiApp& app) { app.tab = TuiTab::templates; },
         {{3, top("Templates", W)},
          {4, boxed("Templates defined in config.toml (read-only here).", W)},
          {6, boxed("No templates configured.", W)}},
         {}},

        {"jobs tab", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::jobs;
             // Ids are cut to eight characters and statuses are shown as short words. The times
             // appear with the hours given at +00:00, so the expected text does not depend on the
             // time zone of the machine. The columns need just 65 of the 98 cells, but the
             // highlight still runs to column 98.
             app.jobs = {batch("0123456789abcdef", "success", 3, "2024-12-31T23:30:00+00:00"),
                         batch("fedcba98-7654", "partially_undone", 12, "2025-06-01T08:05:00+00:00")};
             app.selected = 1;
         },
         {{3, pad("Recent import batches. Press Enter to see the files of a batch.", W)},
          {5, top("Jobs", W)},
          {6, boxed(cols({"Batch", "Source", "Target", "Status", "Items", "Time"}, {10, 10, 12, 10, 6, 12}), W)},
          {7, boxed(cols({"01234567", "cli", "notes", "OK", "3", "12-31 23:30"}, {10, 10, 12, 10, 6, 12}), W)},
          {8, boxed(cols({"fedcba98", "cli", "notes", "Undone", "12", "06-01 08:05"}, {10, 10, 12, 10, 6, 12}), W)},
          {28, boxed(std::string(translate_en("tui.help_jobs")), W)}},
         {{1, 8, kSelected}, {98, 8, kSelected}, {1, 7, kDefault}}},

        {"jobs tab without jobs", W, 30,
         [](TuiApp& app) { app.tab = TuiTab::jobs; },
         {{5, top("Jobs", W)}, {6, boxed("No import jobs yet.", W)}, {7, boxed("", W)}},
         {}},

        {"job detail", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::jobs;
             app.jobs = {batch("0123456789abcdef", "failed", 2, "2024-12-31T23:30:00+00:00")};
             // An open detail replaces the job table with the items of that batch. It has no
             // description row, so the box starts on row 3 and the first item, the selected one,
             // is on row 5.
             app.detail_batch_id = "0123456789abcdef";
             QueueItem ok;
             // Cut to the 25 cells of the File column, ending in "tha" with no mark for the cut.
             // This item has a stored path, which is shown; the failed one below has none and
             // shows its source path.
             ok.source_name = "a-very-long-file-name-that-is-cut.md";
             ok.source_path = "/in/a.md";
             ok.stored_path = "/vault/a.md";
             ok.status = "success";
             QueueItem failed;
             failed.source_name = "b.md";
             failed.source_path = "/in/b.md";
             failed.status = "failed";
             app.job_items = {ok, failed};
         },
         {{3, top("Items in batch 01234567", W)},
          {4, boxed(cols({"File", "Status", "Path"}, {25, 10, 61}), W)},
          {5, boxed(cols({"a-very-long-file-name-tha", "OK", "/vault/a.md"}, {25, 10, 61}), W)},
          {6, boxed(cols({"b.md", "Failed", "/in/b.md"}, {25, 10, 61}), W)},
          {26, bottom(W)},
          {28, boxed("[Backspace] Back  [q] Quit", W)}},
         {{1, 4, kYellow}, {1, 5, kSelected}, {1, 6, kDefault}}},

        {"service tab", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::service;
             // A state with no word of its own is shown as it is. The styles on this tab split a
             // line into three parts: the label with the blank after it is bold, the value is
             // plain, and the grey hint begins at the blanks before its bracket.
             app.service_status = "start_pending";
             app.explorer_menu_installed = true;
             app.config.agent.watch_in_service = true;
         },
         {{3, top("Service", W)},
          {4, boxed("Windows service, Explorer context menu and health check", W)},
          {5, boxed("", W)},
          {6, boxed("Service status: start_pending", W)},
          {7, boxed("Watch in service: On  [w]", W)},
          {8, boxed("  [i] Service installed.  [s] Service started.  [S] Service stopped.  [u] Service uninstalled.", W)},
          {9, boxed("", W)},
          {10, boxed("Explorer menu: Installed", W)},
          {11, boxed("  [m] Context menu installed.  [M] Context menu removed.", W)},
          {12, boxed("", W)},
          {13, boxed("[D] Windows service", W)},
          {14, boxed("", W)}},
         {{1, 4, kCyan}, {1, 6, kBold}, {16, 6, kBold}, {17, 6, kDefault}, {19, 7, kDefault}, {22, 7, kDarkGray},
          {3, 8, kDarkGray}, {1, 10, kBold}, {16, 10, kDefault}, {3, 11, kDarkGray}, {1, 13, kDarkGray}}},

        {"service states: running, stopped, empty, error", W, 30,
         [](TuiApp& app) {
             // Running is shown as OK. The watch flag and the menu flag are left at their start
             // values, which gives the Off and Not installed texts that the case above does not
             // reach.
             app.tab = TuiTab::service;
             app.service_status = "running";
         },
         {{6, boxed("Service status: OK", W)},
          {7, boxed("Watch in service: Off  [w]", W)},
          {10, boxed("Explorer menu: Not installed", W)}},
         {}},
        {"service stopped", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::service;
             app.service_status = "stopped";
         },
         {{6, boxed("Service status: Failed", W)}},
         {}},
        {"service state not read yet", W, 30, [](TuiApp& app) { app.tab = TuiTab::service; },
         {{6, boxed("Service status: ...", W)}},
         {}},
        {"service query failed", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::service;
             // A text that starts with error: goes through unchanged, so the reason stays readable
             // on the status line.
             app.service_status = "error: access denied";
         },
         {{6, boxed("Service status: error: access denied", W)}},
         {}},

        {"status message with line breaks replaces the help", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::watch;
             // The status takes the help row behind a warning sign. The message box has a single
             // row, so each line break is drawn as one replacement cell instead of starting a new
             // line.
             app.status_message = "Found 2 issue(s).\n  - first\n  - second";
         },
         {{28, boxed("⚠ Found 2 issue(s).\uFFFD  - first\uFFFD  - second", W)}},
         {{1, 28, kDefault}}},

        {"popup over the targets tab", W, 30,
         [](TuiApp& app) {
             // The popup covers columns 2 to 97 and rows 2 to 8, and the cells beside it still
             // show the screen below. Row 8 is the selected target's row: columns 1 and 98 keep
             // the highlight while the popup's own cells are back to kDefault.
             app.selected = 1;
             app.input_mode = InputMode::add_target_path;
             app.pending_target_name = "notes2";
             app.input = "/tmp/vault";
         },
         {{1, boxed(kTabRow, W)},
          {2, "└─" + top(" Add Target (2/2) ", 96) + "─┘"},
          {3, "Va" + boxed("Vault path: []", 96) + "  "},
          {4, "  " + boxed("Name: notes2", 96) + "  "},
          {5, "┌T" + boxed("/tmp/vault", 96) + "─┐"},
          {6, "│D" + boxed("[o] browse folder   [Enter] confirm   [Esc] cancel   [Tab] complete", 96) + " │"},
          {7, "│*" + boxed("", 96) + " │"},
          {8, "│ " + bottom(96) + " │"},
          {9, boxed("", W)}},
         {{3, 3, kDefault}, {3, 5, kYellow}, {12, 5, kYellow}, {3, 6, kDarkGray},
          {1, 8, kSelected}, {50, 8, kDefault}, {98, 8, kSelected}}},

        {"popup of a watch prompt shows the entry's value", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::watch;
             WatchConfig w;
             w.path = "/in";
             w.extensions = StringList{StringList::Many{{".md", ".txt"}}};
             app.config.watch = {w};
             app.input_mode = InputMode::edit_watch_extensions;
             // edit_index picks the entry whose present value is shown in brackets. The input is
             // empty here, so the extensions come from the entry, joined with a comma and a blank.
             app.edit_index = 0;
         },
         {{2, "└─" + top(" Edit Extensions ", 96) + "─┘"},
          {3, "Fo" + boxed("Extensions (comma-separated, empty = all): [.md, .txt]", 96) + "  "},
          {4, "  " + boxed("", 96) + "  "},
          {5, "┌W" + boxed("[Enter] confirm  [Esc] cancel  [Backspace] delete", 96) + "─┐"}},
         {}},

        {"popup of the vault name shows the hint for an empty name", W, 30,
         [](TuiApp& app) {
             // The vault name is present but empty. The brackets then show the example text
             // instead of an empty pair.
             app.config.targets[1].obsidian_vault = "";
             app.input_mode = InputMode::edit_vault_name;
             app.edit_index = 1;
         },
         {{3, "Va" + boxed("Obsidian vault name (empty to clear): [e.g. MyNotes]", 96) + "  "}},
         {}},

        {"Chinese working copy", W, 30,
         [](TuiApp& app) {
             app.tab = TuiTab::import;
             // The language of the working copy decides the texts, saved or not. Each of these
             // characters takes two cells, so the second tab label lies on columns 9 to 16 instead
             // of 12 to 17.
             app.config.import.language = "zh-CN";
             app.dirty = true;
         },
         {{0, top("Pelmarin 设置 (已修改)", W)},
          {1, boxed(" 目标 │ 导入设置 │ 监控 │ 模板 │ 导入历史 │ 服务", W)},
          {3, top("导入设置", W)},
          {8, boxed("语言: 简体中文  [l]", W)},
          {28, boxed(std::string(translate("tui.help_import", "zh-CN")), W)}},
         {{8, 1, kDefault}, {9, 1, kYellow}, {16, 1, kYellow}, {17, 1, kDefault}}},

        {"CJK names are cut whole at the column edge", W, 30,
         [](TuiApp& app) { app.config.targets[0].name = "日本語ノートです"; },
         {{7, boxed(cols({"*", "日本語ノートで", "active", "/home/u/Notes", "MyVault", ""}, {2, 15, 10, 36, 15, 15}), W)}},
         {}},
    };
}

// Frames of 43x12, where columns have to give way: the target table drops Vault and Subfolder and
// shrinks Status to four cells. The expected texts are cut with substr, which counts bytes and
// matches cells as long as the text is ASCII.
std::vector<Case> narrow_cases() {
    constexpr int W = 43;
    const std::string desc = "Vaults that receive imports. The first active target is the default.";
    return {
        {"targets tab on 43x12", W, 12, [](TuiApp&) {},
         {{0, top("Pelmarin Settings", W)},
          {1, boxed(" Targets │ Import │ Watch │ Templates │ J", W)},
          {3, desc.substr(0, W)},
          {5, top("Targets", W)},
          {6, boxed(cols({"De", "Name", "Stat", "Path"}, {2, 15, 4, 15}), W)},
          {7, boxed(cols({"*", "notes", "acti", "/home/u/Notes"}, {2, 15, 4, 15}), W)},
          {8, bottom(W)},
          {9, top("", W)},
          {10, boxed(kHelpTargets.substr(0, W - 2), W)},
          {11, bottom(W)}},
         {{1, 7, kSelected}, {41, 7, kSelected}}},

        {"popup on 43x12 is 40 wide", W, 12,
         [](TuiApp& app) {
             // The popup is 40 wide and starts in column 2, which leaves one column of the screen
             // below on its right. The prompt "Obsidian vault name (empty to clear): " takes
             // exactly the 38 cells inside, so nothing of the bracket is left.
             app.input_mode = InputMode::edit_vault_name;
             app.edit_index = 0;
             app.input = "Vault";
         },
         {{2, "└─" + top(" Edit Vault Name ", 40) + "┘"},
          {3, "Va│Obsidian vault name (empty to clear): │i"},  // the bracket does not fit
          {4, "  │Vault" + pad("", 33) + "│ "},
          {5, "┌T│[Enter] confirm  [Esc] cancel  [Backsp│┐"},
          {6, "│D│" + pad("", 38) + "││"},
          {8, "└─└" + repeat("─", 38) + "┘┘"}},
         {{3, 4, kYellow}, {7, 4, kYellow}, {3, 5, kDarkGray}}},

        {"jobs tab with a CJK target on 43x12", W, 12,
         [](TuiApp& app) {
             app.tab = TuiTab::jobs;
             Batch b = batch("0123456789", "queued", 1, "2024-01-02T03:04:05+00:00");
             // Six wide characters take 12 cells and fill the Target column exactly; the blank
             // before the next column has to remain.
             b.target_id = "日本語ノート";
             app.jobs = {b};
         },
         {{6, boxed(cols({"Batch", "Source", "Target", "Stat"}, {10, 10, 12, 4}), W)},
          {7, boxed(cols({"01234567", "cli", "日本語ノート", "Queu"}, {10, 10, 12, 4}), W)}},
         {}},
    };
}

// Draws a fresh app once. The comparisons are EXPECT, so one run reports all wrong rows and cells
// of a case, with its name and position.
void check(const Case& c) {
    TuiApp app = base_state();
    c.setup(app);
    Buffer frame(c.width, c.height);
    draw_frame(frame, app);
    for (const auto& [y, text] : c.rows) EXPECT_EQ(frame.row_text(y), text) << c.name << ", row " << y;
    for (const StyleAt& s : c.styles) {
        const Style& got = frame.at(s.x, s.y).style;
        EXPECT_EQ(got, s.style) << c.name << ", cell " << s.x << "," << s.y << " symbol " << frame.at(s.x, s.y).symbol;
    }
}

TEST(DrawScreen, WideFrames) {
    for (const Case& c : wide_cases()) check(c);
}

TEST(DrawScreen, NarrowFrames) {
    for (const Case& c : narrow_cases()) check(c);
}

// The main point is that drawing returns for frames with no room, down to 0x0; the width check
// just gives the loop something to assert. The numbers 0 to 5 stand for the six tabs in the order
// of the tab row.
TEST(DrawScreen, TinyFramesAreClippedOnEveryTabAndPrompt) {
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes = {{0, 0}, {1, 1}, {10, 3}, {20, 5}, {41, 8}, {42, 9}};
    for (const auto& [w, h] : sizes) {
        for (int tab = 0; tab <= 5; ++tab) {
            for (InputMode mode : {InputMode::none, InputMode::add_target_path, InputMode::edit_watch_debounce}) {
                TuiApp app = base_state();
                app.tab = static_cast<TuiTab>(tab);
                // Both prompts open without the data they show: there is no pending name for the
                // target path, and no watch entry to read a debounce from.
                app.input_mode = mode;
                // Wide characters make the cut fall in the middle of a character in some of these
                // widths.
                app.status_message = "日本語の長いメッセージ";
                Buffer frame(w, h);
                draw_frame(frame, app);
                EXPECT_EQ(frame.width(), w);
            }
        }
    }
    TuiApp app = base_state();
    Buffer frame(20, 5);
    draw_frame(frame, app);
    // The title's 17 cells, one dash and the two corners make up the 20 columns.
    EXPECT_EQ(frame.row_text(0), "┌Pelmarin Settings─┐");
    // Five rows leave one for the tab content: the table keeps it, the description gives way.
    EXPECT_EQ(frame.row_text(3), "┌Targets───────────┐");
}

// A table with more rows than room follows the selection, and moving back inside the rows shown
// scrolls nothing; the frame records what it showed. In 60x14 the targets table has three rows,
// on screen rows 7 to 9.
TEST(DrawScreen, TablesScrollToTheSelectedRow) {
    TuiApp app = base_state();
    app.config.targets.clear();
    for (int i = 0; i < 30; ++i) {
        // Two digits in each name keep one name from being found inside another, and let the
        // offset be read back from the first name shown.
        const std::string name = (i < 10 ? "t0" : "t") + std::to_string(i);
        app.config.targets.push_back(Target{name, name, "/v/" + name, std::nullopt, std::nullopt, "active"});
    }
    // The steps build on each other, because the scroll offset is carried in app. After 29 the
    // rows 27 to 29 are shown, so 27 scrolls nothing, while 26 lies above them and moves the
    // offset to 26. Reordering the steps changes what they expect.
    struct Step {
        std::size_t selected;
        std::vector<std::string> shown;
        std::uint16_t highlighted_row;
    };
    const std::vector<Step> steps = {
        {0, {"t00", "t01", "t02"}, 7},
        {29, {"t27", "t28", "t29"}, 9},
        {27, {"t27", "t28", "t29"}, 7},
        {26, {"t26", "t27", "t28"}, 7},
        {3, {"t03", "t04", "t05"}, 7},
        {5, {"t03", "t04", "t05"}, 9},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.selected);
        app.selected = step.selected;
        Buffer frame(60, 14);
        draw_frame(frame, app);
        for (std::size_t i = 0; i < step.shown.size(); ++i) {
            const std::uint16_t y = static_cast<std::uint16_t>(7 + i);
            EXPECT_NE(frame.row_text(y).find(" " + step.shown[i] + " "), std::string::npos) << frame.row_text(y);
            // Column 2 lies inside the first table column, so its style tells whether the whole
            // row is highlighted.
            EXPECT_EQ(frame.at(2, y).style, y == step.highlighted_row ? kSelected : kDefault) << y;
        }
        EXPECT_EQ(app.table_rows_shown, 3u);
        // The offset written back is the index of the first row shown: "t27" gives 27.
        EXPECT_EQ(app.table_offset, std::stoul(step.shown[0].substr(1)));
    }

    // The same state in a frame with no room for a row shows none, and says so.
    Buffer tiny(60, 8);
    // The count from the frame before was 3 and has to be overwritten with 0, since the key
    // handling uses it to tell whether the selected row can be seen.
    draw_frame(tiny, app);
    EXPECT_EQ(app.table_rows_shown, 0u);
}

// The job list and a batch's item list follow the selection as well.
TEST(DrawScreen, JobAndItemTablesScrollToTheSelectedRow) {
    TuiApp app = base_state();
    app.tab = TuiTab::jobs;
    for (int i = 0; i < 12; ++i) {
        app.jobs.push_back(batch("j" + std::to_string(1000 + i), "success", 1, "2024-01-02T03:04:05+00:00"));
    }
    // Twelve jobs and room for three: selecting the last one shows 9 to 11 on rows 7 to 9, with
    // the highlight on the bottom row.
    app.selected = 11;
    Buffer frame(60, 14);
    draw_frame(frame, app);
    EXPECT_NE(frame.row_text(7).find("│j1009 "), std::string::npos) << frame.row_text(7);
    EXPECT_NE(frame.row_text(9).find("│j1011 "), std::string::npos) << frame.row_text(9);
    EXPECT_EQ(frame.at(2, 9).style, kSelected);

    // The same app and buffer go on from the job list, so the item table starts with the offset
    // that the job list left behind.
    app.detail_batch_id = "j1011";
    for (int i = 0; i < 12; ++i) {
        QueueItem item;
        item.source_name = "item-" + std::to_string(100 + i);
        item.status = "success";
        item.source_path = "/in/" + item.source_name;
        app.job_items.push_back(item);
    }
    app.selected = 11;
    draw_frame(frame, app);
    // The detail table has no description row above it: it ends on the last content row.
    bool shown = false;
    // The test searches all rows instead of naming one. The flag is needed because a selected item
    // that is nowhere on the screen would otherwise skip the style check and pass.
    for (std::uint16_t y = 0; y < 14; ++y) {
        if (frame.row_text(y).find("item-111") == std::string::npos) continue;
        shown = true;
        EXPECT_EQ(frame.at(2, y).style, kSelected) << frame.row_text(y);
    }
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace pelmarin::tui
