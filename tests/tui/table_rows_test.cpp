/*
 * Checks how settings data becomes table rows: the text of each cell and the style of the
 * highlighted row. Most tests build a few config or batch values, pass them to a row builder with
 * a selected index, and then compare the result in two halves, cell text through cells_of() and
 * highlight through highlighted(). The remaining tests cover the helpers for labels, translated
 * keys and extension lists. Everything runs in memory, with no terminal or files, and no state is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/time.hpp"
#include "tui/table_rows.hpp"

namespace pelmarin::tui {
namespace {

using Cells = std::vector<std::string>;

std::vector<Cells> cells_of(const std::vector<Row>& rows) {
    std::vector<Cells> cells;
    for (const Row& row : rows) cells.push_back(row.cells);
    return cells;
}

// Compares the whole style, so a row that matches only in colour or only in boldness does not
// count as highlighted.
std::vector<bool> highlighted(const std::vector<Row>& rows) {
    std::vector<bool> marks;
    for (const Row& row : rows) marks.push_back(row.style == selected_row_style());
    return marks;
}

// The text must be valid RFC 3339, because the parse result is dereferenced without a check.
UtcTime at(const char* text) {
    return *parse_rfc3339(text);
}

TEST(StatusLabel, MapsEveryKnownStatusAndKeepsOthers) {
    struct Case {
        const char* status;
        const char* language;
        const char* label;
    };
    // Three different undo statuses share one label. A status that is not known comes back
    // unchanged in either language, including one that differs only by case or a trailing space.
    const std::vector<Case> cases = {
        {"queued", "en", "Queued"},
        {"running", "en", "Running"},
        {"success", "en", "OK"},
        {"duplicate", "en", "Duplicate"},
        {"failed", "en", "Failed"},
        {"undone", "en", "Undone"},
        {"partially_undone", "en", "Undone"},
        {"undo_skipped_modified", "en", "Undone"},
        {"success", "zh-CN", "成功"},
        {"partially_undone", "zh-CN", "已撤销"},
        {"Success", "en", "Success"},  // exact comparison
        {"queued ", "en", "queued "},
        {"mystery", "zh-CN", "mystery"},
        {"", "en", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(status_label(c.status, c.language), c.label) << c.status;
}

TEST(TargetRows, MarksOnlyAnActiveFirstTargetAndTheSelectedRow) {
    const Target first{"a", "alpha", "/vaults/a", std::string("inbox"), std::string("Vault A"), "active"};
    const Target second{"b", "beta", "/vaults/b", std::nullopt, std::nullopt, "active"};
    // A copy that differs only in status, so a missing "*" can only come from the target not being
    // active.
    Target archived = first;
    archived.status = "archived";

    const auto rows = target_rows({first, second}, 1);
    EXPECT_EQ(cells_of(rows), (std::vector<Cells>{{"*", "alpha", "active", "/vaults/a", "Vault A", "inbox"},
                                                   {"", "beta", "active", "/vaults/b", "", ""}}));
    EXPECT_EQ(highlighted(rows), (std::vector<bool>{false, true}));
    // Spelled out in colours because highlighted() compares with selected_row_style() itself and
    // would accept whatever that returns.
    EXPECT_EQ(rows[1].style, (Style{Color::white, Color::dark_gray, false}));
    EXPECT_EQ(rows[0].style, Style{});

    // The mark does not move on to the next active target: second is active here, yet its first
    // cell stays empty.
    const auto without_default = target_rows({archived, second}, 0);
    EXPECT_EQ(without_default[0].cells[0], "");
    EXPECT_EQ(without_default[1].cells[0], "");
    EXPECT_EQ(without_default[0].cells[2], "archived");

    EXPECT_TRUE(target_rows({}, 0).empty());
}

TEST(TargetRows, PathThatIsNotUnicodeShowsReplacementCharacters) {
    // The byte 0xFF never occurs in valid UTF-8; this single byte becomes a single U+FFFD.
    const Target odd{"a", "a", std::filesystem::path(std::string("/v/\xff")), std::nullopt, std::nullopt, "active"};
    EXPECT_EQ(target_rows({odd}, 0)[0].cells[3], "/v/\uFFFD");
}

TEST(WatchRows, PlaceholdersAndExtensionForms) {
    WatchConfig bare;
    bare.path = "/in";
    WatchConfig full;
    full.path = "/in/docs";
    full.target = "notes";
    full.template_name = "daily";
    full.debounce_secs = 10;
    full.extensions = StringList{StringList::Many{{".md", ".txt"}}};
    WatchConfig one = bare;
    one.extensions = StringList{StringList::One{"md"}};
    WatchConfig empty_list = bare;
    // A list that is present but empty gives an empty cell, unlike bare, whose unset extensions
    // show as "(all)".
    empty_list.extensions = StringList{StringList::Many{{}}};

    const auto rows = watch_rows({bare, full, one, empty_list}, "en", 2);
    // The "2s" rows never set debounce_secs, so they also pin its default of 2.
    EXPECT_EQ(cells_of(rows), (std::vector<Cells>{{"/in", "(default)", "(none)", "(all)", "2s"},
                                                   {"/in/docs", "notes", "daily", ".md, .txt", "10s"},
                                                   {"/in", "(default)", "(none)", "md", "2s"},
                                                   {"/in", "(default)", "(none)", "", "2s"}}));
    EXPECT_EQ(highlighted(rows), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(watch_rows({bare}, "zh-CN", 0)[0].cells[3], "(全部)");
    // A selection past the end highlights nothing.
    EXPECT_EQ(highlighted(watch_rows({bare, full}, "en", 2)), (std::vector<bool>{false, false}));
}

TEST(TemplateRows, PlaceholdersAndNoHighlight) {
    TemplateConfig bare;
    bare.name = "plain";
    TemplateConfig full;
    full.name = "meeting";
    full.base_template = "plain";
    // The placeholder must reach the cell as written, not expanded to a date.
    full.subfolder = "meetings/{{date}}";
    full.tags = {"work", "notes"};
    const auto rows = template_rows({bare, full});
    EXPECT_EQ(cells_of(rows), (std::vector<Cells>{{"plain", "(none)", "(root)", ""},
                                                   {"meeting", "plain", "meetings/{{date}}", "work, notes"}}));
    EXPECT_EQ(highlighted(rows), (std::vector<bool>{false, false}));
}

TEST(JobRows, ShortIdLabelCountAndUtcTime) {
    Batch a;
    a.batch_id = "0123456789abcdef";
    a.source = "cli";
    a.target_id = "notes";
    a.status = "partially_undone";
    a.source_count = 12;
    a.created_at = at("2024-12-31T23:30:00+00:00");
    Batch b = a;
    b.batch_id = "abc";
    b.source = "watcher";
    b.target_id = "mixed";
    b.status = "weird";
    b.source_count = -3;
    // Seconds are cut off, not rounded: 22:05:59.999 shows as 22:05. The offset also moves the
    // date back a day.
    b.created_at = at("2025-01-02T00:05:59.999+02:00");  // 2025-01-01 22:05 UTC

    const auto rows = job_rows({a, b}, "en", 0);
    EXPECT_EQ(cells_of(rows), (std::vector<Cells>{{"01234567", "cli", "notes", "Undone", "12", "12-31 23:30"},
                                                   {"abc", "watcher", "mixed", "weird", "-3", "01-01 22:05"}}));
    EXPECT_EQ(highlighted(rows), (std::vector<bool>{true, false}));
    // The limit is eight characters, not bytes. Each of these takes three bytes in UTF-8, so a cut
    // at eight bytes would split the third one.
    EXPECT_EQ(short_batch_id("日本語日本語日本語"), "日本語日本語日本");
}

TEST(JobItemRows, StoredPathElseSourcePath) {
    QueueItem stored;
    stored.source_name = "a.md";
    stored.source_path = "/in/a.md";
    stored.stored_path = "/vault/a.md";
    stored.status = "success";
    QueueItem failed = stored;
    // source_path is still set from the copy, so the path cell falls back to "/in/a.md".
    failed.stored_path.reset();
    failed.status = "failed";
    const auto rows = job_item_rows({stored, failed}, "zh-CN", 1);
    EXPECT_EQ(cells_of(rows), (std::vector<Cells>{{"a.md", "成功", "/vault/a.md"}, {"a.md", "失败", "/in/a.md"}}));
    EXPECT_EQ(highlighted(rows), (std::vector<bool>{false, true}));
}

TEST(TranslateKeys, FollowsTheWorkingCopysLanguage) {
    TuiApp app;
    EXPECT_EQ(translate_keys({"tui.tab_targets", "tui.tab_jobs"}, app), (std::vector<std::string>{"Targets", "Jobs"}));
    // The same app is changed between calls, so the language has to be read on each call. An
    // unsupported one such as "fr" gives the English text.
    app.config.import.language = "zh-CN";
    EXPECT_EQ(translate_keys({"tui.tab_targets", "tui.tab_jobs"}, app), (std::vector<std::string>{"目标", "导入历史"}));
    app.config.import.language = "fr";
    EXPECT_EQ(translate_keys({"tui.tab_jobs"}, app), (std::vector<std::string>{"Jobs"}));
}

TEST(StringListItems, OneOrManyEntries) {
    EXPECT_EQ(string_list_items(StringList{StringList::One{"md"}}), (std::vector<std::string_view>{"md"}));
    EXPECT_EQ(string_list_items(StringList{StringList::Many{{"a", "b"}}}), (std::vector<std::string_view>{"a", "b"}));
    // No entries must give no items, rather than one empty item.
    EXPECT_TRUE(string_list_items(StringList{StringList::Many{}}).empty());
}

}  // namespace
}  // namespace pelmarin::tui
