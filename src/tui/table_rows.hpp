#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "queue/repository/records.hpp"
#include "tui/tui_app.hpp"
#include "tui/widgets.hpp"

namespace pelmarin::tui {

// The highlighted row: bright white on dark gray.
Style selected_row_style();

// The display text of a batch or item status; a status the screen does not know shows as it is.
std::string status_label(std::string_view status, std::string_view language);

std::vector<Row> target_rows(const std::vector<Target>& targets, std::size_t selected);
std::vector<Row> watch_rows(const std::vector<WatchConfig>& watch, std::string_view language, std::size_t selected);
std::vector<Row> template_rows(const std::vector<TemplateConfig>& templates);
std::vector<Row> job_rows(const std::vector<Batch>& jobs, std::string_view language, std::size_t selected);
std::vector<Row> job_item_rows(const std::vector<QueueItem>& items, std::string_view language, std::size_t selected);

// The catalog texts of the keys in the working copy's language, in key order.
std::vector<std::string> translate_keys(std::initializer_list<std::string_view> keys, const TuiApp& app);

// The entries of the list, as views into it.
std::vector<std::string_view> string_list_items(const StringList& list);

// The first 8 characters of a batch id (all of it when shorter).
std::string short_batch_id(std::string_view batch_id);

// "%m-%d %H:%M" of the instant in UTC, whatever the machine's time zone.
std::string job_time_text(UtcTime t);

}  // namespace pelmarin::tui
