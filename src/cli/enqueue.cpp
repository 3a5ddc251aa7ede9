/*
 * Turns the paths given on the command line into one queued batch. Inputs are expanded to files,
 * made absolute, and each file is routed to a target and perhaps a template; only then are the
 * batch, its items and their events written in a single transaction. Logging and the printed
 * summary follow the commit. An error at any step returns at once, so a file that cannot be
 * inspected or routed stops the batch before anything is written.
 */
#include "cli/enqueue.hpp"

#include <algorithm>

#include "cli/config_language.hpp"
#include "cli/input_paths.hpp"
#include "common/lexical_path.hpp"
#include "common/terminal_text.hpp"
#include "config/routing.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::cli";
constexpr std::string_view kMixed = "mixed";

// A file together with the outcome of its routing; one becomes one queue item.
struct RoutedFile {
    std::filesystem::path path;
    std::string target_id;
    std::optional<std::string> template_name;
};

// Gives "a,b" for the tags a and b, and an empty string for no tags, which the caller takes as
// nothing to store.
std::string join_tags(const std::vector<std::string>& tags) {
    std::string joined;
    for (const std::string& tag : tags) {
        if (!joined.empty()) joined += ',';
        joined += tag;
    }
    return joined;
}

// Keeps the order of the inputs. The first input that cannot be scanned fails the whole call, with
// its path added to the error.
Result<std::vector<std::filesystem::path>> expand_all(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& input : paths) {
        PEL_TRY(std::vector<std::filesystem::path> found, expand_input_path(input).context([&] {
            return "failed to scan path " + platform::path_to_text(input);
        }));
        files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return files;
}

// Takes the list by value so that the paths can be moved into the result, which has one entry per
// file in the same order.
Result<std::vector<RoutedFile>> route_all(const AppConfig& config, std::vector<std::filesystem::path> files,
                                          const std::optional<std::string>& target,
                                          const std::optional<std::string>& template_name) {
    std::vector<RoutedFile> routed;
    routed.reserve(files.size());
    for (std::filesystem::path& file : files) {
        PEL_TRY(platform::FileInfo info, platform::file_info(file).context([&] {
            return "failed to inspect " + platform::path_to_text(file);
        }));
        // The size from the lookup above is an input to the routing, which is why each file is
        // inspected first.
        PEL_TRY(RouteChoice choice, resolve_route(config, file, info.size, target, template_name));
        // The path is moved only now, after the inspection, its error text and the routing have
        // used it.
        routed.push_back({std::move(file), std::move(choice.target.target_id), std::move(choice.template_name)});
    }
    return routed;
}

// Targets a, a give "a"; a, b give "mixed". The list must not be empty, because front() is read
// first; enqueue_paths ensures this by returning early when no files were found.
std::string batch_target_id(const std::vector<RoutedFile>& files) {
    const std::string& first = files.front().target_id;
    const bool same = std::all_of(files.begin(), files.end(), [&](const RoutedFile& f) { return f.target_id == first; });
    return same ? first : std::string(kMixed);
}

}  // namespace

// Files without a template are ignored: "a", none, "a" gives Single with the name a, while "a",
// "b" gives Multiple with an empty name. With no names at all the default summary is returned.
RuleSummary summarize_rule(const std::vector<std::optional<std::string>>& templates) {
    std::vector<std::string> names;
    for (const auto& name : templates) {
        if (name) names.push_back(*name);
    }
    // std::unique drops only neighbouring duplicates, so the names must be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return {};
    if (names.size() == 1) return {RuleSummary::Kind::Single, names.front()};
    return {RuleSummary::Kind::Multiple, {}};
}

Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out) {
    const std::string language = cli::config_language(ctx.config);
    if (paths.empty()) return ErrorChain::message(translate("cli.no_input_paths", language));
    PEL_TRY(std::vector<std::filesystem::path> files, expand_all(paths));
    // Inputs can be given and still expand to no files, so this is a separate test from the one
    // above.
    if (files.empty()) return ErrorChain::message(translate("cli.no_importable_files", language));
    // Queued paths are processed later, perhaps by an agent started in another folder.
    for (std::filesystem::path& file : files) file = absolute_lexically(file);

    PEL_TRY(SqliteConnection conn, open_queue_db(ctx));
    // Every file must find its target and template before the first row is written.
    PEL_TRY(std::vector<RoutedFile> routed, route_all(ctx.config, std::move(files), target, template_name));

    // Computed here for the batch row alone; each item keeps the target of its own file.
    const std::string target_id = batch_target_id(routed);
    std::vector<std::optional<std::string>> templates;
    for (const RoutedFile& file : routed) templates.push_back(file.template_name);
    RuleSummary rule = summarize_rule(templates);

    QueueRepository repo(conn);
    // The count is fixed before the items are inserted. It matches them in the end, since any
    // failed insert returns before the commit.
    const Batch batch = new_batch("cli", target_id, static_cast<int64_t>(routed.size()));
    // The batch, its items and their events are one transaction, committed durably before the
    // command reports them: a failure half-way leaves no half-queued batch.
    PEL_TRY_STATUS(set_durable_commits(conn, true));
    // Declared after the connection, so it is destroyed before the connection it works on.
    PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn));
    PEL_TRY_STATUS(repo.insert_batch(batch));
    PEL_TRY_STATUS(repo.insert_event(new_event(
        "batch", batch.batch_id, "batch.queued",
        {{"source", batch.source}, {"source_count", batch.source_count}, {"target_id", batch.target_id}})));

    const std::string cli_tags = join_tags(tags);
    int64_t queued = 0;
    for (const RoutedFile& file : routed) {
        QueueItem item = new_queue_item(batch.batch_id, file.target_id, file.path);
        // Without tags the field stays as new_queue_item left it, instead of holding an empty
        // string.
        if (!cli_tags.empty()) item.cli_tags = cli_tags;
        item.template_name = file.template_name;
        PEL_TRY_STATUS(repo.insert_item(item));
        PEL_TRY_STATUS(repo.insert_event(new_event(
            "item", item.item_id, "item.queued",
            {{"batch_id", item.batch_id}, {"source_path", item.source_path}, {"target_id", item.target_id}})));
        ++queued;
    }
    PEL_TRY_STATUS(transaction.commit());
    log_info(kLogTarget, "batch queued", {{"batch_id", batch.batch_id}, {"items", queued}});

    // The label shows a name to the user while the rows hold ids. It stays "mixed" when the files
    // go to different targets, as there is no single target to look up.
    std::string target_label(kMixed);
    if (target_id != kMixed) {
        PEL_TRY(Target found, find_target(ctx.config, target_id));
        target_label = found.name;
    }
    out << fill_positional(translate("cli.queued_batch", language), {batch.batch_id}) << '\n';
    out << fill_positional(translate("cli.items_queued", language), {std::to_string(queued)}) << '\n';
    out << fill_positional(translate("cli.target", language), {terminal_text(target_label)}) << '\n';
    if (rule.kind == RuleSummary::Kind::Single) {
        out << fill_positional(translate("cli.routing_rule_single", language), {terminal_text(rule.template_name)})
            << '\n';
    } else if (rule.kind == RuleSummary::Kind::Multiple) {
        out << translate("cli.routing_rule_multiple", language) << '\n';
    }
    out.flush();
    // The label and the rule are moved out here, so this must stay after the lines that print
    // them.
    return EnqueueSummary{batch.batch_id, std::move(target_label), std::move(rule), queued};
}

}  // namespace pelmarin
