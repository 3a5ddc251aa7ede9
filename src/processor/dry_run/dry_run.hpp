#pragma once

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "config/toml_value.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

enum class DryRunAction { Copy, SkipDuplicate, SkipSizeLimit, SkipSymlink };

// "copy", "skip-duplicate", "skip-size-limit" or "skip-symlink"; never translated.
std::string_view dry_run_action_text(DryRunAction action);

// What an import would do with one path.
struct DryRunRow {
    std::string source;
    std::optional<std::string> target;                 // the routed target's name
    std::optional<std::string> matched_rule_template;  // the route's template
    std::optional<std::string> destination;
    DryRunAction action = DryRunAction::Copy;
    std::optional<std::string> template_name;
    std::optional<std::string> rendered_subfolder;
    std::optional<TomlTable> frontmatter_preview;
    bool operator==(const DryRunRow&) const = default;
};

// A row with its paths turned into text (parts that are not valid Unicode become U+FFFD).
DryRunRow new_dry_run_row(const std::filesystem::path& source, std::optional<std::string> target,
                          std::optional<std::string> matched_rule_template,
                          const std::optional<std::filesystem::path>& destination, DryRunAction action,
                          std::optional<std::string> template_name, std::optional<std::string> rendered_subfolder,
                          std::optional<TomlTable> frontmatter_preview);

// Plans an import of `paths` with the command's target, template and extra tags, file by file,
// without writing anything anywhere. Nothing is reserved, so two rows may name one destination.
Result<std::vector<DryRunRow>> plan_dry_run(const AppContext& ctx, const std::optional<std::string>& target,
                                            const std::optional<std::string>& template_name,
                                            const std::vector<std::string>& extra_tags,
                                            const std::vector<std::filesystem::path>& paths);

// The same plan handed to `row` one row at a time, as each file is planned, so that a plan of any
// size is made in bounded memory. A failure of `row` ends the plan with that failure; a plan that
// hands over no row ends as plan_dry_run does when it would return none.
using DryRunRowSink = std::function<Status(DryRunRow)>;
Status plan_dry_run_rows(const AppContext& ctx, const std::optional<std::string>& target,
                         const std::optional<std::string>& template_name, const std::vector<std::string>& extra_tags,
                         const std::vector<std::filesystem::path>& paths, const DryRunRowSink& row);

// The tab-separated plan: the translated header, then one line per row, "-" for absent values.
void print_dry_run_table(const std::vector<DryRunRow>& rows, std::string_view language,
                         std::ostream& out = std::cout);

// The same table written row by row: the header goes out with the first row, so that a plan
// which ends before its first row prints nothing, as a plan printed whole would not.
class DryRunTableWriter {
public:
    DryRunTableWriter(std::string language, std::ostream& out) : language_(std::move(language)), out_(&out) {}
    void write(const DryRunRow& row);

private:
    std::string language_;
    std::ostream* out_;
    bool started_ = false;
};

// The JSON form of one row (keys in their fixed order) and of a whole plan.
nlohmann::ordered_json dry_run_row_json(const DryRunRow& row);
nlohmann::ordered_json dry_run_plan_json(const std::vector<DryRunRow>& rows);

// The plan's JSON array pretty-printed with two-space indentation, as the whole array would be,
// but written row by row, so that no second copy of a large plan is built in memory.
void print_dry_run_json(const std::vector<DryRunRow>& rows, std::ostream& out = std::cout);

// The same array written as the rows come: a row's separator goes out before the next row, and
// finish() closes the array ("[]" when no row came).
class DryRunJsonWriter {
public:
    explicit DryRunJsonWriter(std::ostream& out) : out_(&out) {}
    void write(const DryRunRow& row);
    void finish();

private:
    std::ostream* out_;
    bool started_ = false;
};

// A frontmatter value as JSON of the same kind; a date-time becomes
// {"$__toml_private_datetime": "<its TOML text>"}.
nlohmann::ordered_json toml_value_json(const TomlValue& value);

}  // namespace pelmarin
