/*
 * Turns configuration entries, batches and queue items into the text rows of the screen's tables.
 * Each builder makes one row per element in the order given, which lets `selected` be compared
 * directly with the element's index. Absent optional values become a placeholder or an empty cell,
 * and helpers shorten ids, format times and translate statuses. The builders read their arguments
 * and change no state.
 */
#include "tui/table_rows.hpp"

#include <chrono>
#include <cstdio>

#include "common/unicode_text.hpp"
#include "i18n/catalog.hpp"
#include "platform/paths.hpp"

namespace pelmarin::tui {
namespace {

// A `selected` beyond the list matches no row, so nothing is highlighted.
Style row_style(std::size_t row, std::size_t selected) {
    return row == selected ? selected_row_style() : Style{};
}

std::string join(const std::vector<std::string_view>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    return text;
}

// Counts decoded characters, not bytes, so the cut never falls inside one: two characters of "éab"
// are 3 bytes. A shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        char32_t cp = 0;
        pos += decode_utf8_at(text, pos, cp);
    }
    return std::string(text.substr(0, pos));
}

}  // namespace

Style selected_row_style() {
    return Style{Color::white, Color::dark_gray, false};
}

std::string status_label(std::string_view status, std::string_view language) {
    struct Label {
        std::string_view status;
        std::string_view key;
    };
    static constexpr Label kLabels[] = {
        {"queued", "tui.status_queued"},       {"running", "tui.status_running"},
        {"success", "tui.status_success"},     {"duplicate", "tui.status_duplicate"},
        {"failed", "tui.status_failed"},       {"undone", "tui.status_undone"},
        {"partially_undone", "tui.status_undone"}, {"undo_skipped_modified", "tui.status_undone"},
    };
    // Three undo results share one label, so the table does not tell a partial undo from a full
    // one. A status missing from the list is shown as stored rather than hidden.
    for (const Label& label : kLabels) {
        if (label.status == status) return translate(label.key, language);
    }
    return std::string(status);
}

std::vector<Row> target_rows(const std::vector<Target>& targets, std::size_t selected) {
    std::vector<Row> rows;
    rows.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        // The star marks the first target, and only while its status is "active"; an active target
        // further down gets none.
        rows.push_back({{i == 0 && t.status == "active" ? "*" : "", t.name, t.status,
                         platform::path_to_text(t.root_path), t.obsidian_vault.value_or(""),
                         t.default_subfolder.value_or("")},
                        row_style(i, selected)});
    }
    return rows;
}

std::vector<Row> watch_rows(const std::vector<WatchConfig>& watch, std::string_view language, std::size_t selected) {
    std::vector<Row> rows;
    rows.reserve(watch.size());
    for (std::size_t i = 0; i < watch.size(); ++i) {
        const WatchConfig& w = watch[i];
        // The joined views point into w.extensions, which outlives this expression. An absent list
        // gets the translated text for all extensions, while a list that is present but empty
        // gives an empty cell.
        std::string extensions =
            w.extensions ? join(string_list_items(*w.extensions)) : translate("tui.all_extensions", language);
        rows.push_back({{platform::path_to_text(w.path), w.target.value_or("(default)"),
                         w.template_name.value_or("(none)"), std::move(extensions),
                         std::to_string(w.debounce_secs) + "s"},
                        row_style(i, selected)});
    }
    return rows;
}

std::vector<Row> template_rows(const std::vector<TemplateConfig>& templates) {
    std::vector<Row> rows;
    rows.reserve(templates.size());
    for (const TemplateConfig& t : templates) {
        // Takes no selection, so these rows keep the default style. The tags are wrapped as views
        // for `join`, which copies their text before the temporary vector goes away.
        rows.push_back({{t.name, t.base_template.value_or("(none)"), t.subfolder.value_or("(root)"),
                         join(std::vector<std::string_view>(t.tags.begin(), t.tags.end()))},
                        {}});
    }
    return rows;
}

std::vector<Row> job_rows(const std::vector<Batch>& jobs, std::string_view language, std::size_t selected) {
    std::vector<Row> rows;
    rows.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Batch& b = jobs[i];
        // The id is cut to its first 8 characters for display, so two batches could look alike
        // here; code that needs the identity must use batch_id itself.
        rows.push_back({{short_batch_id(b.batch_id), b.source, b.target_id, status_label(b.status, language),
                         std::to_string(b.source_count), job_time_text(b.created_at)},
                        row_style(i, selected)});
    }
    return rows;
}

std::vector<Row> job_item_rows(const std::vector<QueueItem>& items, std::string_view language, std::size_t selected) {
    std::vector<Row> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QueueItem& item = items[i];
        // Shows where the item was stored once that is known, and until then the path it came
        // from.
        rows.push_back({{item.source_name, status_label(item.status, language),
                         item.stored_path.value_or(item.source_path)},
                        row_style(i, selected)});
    }
    return rows;
}

std::vector<std::string> translate_keys(std::initializer_list<std::string_view> keys, const TuiApp& app) {
    // The language is looked up once, so all texts of one call are in the same language.
    const std::string language = tui_language(app);
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (std::string_view key : keys) texts.push_back(translate(key, language));
    return texts;
}

// Gives both forms of the list one shape, so callers need not tell a single text from several. The
// views borrow from `list`, which must outlive them and stay unchanged; passing a temporary and
// keeping the result would leave them dangling.
std::vector<std::string_view> string_list_items(const StringList& list) {
    if (const auto* one = std::get_if<StringList::One>(&list.value)) return {one->text};
    const auto& many = std::get<StringList::Many>(list.value);
    return std::vector<std::string_view>(many.texts.begin(), many.texts.end());
}

std::string short_batch_id(std::string_view batch_id) {
    return first_chars(batch_id, 8);
}

std::string job_time_text(UtcTime t) {
    // Rounds down, so 09:05:59 shows as 09:05, and flooring keeps times before the epoch on the
    // right day as well.
    const auto minutes = std::chrono::floor<std::chrono::minutes>(t);
    const auto day = std::chrono::floor<std::chrono::days>(minutes);
    const std::chrono::year_month_day date{day};
    // What is left after removing whole days is the time of day, between 00:00 and 23:59. No time
    // zone is applied, so the text is in UTC.
    const std::chrono::hh_mm_ss clock{minutes - day};
    char text[32];
    // Month and day come first, without the year, and zero padding keeps the width constant, as in
    // "03-07 09:05".
    std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
    return text;
}

}  // namespace pelmarin::tui
