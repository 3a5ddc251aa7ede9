/*
 * Paints one whole frame from the app state: the tab bar on top, the tab's content in the middle,
 * the status or help line at the bottom. The content methods translate their labels and hand rows
 * or lines to shared table and paragraph helpers. Tables that follow the selection also write back
 * to the app: table_offset carries over to the next frame, and table_rows_shown tells key handling
 * whether the selected row was visible. An open prompt is drawn last, so that it lies on top.
 */
#include "tui/draw_screen.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/catalog.hpp"
#include "tui/layout.hpp"
#include "tui/table_rows.hpp"
#include "tui/widgets.hpp"

namespace pelmarin::tui {
namespace {

const Style kCyan = Style::fg_only(Color::cyan);
const Style kYellow = Style::fg_only(Color::yellow);
const Style kDarkGray = Style::fg_only(Color::dark_gray);
const Style kBold = Style::bold_only();

// Lives for a single frame: it holds references to the buffer and the app, and reads the language
// once, so a change of language can take effect only with the next frame.
class Drawer {
public:
    Drawer(Buffer& frame, TuiApp& app) : frame_(frame), app_(app), language_(tui_language(app)) {}

    void draw() {
        // A tab without a table shows no row.
        app_.table_rows_shown = 0;
        // The middle part takes the spare height: 24 rows split into 3, 18 and 3. At 5 rows the
        // middle gets its 1 first, then the top its 3, and the bottom is left with 1.
        const Constraint parts[] = {Constraint::length(3), Constraint::min(1), Constraint::length(3)};
        const std::vector<Rect> areas = split_vertical(frame_.area(), parts);
        draw_tab_bar(areas[0]);
        // The content is drawn before the bottom line because it returns the help key. A status
        // message, while there is one, takes the place of the help.
        const char* help_key = draw_content(areas[1]);
        const Rect inner = draw_block(frame_, areas[2]);
        const std::string bottom =
            app_.status_message.empty() ? t(help_key) : fill_positional("⚠ {}", {app_.status_message});
        draw_paragraph(frame_, inner, {Line(bottom)});
    }

private:
    std::string t(std::string_view key) const { return translate(key, language_); }

    void draw_tab_bar(const Rect& area) {
        std::string title = t("tui.title");
        if (app_.dirty) title = fill_positional("{} {}", {title, t("tui.unsaved")});
        const Rect inner = draw_block(frame_, area, title);
        const std::vector<std::string> titles =
            translate_keys({"tui.tab_targets", "tui.tab_import", "tui.tab_watch", "tui.tab_templates", "tui.tab_jobs",
                            "tui.tab_service"},
                           app_);
        // The tab's enum value serves as the index into titles, so the titles must stay in the
        // order of the TuiTab values.
        draw_tabs(frame_, inner, titles, static_cast<std::size_t>(app_.tab), kYellow);
    }

    // Draws the tab's content; returns the key of its help line.
    const char* draw_content(const Rect& area) {
        switch (app_.tab) {
            case TuiTab::targets:
                draw_targets(area);
                return "tui.help_targets";
            case TuiTab::import:
                draw_import(area);
                return "tui.help_import";
            case TuiTab::watch:
                draw_watch(area);
                return "tui.help_watch";
            case TuiTab::templates:
                draw_templates(area);
                return "tui.help_templates";
            case TuiTab::jobs:
                // An open batch turns the jobs tab into its item list; handle_key tests the same
                // field, so the picture and the keys change together.
                if (app_.detail_batch_id) {
                    draw_job_detail(area);
                    return "tui.help_jobs_detail";
                }
                draw_jobs(area);
                return "tui.help_jobs";
            case TuiTab::service:
                draw_service(area);
                return "tui.help_service";
        }
        return "tui.help_targets";
    }

    // The description row above a table; returns the table's area.
    Rect split_description(const Rect& area, std::string_view description_key) {
        const Constraint parts[] = {Constraint::length(2), Constraint::min(1)};
        const std::vector<Rect> areas = split_vertical(area, parts);
        draw_paragraph(frame_, areas[0], {Line(t(description_key), kCyan)});
        return areas[1];
    }

    // A table whose rows follow the selection: it scrolls to keep the selected row in view.
    enum class Selection { none, follows };

    // Header keys, row cells and widths are matched by position, so adding or moving a column
    // means changing all three, including the function that builds the rows.
    void draw_table_in_block(const Rect& area, std::string_view title_key,
                             std::initializer_list<std::string_view> header_keys, std::vector<Row> rows,
                             std::vector<Constraint> widths, Selection selection) {
        Table table;
        for (std::string_view key : header_keys) table.header.cells.push_back(t(key));
        table.header.style = kYellow;
        table.rows = std::move(rows);
        table.widths = std::move(widths);
        draw_table_titled(area, t(title_key), table, selection);
    }

    void draw_table_titled(const Rect& area, const std::string& title, Table& table, Selection selection) {
        const Rect inner = draw_block(frame_, area, title);
        if (selection == Selection::follows) {
            const std::size_t room = table_rows_room(frame_, inner);
            // The previous offset goes in as well, so the view carries on from where the last
            // frame left it.
            app_.table_offset = scroll_offset(app_.table_offset, app_.selected, table.rows.size(), room);
            // Counts the rows that have both data and room: with 30 rows, room for 10 and offset
            // 25, that is 5. The offset is tested first because the unsigned subtraction would
            // otherwise wrap. row_selected in handle_key.cpp reads this count; if it were not set,
            // the 0 from draw() would remain and no row key would act.
            app_.table_rows_shown =
                app_.table_offset < table.rows.size() ? std::min(room, table.rows.size() - app_.table_offset) : 0;
            table.first_row = app_.table_offset;
        }
        draw_table(frame_, inner, table);
    }

    void draw_boxed_paragraph(const Rect& area, std::string_view title_key, const std::vector<Line>& lines) {
        const Rect inner = draw_block(frame_, area, t(title_key));
        draw_paragraph(frame_, inner, lines);
    }

    void draw_targets(const Rect& area) {
        const Rect table_area = split_description(area, "tui.desc_targets");
        draw_table_in_block(table_area, "tui.tab_targets",
                            {"tui.default_col", "tui.name_col", "tui.status_col", "tui.path_col", "tui.vault_col",
                             "tui.subfolder_col"},
                            target_rows(app_.config.targets, app_.selected),
                            {Constraint::length(2), Constraint::length(15), Constraint::length(10), Constraint::min(15),
                             Constraint::length(15), Constraint::length(15)},
                            Selection::follows);
    }

    void draw_import(const Rect& area) {
        const ImportConfig& import = app_.config.import;
        // Only the exact value zh-CN counts as Chinese. An unset language shows as English, which
        // agrees with the l key switching an unset value to zh-CN.
        const bool chinese = import.language && *import.language == "zh-CN";
        // Each setting is one line of three pieces: a bold label, the plain value, and the dim key
        // that changes it. The keys are fixed text here and must be kept in step with import_key.
        const std::vector<Line> lines = {
            Line(t("tui.desc_import"), kCyan),
            Line(),
            Line({{fill_positional("{} ", {t("tui.max_file_size")}), kBold},
                  {fill_positional("{} MB", {std::to_string(import.max_file_size_mb)}), {}},
                  {"  [+/-]", kDarkGray}}),
            Line({{fill_positional("{} ", {t("tui.frontmatter")}), kBold},
                  {import.inject_frontmatter ? "ON" : "OFF", {}},
                  {"  [f]", kDarkGray}}),
            Line({{fill_positional("{} ", {t("tui.language")}), kBold},
                  {chinese ? "简体中文" : "English", {}},
                  {"  [l]", kDarkGray}}),
        };
        draw_boxed_paragraph(area, "tui.tab_import", lines);
    }

    void draw_watch(const Rect& area) {
        // With nothing to list, the description moves inside the box and no table is drawn, so
        // table_rows_shown stays 0.
        if (app_.config.watch.empty()) {
            draw_boxed_paragraph(area, "tui.tab_watch",
                                 {Line(t("tui.desc_watch"), kCyan), Line(), Line(t("tui.no_watch_configs"))});
            return;
        }
        const Rect table_area = split_description(area, "tui.desc_watch");
        draw_table_in_block(table_area, "tui.tab_watch",
                            {"tui.path_col", "tui.target_col", "tui.template_col", "tui.extensions_col",
                             "tui.debounce_col"},
                            watch_rows(app_.config.watch, language_, app_.selected),
                            {Constraint::min(20), Constraint::length(15), Constraint::length(15),
                             Constraint::length(15), Constraint::length(10)},
                            Selection::follows);
    }

    void draw_templates(const Rect& area) {
        if (app_.config.templates.empty()) {
            draw_boxed_paragraph(area, "tui.tab_templates",
                                 {Line(t("tui.desc_templates"), kCyan), Line(), Line(t("tui.no_templates"))});
            return;
        }
        const Rect table_area = split_description(area, "tui.desc_templates");
        // Selection::none skips both the scrolling and the row count, so table_rows_shown stays 0
        // even when templates are listed.
        draw_table_in_block(table_area, "tui.tab_templates",
                            {"tui.name_col", "tui.base_col", "tui.subfolder_col", "tui.tags_col"},
                            template_rows(app_.config.templates),
                            {Constraint::length(20), Constraint::length(20), Constraint::min(30),
                             Constraint::length(25)},
                            Selection::none);
    }

    void draw_jobs(const Rect& area) {
        const Rect table_area = split_description(area, "tui.desc_jobs");
        // The description row is split off before this test, so it keeps its place whether or not
        // there are jobs.
        if (app_.jobs.empty()) {
            draw_boxed_paragraph(table_area, "tui.tab_jobs", {Line(t("tui.no_jobs"))});
            return;
        }
        draw_table_in_block(table_area, "tui.tab_jobs",
                            {"tui.batch_col", "tui.source_col", "tui.target_col", "tui.status_col", "tui.items",
                             "tui.time_col"},
                            job_rows(app_.jobs, language_, app_.selected),
                            {Constraint::length(10), Constraint::length(10), Constraint::length(12),
                             Constraint::length(10), Constraint::length(6), Constraint::length(12)},
                            Selection::follows);
    }

    // Needs detail_batch_id to hold a value, which draw_content checks before calling. Here
    // selected counts within job_items, not within the jobs list. The table is built by hand
    // because draw_table_in_block takes only a title key and has no way to pass the batch id.
    void draw_job_detail(const Rect& area) {
        Table table;
        for (std::string_view key : {"tui.item_name_col", "tui.item_status_col", "tui.item_path_col"}) {
            table.header.cells.push_back(t(key));
        }
        table.header.style = kYellow;
        table.rows = job_item_rows(app_.job_items, language_, app_.selected);
        table.widths = {Constraint::length(25), Constraint::length(10), Constraint::min(20)};
        // Every "{}" of the title takes the short id.
        std::string title = fill_named(t("tui.detail_title"), "{}", short_batch_id(*app_.detail_batch_id));
        draw_table_titled(area, title, table, Selection::follows);
    }

    void draw_service(const Rect& area) {
        const std::string& status = app_.service_status;
        std::string state;
        // The two known states get translated words, an empty status shows as dots, and other text
        // appears as it is, untranslated.
        if (status == "running") state = t("tui.status_success");
        else if (status == "stopped") state = t("tui.status_failed");
        else if (status.empty()) state = "...";
        else state = status;
        const std::string description = t("tui.desc_service");
        // Takes the description up to its first ASCII comma, so "Check, repair" would give
        // "Check". With no comma, find returns npos and the whole description becomes the label. A
        // change to that translated sentence can therefore change this label too.
        const std::string doctor_label = description.substr(0, description.find(','));
        // Case matters in the key hints: s starts the service and S stops it, m installs the menu
        // and M removes it. service_key must handle the same letters.
        const std::vector<Line> lines = {
            Line(description, kCyan),
            Line(),
            Line({{fill_positional("{} ", {t("tui.service_status_label")}), kBold}, {state, {}}}),
            Line({{fill_positional("{} ", {t("tui.watch_in_service_label")}), kBold},
                  {t(app_.config.agent.watch_in_service ? "tui.on" : "tui.off"), {}},
                  {"  [w]", kDarkGray}}),
            Line(fill_positional("  [i] {}  [s] {}  [S] {}  [u] {}",
                                 {t("tui.service_installed"), t("tui.service_started"), t("tui.service_stopped"),
                                  t("tui.service_uninstalled")}),
                 kDarkGray),
            Line(),
            Line({{fill_positional("{} ", {t("tui.explorer_status_label")}), kBold},
                  {t(app_.explorer_menu_installed ? "tui.installed" : "tui.not_installed"), {}}}),
            Line(fill_positional("  [m] {}  [M] {}",
                                 {t("tui.explorer_installed_msg"), t("tui.explorer_uninstalled_msg")}),
                 kDarkGray),
            Line(),
            Line(fill_positional("[D] {}", {doctor_label}), kDarkGray),
        };
        draw_boxed_paragraph(area, "tui.tab_service", lines);
    }

    Buffer& frame_;
    TuiApp& app_;
    std::string language_;
};

}  // namespace

void draw_screen(Buffer& frame, TuiApp& app) {
    Drawer(frame, app).draw();
}

void draw_frame(Buffer& frame, TuiApp& app) {
    draw_screen(frame, app);
    if (app.input_mode != InputMode::none) draw_input_popup(frame, app);
}

}  // namespace pelmarin::tui
