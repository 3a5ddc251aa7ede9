/*
 * Pins down the table of user-visible texts and the functions that look them up and fill them in.
 * A hand-kept list of keys is compared with the table in both directions, and the same list then
 * drives the checks that hold for each text: both languages present, equal placeholders, no stray
 * tabs. Further tests fix the exact wording of selected texts. The last groups cover the path a
 * caller takes: translate() or translate_en() returns a template with its placeholders still in
 * it, and fill_positional() or fill_named() puts the values in.
 */
#include "i18n/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "i18n/catalog_table.hpp"

namespace pelmarin {
namespace {

// Every key the callers may ask for, by surface.
const std::vector<std::string_view> kAllKeys = {
    "agent.processed",
    "cli.added_target", "cli.archived_target", "cli.audit_clean", "cli.audit_duplicate",
    "cli.audit_fix_summary", "cli.audit_malformed", "cli.audit_missing", "cli.audit_not_regular", "cli.audit_orphan",
    "cli.audit_target_header", "cli.batch", "cli.batch_already_undone",
    "cli.cannot_remove_pending", "cli.com_feasibility", "cli.command", "cli.config_dir",
    "cli.config_valid", "cli.database", "cli.default_target", "cli.dry_run_table_header",
    "cli.explorer_removed", "cli.explorer_run_import_hidden", "cli.fail_check", "cli.fail_hint",
    "cli.icon", "cli.item_name", "cli.item_path", "cli.item_status", "cli.item_target",
    "cli.items", "cli.items_queued", "cli.json_table_mutual", "cli.no_active_targets",
    "cli.no_importable_files", "cli.no_input_paths", "cli.ok_check", "cli.queued_batch",
    "cli.registered", "cli.renamed_target", "cli.retried_items", "cli.routing_rule_multiple",
    "cli.routing_rule_single", "cli.service_status", "cli.source", "cli.status", "cli.target",
    "cli.target_list_header", "cli.target_path", "cli.undo_complete", "cli.undone_prefix",
    "cli.undone_suffix_failed", "cli.undone_suffix_partial", "cli.undone_suffix_success",
    "cli.unsupported_status", "cli.vault_failed", "cli.vault_files", "cli.vault_path",
    "cli.vault_storage", "cli.vault_target", "cli.warn_check", "cli.warn_hint",
    "config.target_already_configured", "config.target_archived", "config.target_name_empty",
    "config.target_name_invalid",
    "db.missing_index", "db.missing_table", "db.schema_outdated",
    "error.prefix",
    "explorer.install_unsupported", "explorer.menu_title", "explorer.sub_import",
    "explorer.sub_queue", "explorer.sub_settings", "explorer.uninstall_unsupported",
    "processor.file_exceeds_size", "processor.file_locked", "processor.file_not_exist",
    "processor.no_importable_files", "processor.no_input_paths", "processor.not_a_file",
    "processor.path_not_exist", "processor.template_duplicate", "processor.template_name_empty",
    "processor.template_self_inherit", "processor.template_unterminated",
    "queue.not_found",
    "service.already_stopped", "service.app_data_init", "service.install_unsupported",
    "service.removed", "service.run_unsupported", "service.start_unsupported", "service.started",
    "service.stop_channel_init", "service.stop_unsupported", "service.stopped",
    "service.uninstall_unsupported",
    "toast.duplicate_skipped", "toast.finish_failures_multiple", "toast.finish_failures_none",
    "toast.finish_failures_single", "toast.import_failed_before", "toast.imported_multiple",
    "toast.imported_none", "toast.imported_single", "toast.no_duplicates", "toast.queued_multiple",
    "toast.queued_none", "toast.queued_single", "toast.retry_hint", "toast.title",
    "toast.watch_import_ok", "toast.watch_import_ok_title", "toast.watch_import_queued",
    "toast.watch_import_queued_title", "toast.watch_import_warn", "toast.watch_import_warn_title",
    "tray.console_hint", "tray.menu_autostart_off", "tray.menu_autostart_on", "tray.menu_quit",
    "tray.menu_settings", "tray.tooltip_active", "tray.tooltip_idle", "tray.tooltip_watcher_stopped",
    "tui.add_target_hint", "tui.all_extensions", "tui.base_col", "tui.batch_col",
    "tui.cannot_remove_last", "tui.config_saved", "tui.debounce_col", "tui.default_changed",
    "tui.default_col", "tui.desc_import", "tui.desc_jobs", "tui.desc_service", "tui.desc_targets",
    "tui.desc_templates", "tui.desc_watch", "tui.detail_title", "tui.disabled",
    "tui.doctor_issues", "tui.doctor_ok", "tui.enabled", "tui.exiting",
    "tui.explorer_installed_msg", "tui.explorer_op_failed", "tui.explorer_status_label",
    "tui.explorer_uninstalled_msg", "tui.extensions_col", "tui.footer", "tui.frontmatter",
    "tui.help_import", "tui.help_jobs", "tui.help_jobs_detail", "tui.help_service",
    "tui.help_targets", "tui.help_templates", "tui.help_watch", "tui.import_title",
    "tui.installed", "tui.item_name_col", "tui.item_path_col", "tui.item_status_col",
    "tui.items",
    "tui.job_retried", "tui.job_retry_failed", "tui.job_undo_failed", "tui.job_undone",
    "tui.language", "tui.max_file_size", "tui.name_col", "tui.name_empty", "tui.name_invalid",
    "tui.no_jobs", "tui.no_templates", "tui.no_watch_configs", "tui.not_installed",
    "tui.obsidian_hint", "tui.off", "tui.on", "tui.path_col", "tui.prompt_obsidian_vault",
    "tui.prompt_subfolder", "tui.prompt_watch_debounce", "tui.prompt_watch_extensions",
    "tui.prompt_watch_path", "tui.prompt_watch_target", "tui.prompt_watch_template", "tui.removed",
    "tui.service_installed", "tui.service_op_failed", "tui.service_started",
    "tui.service_status_label", "tui.service_stopped", "tui.service_uninstalled", "tui.size_down",
    "tui.size_up", "tui.source_col", "tui.status_col", "tui.status_duplicate", "tui.status_failed",
    "tui.status_queued", "tui.status_running", "tui.status_success", "tui.status_undone",
    "tui.subfolder_col", "tui.subfolder_edit_hint", "tui.tab_import", "tui.tab_jobs",
    "tui.tab_service", "tui.tab_targets", "tui.tab_templates", "tui.tab_watch", "tui.tags_col",
    "tui.target_col", "tui.targets_title", "tui.template_col", "tui.templates_title",
    "tui.time_col", "tui.title", "tui.toggle_frontmatter", "tui.toggle_language", "tui.unsaved",
    "tui.vault_col", "tui.watch_in_service_label", "tui.watch_title",
    "watcher.duplicate",
};

// Collects the placeholders with their repeats but without their order, so two texts compare equal
// when each uses the same ones equally often. For "Target: {0} — {1} issue(s)" the result is "{0}"
// and "{1}"; a text with two bare slots gives "{}" twice.
std::multiset<std::string> placeholders_of(std::string_view text) {
    // Braces are excluded inside the match, so it cannot run from one placeholder into the next:
    // "{a}{b}" gives two matches, not one. Being static, the pattern is compiled once and not
    // again for each text.
    static const std::regex placeholder(R"(\{[^{}]*\})");
    std::multiset<std::string> found;
    // The iterator walks a std::string and its matches point into it, so this copy has to live as
    // long as the loop.
    const std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// The checks only work together: the listed keys are all different, the table has as many entries
// as the list, and each listed key is found. That leaves no room in the table for an unlisted key
// or a repeated one.
TEST(Catalog, HoldsExactlyTheKnownKeysOnce) {
    // Adding or removing a key means changing this number, the list and the table together.
    EXPECT_EQ(kAllKeys.size(), 231u);
    // A set drops repeats, so a key listed twice would make it smaller than the list.
    EXPECT_EQ(std::set<std::string_view>(kAllKeys.begin(), kAllKeys.end()).size(), kAllKeys.size());
    EXPECT_EQ(catalog_detail::kCatalog.size(), kAllKeys.size());
    for (std::string_view key : kAllKeys) {
        // A failed lookup returns this marker rather than an error, so comparing with it is how
        // the test notices a missing key.
        EXPECT_NE(translate_en(key), "<missing i18n key>") << key;
        EXPECT_NE(translate(key, "zh-CN"), "<missing i18n key>") << key;
    }
}

// A placeholder lost in translation would silently drop a value from the message, and an extra one
// would be shown to the user as it stands. Named placeholders may change places between the
// languages. Bare "{}" slots all look alike here, so a translation with several of them has to
// keep the values in the same order, because they are filled from left to right.
TEST(Catalog, BothColumnsHoldTextsWithTheSamePlaceholders) {
    for (std::string_view key : kAllKeys) {
        const std::string_view english = translate_en(key);
        const std::string chinese = translate(key, "zh-CN");
        EXPECT_FALSE(english.empty()) << key;
        EXPECT_FALSE(chinese.empty()) << key;
        EXPECT_EQ(placeholders_of(english), placeholders_of(chinese)) << key;
    }
}

// A text that is identical in both columns usually means that a translation was forgotten, so the
// exceptions are listed by key.
TEST(Catalog, OnlyTheProductNamesAndVaultReadTheSameInBothLanguages) {
    std::vector<std::string_view> same;
    for (std::string_view key : kAllKeys) {
        if (translate_en(key) == translate(key, "zh-CN")) same.push_back(key);
    }
    // The keys are gathered in the order of kAllKeys, so a new exception has to be inserted here
    // at the place it has in that list.
    EXPECT_EQ(same, (std::vector<std::string_view>{"explorer.menu_title", "toast.title", "tui.vault_col"}));
    EXPECT_EQ(translate("explorer.menu_title", "zh-CN"), "Pelmarin");
    EXPECT_EQ(translate("tui.vault_col", "zh-CN"), "Vault");
}

TEST(Catalog, DryRunHeaderIsFiveTabSeparatedTitles) {
    EXPECT_EQ(translate_en("cli.dry_run_table_header"), "Source Path\tTarget\tRule\tDestination\tAction");
    EXPECT_EQ(translate("cli.dry_run_table_header", "zh-CN"), "源路径\t目标\t规则\t目标位置\t操作");
    for (std::string_view language : {"en", "zh-CN"}) {
        const std::string header = translate("cli.dry_run_table_header", language);
        // Five titles need four separators, in either language.
        EXPECT_EQ(std::count(header.begin(), header.end(), '\t'), 4) << language;
        // Four tabs alone would also fit four titles with an empty last column; this rules that
        // out.
        EXPECT_NE(header.back(), '\t') << language;
    }
}

// The dry-run header is skipped by its key because its tabs separate columns. A tab in another
// text would make this test fail in whichever language holds it.
TEST(Catalog, NoOtherTextHoldsATab) {
    for (std::string_view key : kAllKeys) {
        if (key == "cli.dry_run_table_header") continue;
        EXPECT_EQ(translate_en(key).find('\t'), std::string_view::npos) << key;
        EXPECT_EQ(translate(key, "zh-CN").find('\t'), std::string::npos) << key;
    }
}

// Texts that other parts of the system print or match exactly, blanks included.
TEST(Catalog, EnglishTextsThatCallersRelyOn) {
    // The texts are compared as stored, before anything is filled in. Parts such as "{err:#}" or
    // "{LATEST_SCHEMA_VERSION}" are therefore plain characters here, and leading blanks and
    // padding count.
    struct Case { std::string_view key, text; } cases[] = {
        {"cli.cannot_remove_pending",
         "Cannot remove target '{}' — {} pending job(s) exist. Process or cancel them first."},
        {"cli.no_input_paths", "no input paths provided"},
        {"cli.no_importable_files", "no importable files found"},
        {"cli.json_table_mutual", "--json and --table cannot be used together"},
        {"cli.unsupported_status", "unsupported status filter: {status}"},
        {"cli.explorer_run_import_hidden", "explorer run-import is only intended for the hidden GUI launcher"},
        {"watcher.duplicate", "Another watcher instance is already running."},
        {"tui.name_empty", "Name cannot be empty"},
        {"tui.name_invalid", "Name: only letters, numbers, '-', '_' allowed"},
        {"cli.fail_hint", "  Hint: {hint}"},
        {"cli.warn_hint", "  Hint: {hint}"},
        {"cli.vault_path", "  Path:          {}"},
        {"cli.vault_files", "  Files imported: {}"},
        {"cli.vault_storage", "  Storage used:  {}"},
        {"cli.vault_failed", "  Failed:        {}"},
        {"tui.import_title", " Import "},
        {"tui.targets_title", " Targets "},
        {"tui.templates_title", " Templates "},
        {"tui.watch_title", " Watch "},
        {"cli.target_list_header", "default  target  name  status  path"},
        {"cli.audit_target_header", "Target: {0} — {1} issue(s)"},
        {"cli.audit_fix_summary", "Fixed: {0} missing cleaned, {1} duplicates resolved"},
        {"cli.vault_target", "Target: {0}{1}"},
        {"cli.routing_rule_multiple", "Routing rule: multiple"},
        {"cli.config_valid", "Config validation succeeded."},
        {"cli.com_feasibility", "Windows 11 Explorer COM feasibility probe"},
        {"cli.registered", "Registered"},
        {"cli.icon", "Icon"},
        {"explorer.install_unsupported", "Explorer context-menu installation is only supported on Windows"},
        {"explorer.sub_settings", "Settings..."},
        {"error.prefix", "ERROR [{code}]: {err:#}"},
        {"db.schema_outdated", "schema version out of date: {version} != {LATEST_SCHEMA_VERSION}"},
        {"queue.not_found", "{entity} not found: {id}"},
        {"toast.retry_hint", "Run: pelmarin jobs retry {batch_id}"},
        {"toast.import_failed_before", "Import failed before processing finished."},
        {"tray.console_hint", "Tray mode requires pelmarinw.exe. Use: pelmarinw tray"},
        {"tray.menu_autostart_on", "Auto-start ✓"},
        {"tray.tooltip_active", "Pelmarin - Watching {} dir(s)"},
        {"tui.title", "Pelmarin Settings"},
        {"tui.unsaved", "(modified)"},
        {"tui.removed", "Removed:"},
        {"tui.all_extensions", "(all)"},
        {"tui.detail_title", "Items in batch {}"},
        {"tui.status_success", "OK"},
        {"tui.status_undone", "Undone"},
        {"tui.prompt_watch_extensions", "Extensions (comma-separated, empty = all)"},
        {"tui.subfolder_edit_hint", "e.g. inbox, notes/incoming"},
        {"tui.no_watch_configs", "No watch paths configured. Use `pelmarin watch --add` to add one."},
        {"tui.exiting", "Exiting settings TUI."},
    };
    // English can be reached in two ways, directly and by language name, and both must give the
    // same text.
    for (const auto& c : cases) {
        EXPECT_EQ(translate_en(c.key), c.text) << c.key;
        EXPECT_EQ(translate(c.key, "en"), c.text) << c.key;
    }
}

TEST(Catalog, ChineseTextsGivenForTheScreens) {
    // Two keys may share one text, as "tui.tab_targets" and "tui.target_col" do, so a key cannot
    // be worked out from its translation.
    struct Case { std::string_view key, text; } cases[] = {
        {"tui.tab_targets", "目标"},         {"tui.target_col", "目标"},
        {"tui.tab_import", "导入设置"},      {"explorer.sub_import", "导入处理"},
        {"tui.tab_watch", "监控"},           {"tui.tab_templates", "模板"},
        {"tui.tab_jobs", "导入历史"},        {"tui.tab_service", "服务"},
        {"explorer.sub_queue", "仅入队"},    {"explorer.sub_settings", "设置..."},
        {"tui.on", "开"},                    {"tui.off", "关"},
        {"tui.title", "Pelmarin 设置"},
        {"tray.tooltip_active", "Pelmarin - 监控中 ({} 个目录)"},
        {"toast.finish_failures_single", "导入完成，规则 {rule} 后有 {count} 个失败。"},
        {"cli.undo_complete", "撤销完成: {} 已删除, {} 已跳过。"},
        {"watcher.duplicate", "已有另一个监控实例在运行。"},
    };
    // Literals and table must use the same encoding, since the comparison is byte by byte.
    for (const auto& c : cases) EXPECT_EQ(translate(c.key, "zh-CN"), c.text) << c.key;
}

// The service tab labels the doctor key with the description's text before its first ",".
TEST(Catalog, ServiceDescriptionStartsWithTheServiceNameBeforeAComma) {
    const std::string_view english = translate_en("tui.desc_service");
    // substr stops just before the comma, so the label is free of it; rewording the start of the
    // description changes the label as well.
    EXPECT_EQ(english.substr(0, english.find(',')), "Windows service");
    // This looks for the ASCII comma. The full-width comma usual in Chinese text is a different,
    // multi-byte character and would not be found, so the translation has to keep the ASCII one.
    EXPECT_NE(translate("tui.desc_service", "zh-CN").find(','), std::string::npos);
}

// The language name is matched whole: other case, surrounding blanks, an underscore or the bare
// "zh" do not select Chinese. Whatever does not match, the empty name included, falls back to
// English instead of failing.
TEST(Translate, OnlyExactZhCnSelectsChinese) {
    EXPECT_EQ(translate("tui.on", "zh-CN"), "开");
    for (std::string_view language : {"en", "", "zh-cn", "zh", " zh-CN", "zh-CN ", "ZH-CN", "zh_CN", "fr"}) {
        EXPECT_EQ(translate("tui.on", language), "On") << '"' << language << '"';
    }
}

TEST(Translate, UnknownKeyGivesMissingMarkerInEveryLanguage) {
    // Near misses of the real key "tui.on": other case, a blank at either end, one letter short,
    // and one part too many. "a" sorts before all listed keys and "zzz" after them, so both ends
    // of an ordered search are tried too.
    for (std::string_view key : {"", "tui.nope", "TUI.ON", "tui.on ", " tui.on", "tui.o", "tui.on.x",
                                 "a", "zzz"}) {
        EXPECT_EQ(translate_en(key), "<missing i18n key>") << key;
        EXPECT_EQ(translate(key, "en"), "<missing i18n key>") << key;
        EXPECT_EQ(translate(key, "zh-CN"), "<missing i18n key>") << key;
    }
    // The marker is 18 characters long, with no terminating null counted in.
    EXPECT_EQ(translate_en("nope").size(), 18u);
}

// Changing the returned string must not reach the table, or the second lookup would give "On!".
TEST(Translate, ReturnedTextIsTheCallersOwnCopy) {
    std::string first = translate("tui.on", "en");
    first += "!";
    EXPECT_EQ(translate("tui.on", "en"), "On");
}

// The first value goes to the leftmost slot: "3" is the deleted count and "1" the skipped count,
// so callers have to pass values in the order of the text.
TEST(FillPositional, ReplacesSlotsInOrder) {
    EXPECT_EQ(fill_positional(translate_en("cli.undo_complete"), {"3", "1"}),
              "Undo complete: 3 deleted, 1 skipped.");
    EXPECT_EQ(fill_positional(translate_en("cli.cannot_remove_pending"), {"work", "2"}),
              "Cannot remove target 'work' — 2 pending job(s) exist. Process or cancel them first.");
}

// After a replacement the search goes on behind the inserted value. Starting again from the front,
// "a {} b {} c" with "{}" and "x" would find the inserted "{}" first and end as "a x b {} c".
TEST(FillPositional, InsertedValuesAreNeverSubstitutedAgain) {
    EXPECT_EQ(fill_positional(translate_en("cli.undo_complete"), {"{}", "1"}),
              "Undo complete: {} deleted, 1 skipped.");
    EXPECT_EQ(fill_positional("a {} b {} c", {"{}", "x"}), "a {} b x c");
    // The two values together spell a slot, which has to stay as text.
    EXPECT_EQ(fill_positional("{}{}", {"{", "}"}), "{}");
}

// A mismatch in number is no error: a slot without a value stays visible as "{}", and a value
// without a slot is dropped. Only the exact pair "{}" is a slot, so "{name}" does not use up a
// value.
TEST(FillPositional, ExtraSlotsOrValuesAreLeftAlone) {
    EXPECT_EQ(fill_positional("{} and {}", {"one"}), "one and {}");
    EXPECT_EQ(fill_positional("only {}", {"one", "two"}), "only one");
    EXPECT_EQ(fill_positional("no slot", {"one"}), "no slot");
    EXPECT_EQ(fill_positional("{name} {}", {"x"}), "{name} x");
}

// The placeholder is passed with its braces and replaced wherever it occurs. Replacing "{count}"
// by itself must come to an end, which needs a search that moves past each inserted value.
TEST(FillNamed, ReplacesEveryOccurrenceOnce) {
    EXPECT_EQ(fill_named("{count} of {count}", "{count}", "2"), "2 of 2");
    EXPECT_EQ(fill_named("{count}!", "{count}", "{count}"), "{count}!");
    EXPECT_EQ(fill_named("{a}{b}", "{b}", "{a}"), "{a}{a}");
    EXPECT_EQ(fill_named("no placeholder", "{count}", "2"), "no placeholder");
}

// Filling goes by name, so the calls need not follow the text: "{count}" is filled first although
// "{rule}" stands before it. Each call reads the result of the one before, so a value that itself
// spells a later placeholder would be replaced in turn.
TEST(FillNamed, ChineseTextMayOrderNamedPlaceholdersDifferently) {
    std::string text = translate("toast.finish_failures_single", "zh-CN");
    text = fill_named(text, "{count}", "2");
    text = fill_named(text, "{rule}", "pdfs");
    EXPECT_EQ(text, "导入完成，规则 pdfs 后有 2 个失败。");
}

}  // namespace
}  // namespace pelmarin
