/*
 * Works out what an import would do with the given paths and prints the outcome as a table or as
 * JSON. plan_dry_run_rows opens the queue database and feeds the inputs to a Planner, which
 * expands folders, checks, hashes and routes the files, and hands rows to a sink as they are made;
 * plan_dry_run takes the same path with a sink that collects them. The writers print one row at a
 * time, and the print functions push a finished list through them. The JSON writer needs finish()
 * after its last row to close the array, while the table needs no ending.
 */
#include "processor/dry_run/dry_run.hpp"

#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "common/terminal_text.hpp"
#include "config/excluded_folders.hpp"
#include "config/routing.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "processor/destination/destination.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "processor/source/validate_source.hpp"
#include "processor/template/apply_template.hpp"
#include "processor/template/find_template.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::cli";

// Looks at what a link leads to. A lookup that fails, as for a link to nothing, counts as no.
bool names_file_or_folder(const std::filesystem::path& path) {
    const auto followed = platform::file_info(path);
    return followed && (followed->kind == platform::FileKind::Regular || followed->kind == platform::FileKind::Directory);
}

std::string language_of(const AppContext& ctx) { return ctx.config.import.language.value_or("en"); }

// Symlinks and files over the size limit are turned away before routing, so such a row has only
// its source and action. A duplicate is found after routing and names its target too.
DryRunRow skip_row(const std::filesystem::path& source, DryRunAction action) {
    return new_dry_run_row(source, std::nullopt, std::nullopt, std::nullopt, action, std::nullopt, std::nullopt,
                           std::nullopt);
}

std::optional<std::string> extension_of(const std::filesystem::path& file) {
    const auto ext = file.extension();
    if (ext.empty()) return std::nullopt;
    // The extension starts with its dot, so ".md" gives "md". A name that ends in a dot, such as
    // "note.", has the extension "." and gives an empty string, not an absent value.
    return platform::path_to_text(ext).substr(1);
}

// Plans inputs one after another and passes the rows to the sink. It keeps references to the
// configuration, repository, options and sink, so all of these must outlive it; plan_dry_run_rows
// holds it as a local for that reason.
class Planner {
public:
    Planner(const AppContext& ctx, QueueRepository& repo, const std::optional<std::string>& target,
            const std::optional<std::string>& template_name, const std::vector<std::string>& extra_tags,
            const DryRunRowSink& row)
        : cfg_(ctx.config), repo_(repo), target_(target), template_name_(template_name), extra_tags_(extra_tags),
          skips_{import_excluded_folders(ctx.config), true}, row_(row) {}

    // The name and folder checks run before the input is inspected or walked, and a failure of
    // either ends the plan.
    Status plan_input(const std::filesystem::path& input) {
        PEL_TRY_STATUS(check_input_name(input));
        PEL_TRY_STATUS(check_input_folder(cfg_, input));
        auto info = platform::link_info(input).context_text("failed to inspect " + platform::path_to_text(input));
        if (!info) return std::move(info).error();
        // A link named here to a file is queued as the file it names, and one to a folder is
        // walked as that folder: the expansion gives both, as it does for the import.
        if (info->kind == platform::FileKind::Symlink && !names_file_or_folder(input))
            return add(skip_row(input, DryRunAction::SkipSymlink));
        // Each file is planned as the walk finds it, so that no list of a large folder is kept.
        // A failure of planning is returned as it is; one of the walk becomes "failed to scan path".
        std::optional<ErrorChain> own_failure;
        // The walk hands back one status for its own failures and for those of the callback, so
        // the callback also keeps a copy of its failure to tell the two apart.
        auto walked = visit_input_files(
            input,
            [&](std::filesystem::path file) -> Status {
                auto planned = plan_file(file);
                if (!planned) own_failure = planned.error();
                return planned;
            },
            skips_);
        // This test must come before the context below is added, or a planning failure would be
        // reported as a failed scan.
        if (own_failure) return std::move(*own_failure);
        return std::move(walked).context([&] { return "failed to scan path " + platform::path_to_text(input); });
    }

    bool planned_any() const { return planned_any_; }

private:
    // The sink's status is returned as it is, so a sink that fails stops the walk and the plan.
    // Skip rows pass through here as well and count as planned.
    Status add(DryRunRow row) {
        planned_any_ = true;
        return row_(std::move(row));
    }

    // Takes one file through the checks in order: link, size, hash, route, duplicate, template,
    // destination. The first that settles the matter adds a row and returns. A file over the size
    // limit is therefore never hashed, and a duplicate never reaches template rendering.
    Status plan_file(const std::filesystem::path& file) {
        const std::string file_text = platform::path_to_text(file);
        auto info = platform::link_info(file).context_text("failed to inspect " + file_text);
        if (!info) return std::move(info).error();
        if (info->kind == platform::FileKind::Symlink) return add(skip_row(file, DryRunAction::SkipSymlink));
        auto size = validate_source(file, cfg_.import.max_file_size_mb);
        if (!size) {
            // The size limit is told from other validation failures by the wording of the message
            // alone. If validate_source words it differently, a file over the limit ends the whole
            // plan instead of giving a skip row.
            if (size.error().outermost_message().find("exceeds max size") != std::string::npos)
                return add(skip_row(file, DryRunAction::SkipSizeLimit));
            return std::move(size).error().context("failed to validate " + file_text);
        }
        auto sha256 = sha256_file(file).context_text("failed to hash " + file_text);
        if (!sha256) return std::move(sha256).error();
        PEL_TRY(const auto route, resolve_route(cfg_, file, *size, target_, template_name_));
        PEL_TRY_STATUS(check_target_root(route.target));
        // The lookup takes the target and the hash together, so content recorded for one target is
        // still planned as a copy into another. Planning records nothing, so two equal new files
        // in one plan both come out as copies.
        PEL_TRY(const auto recorded, repo_.find_manifest_record(route.target.target_id, *sha256));
        if (recorded) {
            // Even a record whose stored file is gone counts: the plan shows the manifest's view.
            return add(new_dry_run_row(file, route.target.name, route.template_name, std::nullopt,
                                       DryRunAction::SkipDuplicate, std::nullopt, std::nullopt, std::nullopt));
        }

        std::optional<ResolvedTemplate> resolved;
        // A template named by the route must be found, and its absence ends the plan. Only without
        // one is a template selected by the file and its size.
        if (route.template_name) {
            PEL_TRY(auto found, find_template(cfg_.templates, *route.template_name));
            resolved = std::move(found);
        } else if (auto selected = select_template(cfg_, file, *size)) {
            // A rule's template that does not resolve only means the file is planned without one.
            if (auto found = find_template(cfg_.templates, selected->name)) resolved = std::move(found).value();
        }

        const auto name = file.filename();
        // A path that ends in a separator has no file name; "file" stands in so that the template
        // and the destination still have one.
        const std::string source_name = name.empty() ? std::string("file") : platform::path_to_text(name);
        std::optional<ResolvedTemplate> applied;
        if (resolved) {
            TemplateContext context;
            context.source_path = file_text;
            context.source_name = source_name;
            context.file_ext = extension_of(file);
            context.file_size = *size;
            context.sha256 = *sha256;
            context.target_name = route.target.name;
            // No batch exists for a plan, so templates get this fixed text. The time below is
            // taken per file and can differ between rows.
            context.batch_id = "dry-run";
            context.imported_at = now_utc();
            applied = apply_template(*resolved, context, extra_tags_);
        }
        std::optional<TomlTable> preview;
        if (applied) preview = frontmatter_preview(file, extension_of(file), applied->frontmatter);
        const std::optional<std::string> subfolder = applied ? applied->subfolder : std::nullopt;
        // The plan has no subfolder of the item's own, so the template's, the target's default and
        // the root are left, in that order. A subfolder that escapes the root ends the whole plan,
        // unlike an unfit name, which only loses its file.
        PEL_TRY(const auto folder, destination_folder(route.target, std::nullopt, subfolder));
        // The import fails only the item whose destination the file system cannot hold as
        // spelled (its own name, or the folder its template names), so the plan passes over
        // that file and goes on.
        const auto planned = join_file_name(folder, source_name);
        // Holds the failure of the join or of the check, whichever came first. It must be settled
        // before unique_destination, which applies the same check and whose failure would end the
        // plan.
        const Status fits = planned ? check_destination(route.target.root_path, *planned) : Status(planned.error());
        if (!fits) {
            // Success without a row: the walk goes on and planned_any_ stays as it was. If this
            // happens to every file, the plan ends with the "no importable files" message.
            log_warn(kLogTarget, fits.error().outermost_message());
            return {};
        }
        // With "a.md" already in the folder this gives "a-1.md".
        PEL_TRY(const auto destination, unique_destination(folder, source_name));
        return add(new_dry_run_row(file, route.target.name, route.template_name, destination, DryRunAction::Copy,
                                   applied ? std::optional<std::string>(applied->name) : std::nullopt, subfolder,
                                   std::move(preview)));
    }

    // What the import will write: a note's own frontmatter keeps its values, so a template field
    // of the same name is left out of the note and must be left out of the preview too.
    TomlTable frontmatter_preview(const std::filesystem::path& file, const std::optional<std::string>& ext,
                                  const TomlTable& rendered) const {
        // Without injection, or for a file that is not Markdown, the note's text plays no part and
        // the rendered fields are shown whole.
        if (!cfg_.import.inject_frontmatter || !is_markdown_ext(ext)) return rendered;
        std::string text;
        // A note that cannot be read or is not valid UTF-8 does not fail the plan; its preview is
        // the unfiltered fields. Otherwise a note that has "title" and a template giving "title"
        // and "tags" leave only "tags".
        if (platform::read_regular_file(file, text) != 0 || !is_valid_utf8(text)) return rendered;
        return frontmatter_fields_written(text, rendered);
    }

    const AppConfig& cfg_;
    QueueRepository& repo_;
    const std::optional<std::string>& target_;
    const std::optional<std::string>& template_name_;
    const std::vector<std::string>& extra_tags_;
    const InputWalkSkips skips_;
    const DryRunRowSink& row_;
    bool planned_any_ = false;
};

}  // namespace

std::string_view dry_run_action_text(DryRunAction action) {
    switch (action) {
        case DryRunAction::Copy: return "copy";
        case DryRunAction::SkipDuplicate: return "skip-duplicate";
        case DryRunAction::SkipSizeLimit: return "skip-size-limit";
        case DryRunAction::SkipSymlink: return "skip-symlink";
    }
    // Reached only by a value outside the enum. The switch has no default case, so a compiler that
    // checks enum switches can point out an enumerator added without a text.
    return "copy";
}

DryRunRow new_dry_run_row(const std::filesystem::path& source, std::optional<std::string> target,
                          std::optional<std::string> matched_rule_template,
                          const std::optional<std::filesystem::path>& destination, DryRunAction action,
                          std::optional<std::string> template_name, std::optional<std::string> rendered_subfolder,
                          std::optional<TomlTable> frontmatter_preview) {
    DryRunRow row;
    row.source = platform::path_to_text(source);
    row.target = std::move(target);
    row.matched_rule_template = std::move(matched_rule_template);
    // An absent destination stays absent, so that the table shows "-" and the JSON null.
    if (destination) row.destination = platform::path_to_text(*destination);
    row.action = action;
    row.template_name = std::move(template_name);
    row.rendered_subfolder = std::move(rendered_subfolder);
    row.frontmatter_preview = std::move(frontmatter_preview);
    return row;
}

Status plan_dry_run_rows(const AppContext& ctx, const std::optional<std::string>& target,
                         const std::optional<std::string>& template_name, const std::vector<std::string>& extra_tags,
                         const std::vector<std::filesystem::path>& paths, const DryRunRowSink& row) {
    // Tested before the database is opened, so a call without paths never touches it.
    if (paths.empty()) return ErrorChain::message(translate("cli.no_input_paths", language_of(ctx)));
    PEL_TRY(auto conn, open_queue_db(ctx));
    QueueRepository repo(conn);
    Planner planner(ctx, repo, target, template_name, extra_tags, row);
    // Inputs are planned in the order given and the first failure ends the plan. Rows already
    // handed to the sink are not taken back.
    for (const auto& input : paths) PEL_TRY_STATUS(planner.plan_input(input));
    if (!planner.planned_any()) return ErrorChain::message(translate("cli.no_importable_files", language_of(ctx)));
    return {};
}

Result<std::vector<DryRunRow>> plan_dry_run(const AppContext& ctx, const std::optional<std::string>& target,
                                            const std::optional<std::string>& template_name,
                                            const std::vector<std::string>& extra_tags,
                                            const std::vector<std::filesystem::path>& paths) {
    // Rows gathered before a failure are dropped with it; the caller gets either the whole plan or
    // the error.
    std::vector<DryRunRow> rows;
    PEL_TRY_STATUS(plan_dry_run_rows(ctx, target, template_name, extra_tags, paths, [&](DryRunRow row) -> Status {
        rows.push_back(std::move(row));
        return {};
    }));
    return rows;
}

void DryRunTableWriter::write(const DryRunRow& row) {
    if (!started_) {
        *out_ << translate("cli.dry_run_table_header", language_) << "\n";
        started_ = true;
    }
    // Escaped, a tab in a file name cannot shift the columns either.
    auto cell = [](const std::optional<std::string>& value) {
        // The action needs no such escaping, being one of four fixed words.
        return value ? terminal_text(*value) : std::string("-");
    };
    *out_ << terminal_text(row.source) << '\t' << cell(row.target) << '\t' << cell(row.matched_rule_template) << '\t'
          << cell(row.destination) << '\t' << dry_run_action_text(row.action) << "\n";
}

void print_dry_run_table(const std::vector<DryRunRow>& rows, std::string_view language, std::ostream& out) {
    // The header stands even over a plan of no row.
    if (rows.empty()) out << translate("cli.dry_run_table_header", language) << "\n";
    // The writer puts out the header with its first row, which is why the line above prints it
    // only for an empty list.
    DryRunTableWriter table(std::string(language), out);
    for (const auto& row : rows) table.write(row);
    out.flush();
}

// Works by recursion: arrays and tables convert their elements through this same function, so a
// date-time nested at any depth gets its wrapper. Keys keep the order in which the table yields
// them.
nlohmann::ordered_json toml_value_json(const TomlValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, TomlDateTime>) {
                nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
                wrapped["$__toml_private_datetime"] = toml_datetime_text(v);
                return wrapped;
            } else if constexpr (std::is_same_v<T, TomlArray>) {
                nlohmann::ordered_json array = nlohmann::ordered_json::array();
                for (const auto& element : v) array.push_back(toml_value_json(element));
                return array;
            } else if constexpr (std::is_same_v<T, TomlTable>) {
                nlohmann::ordered_json object = nlohmann::ordered_json::object();
                for (const auto& [key, element] : v) object[key] = toml_value_json(element);
                return object;
            } else {
                // Parentheses matter here, since nlohmann may take braces as a list and wrap the
                // value in a one-element array.
                return nlohmann::ordered_json(v);
            }
        },
        value.value);
}

// "target" and "destination" are present in every row, null when absent, while the other optional
// keys are left out. The order of the assignments is the order of the output.
nlohmann::ordered_json dry_run_row_json(const DryRunRow& row) {
    auto optional_text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["source"] = row.source;
    json["target"] = optional_text(row.target);
    if (row.matched_rule_template) json["matched_rule_template"] = *row.matched_rule_template;
    json["destination"] = optional_text(row.destination);
    json["action"] = std::string(dry_run_action_text(row.action));
    if (row.template_name) json["template"] = *row.template_name;
    if (row.rendered_subfolder) json["rendered_subfolder"] = *row.rendered_subfolder;
    if (row.frontmatter_preview) json["frontmatter_preview"] = toml_value_json(TomlValue(*row.frontmatter_preview));
    return json;
}

nlohmann::ordered_json dry_run_plan_json(const std::vector<DryRunRow>& rows) {
    // Made as an array explicitly, because a default-constructed value would come out as null for
    // an empty plan.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : rows) array.push_back(dry_run_row_json(row));
    return array;
}

// Leaves the row without a line end, since only the next call knows that a comma follows and only
// finish() that none does.
void DryRunJsonWriter::write(const DryRunRow& row) {
    *out_ << (started_ ? ",\n" : "[\n");
    started_ = true;
    // A row printed on its own, one level deeper; strings hold no raw line breaks once escaped,
    // so every line of it takes the array's indentation.
    const std::string text = dry_run_row_json(row).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Puts two spaces before each line, so the braces stand at two and the row's keys at four. The
    // dumped text has no final line break, so the last line is the one where find comes back
    // empty.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        *out_ << "  " << std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
        if (end == std::string::npos) break;
        *out_ << '\n';
        start = end + 1;
    }
}

// Call it once, after the last row. started_ is not reset, so a writer serves a single array.
void DryRunJsonWriter::finish() {
    *out_ << (started_ ? "\n]\n" : "[]\n");
    out_->flush();
}

void print_dry_run_json(const std::vector<DryRunRow>& rows, std::ostream& out) {
    DryRunJsonWriter json(out);
    for (const auto& row : rows) json.write(row);
    json.finish();
}

}  // namespace pelmarin
