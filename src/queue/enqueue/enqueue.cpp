#include "queue/enqueue/enqueue.hpp"

#include "platform/lexical_path.hpp"
#include "common/terminal_text.hpp"
#include "config/config_language.hpp"
#include "config/excluded_folders.hpp"
#include "config/routing.hpp"
#include "config/targets.hpp"
#include "i18n/catalog.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "queue/enqueue/input_paths.hpp"
#include "queue/repository/queue_repository.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::cli";
constexpr std::string_view kMixed = "mixed";

std::string join_tags(const std::vector<std::string>& tags) {
    std::string joined;
    for (const std::string& tag : tags) {
        if (!joined.empty()) joined += ',';
        joined += tag;
    }
    return joined;
}

std::string scan_failure(const std::filesystem::path& input) {
    return "failed to scan path " + platform::path_to_text(input);
}

// Walks every input without keeping what it finds: whether each can be read, and how many files
// they hold together.
Result<int64_t> count_input_files(const std::vector<std::filesystem::path>& paths, const InputWalkSkips& skips) {
    int64_t count = 0;
    for (const std::filesystem::path& input : paths) {
        PEL_TRY_STATUS(visit_input_files(
                           input,
                           [&](std::filesystem::path) -> Status {
                               ++count;
                               return {};
                           },
                           skips)
                           .context([&] { return scan_failure(input); }));
    }
    return count;
}

// The target of a batch: the one all its files went to, else "mixed".
class BatchTarget {
public:
    void add(const std::string& target_id) {
        if (!first_) first_ = target_id;
        else if (*first_ != target_id) mixed_ = true;
    }
    std::string id() const { return mixed_ || !first_ ? std::string(kMixed) : *first_; }

private:
    std::optional<std::string> first_;
    bool mixed_ = false;
};

// Routes each file as the walk finds it and writes its item and event at once, so that memory
// does not grow with the batch; the caller's transaction makes the whole batch one write.
class ItemWriter {
public:
    ItemWriter(const AppConfig& config, QueueRepository& repo, std::string batch_id,
               const std::optional<std::string>& target, const std::optional<std::string>& template_name,
               std::string cli_tags, InputWalkSkips skips)
        : config_(config), repo_(repo), batch_id_(std::move(batch_id)), target_(target),
          template_name_(template_name), cli_tags_(std::move(cli_tags)), skips_(std::move(skips)) {}

    // A failure of routing or of the database is returned as it is; one of the walk becomes
    // "failed to scan path {}".
    Status write_input(const std::filesystem::path& input) {
        std::optional<ErrorChain> own_failure;
        auto walked = visit_input_files(
            input,
            [&](std::filesystem::path file) -> Status {
                auto written = write_file(std::move(file));
                if (!written) own_failure = written.error();
                return written;
            },
            skips_);
        if (own_failure) return std::move(*own_failure);
        return std::move(walked).context([&] { return scan_failure(input); });
    }

    int64_t queued() const { return queued_; }
    std::string batch_target_id() const { return batch_target_.id(); }
    const RuleTally& rules() const { return rules_; }

private:
    Status write_file(std::filesystem::path file) {
        // Queued paths are processed later, perhaps by an agent started in another folder.
        file = platform::absolute_lexically(file);
        PEL_TRY(platform::FileInfo info, platform::file_info(file).context([&] {
            return "failed to inspect " + platform::path_to_text(file);
        }));
        PEL_TRY(RouteChoice choice, resolve_route(config_, file, info.size, target_, template_name_));
        batch_target_.add(choice.target.target_id);
        rules_.add(choice.template_name);

        QueueItem item = new_queue_item(batch_id_, std::move(choice.target.target_id), std::move(file));
        if (!cli_tags_.empty()) item.cli_tags = cli_tags_;
        item.template_name = std::move(choice.template_name);
        PEL_TRY_STATUS(repo_.insert_item(item));
        PEL_TRY_STATUS(repo_.insert_event(new_event(
            "item", item.item_id, "item.queued",
            {{"batch_id", item.batch_id}, {"source_path", item.source_path}, {"target_id", item.target_id}})));
        ++queued_;
        return {};
    }

    const AppConfig& config_;
    QueueRepository& repo_;
    const std::string batch_id_;
    const std::optional<std::string>& target_;
    const std::optional<std::string>& template_name_;
    const std::string cli_tags_;
    const InputWalkSkips skips_;
    BatchTarget batch_target_;
    RuleTally rules_;
    int64_t queued_ = 0;
};

}  // namespace

void RuleTally::add(const std::optional<std::string>& template_name) {
    if (!template_name) return;
    if (!first_) first_ = *template_name;
    else if (*first_ != *template_name) multiple_ = true;
}

RuleSummary RuleTally::summary() const {
    if (!first_) return {};
    if (multiple_) return {RuleSummary::Kind::Multiple, {}};
    return {RuleSummary::Kind::Single, *first_};
}

RuleSummary summarize_rule(const std::vector<std::optional<std::string>>& templates) {
    RuleTally tally;
    for (const auto& name : templates) tally.add(name);
    return tally.summary();
}

namespace {

// Queues on `held`, or on a connection of its own when that is null.
Result<EnqueueSummary> enqueue(const AppContext& ctx, SqliteConnection* held, const std::optional<std::string>& target,
                               const std::optional<std::string>& template_name, const std::vector<std::string>& tags,
                               std::vector<std::filesystem::path> paths, std::ostream& out) {
    const std::string language = config_language(ctx.config);
    if (paths.empty()) return ErrorChain::message(translate("cli.no_input_paths", language));
    for (const std::filesystem::path& input : paths) {
        PEL_TRY_STATUS(check_input_name(input));
        PEL_TRY_STATUS(check_input_folder(ctx.config, input));
    }
    // The walks never import the vaults' own copies nor the app-data folder's files (its live
    // database among them); the second walk, the one that queues, tells of names passed over.
    InputWalkSkips skips{import_excluded_folders(ctx.config), false};
    // A first walk that keeps nothing: an unreadable input or an empty selection is refused
    // before the database is opened, whatever comes before it in the list.
    PEL_TRY(const int64_t found, count_input_files(paths, skips));
    if (found == 0) return ErrorChain::message(translate("cli.no_importable_files", language));

    std::optional<SqliteConnection> opened;
    if (held == nullptr) {
        PEL_TRY(SqliteConnection own, open_queue_db(ctx));
        held = &opened.emplace(std::move(own));
    }
    SqliteConnection& conn = *held;
    QueueRepository repo(conn);
    // The batch, its items and their events are one transaction, committed durably before the
    // command reports them: a failure half-way, in routing or in the database, leaves no
    // half-queued batch.
    PEL_TRY_STATUS(set_durable_commits(conn, true));
    PEL_TRY(SqliteTransaction transaction, SqliteTransaction::begin(conn));
    // The batch row goes in last, when its count and target are known; until the commit its
    // items may name it before it exists.
    PEL_TRY_STATUS(conn.execute("PRAGMA defer_foreign_keys=ON"));
    Batch batch = new_batch("cli", std::string(kMixed), 0);
    QueueEvent batch_event = new_event("batch", batch.batch_id, "batch.queued", nlohmann::json::object());

    skips.warn_names = true;
    ItemWriter writer(ctx.config, repo, batch.batch_id, target, template_name, join_tags(tags), std::move(skips));
    for (const std::filesystem::path& input : paths) PEL_TRY_STATUS(writer.write_input(input));
    // An input emptied since the first walk.
    if (writer.queued() == 0) return ErrorChain::message(translate("cli.no_importable_files", language));

    batch.target_id = writer.batch_target_id();
    batch.source_count = writer.queued();
    batch_event.payload = {
        {"source", batch.source}, {"source_count", batch.source_count}, {"target_id", batch.target_id}};
    PEL_TRY_STATUS(repo.insert_batch(batch));
    PEL_TRY_STATUS(repo.insert_event(batch_event));
    PEL_TRY_STATUS(transaction.commit());
    const int64_t queued = writer.queued();
    log_info(kLogTarget, "batch queued", {{"batch_id", batch.batch_id}, {"items", queued}});

    std::string target_label(kMixed);
    if (batch.target_id != kMixed) {
        PEL_TRY(Target found_target, find_target(ctx.config, batch.target_id));
        target_label = found_target.name;
    }
    RuleSummary rule = writer.rules().summary();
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
    return EnqueueSummary{batch.batch_id, std::move(target_label), std::move(rule), queued};
}

}  // namespace

Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out) {
    return enqueue(ctx, nullptr, target, template_name, tags, std::move(paths), out);
}

Result<EnqueueSummary> enqueue_paths(const AppContext& ctx, SqliteConnection& conn,
                                     const std::optional<std::string>& target,
                                     const std::optional<std::string>& template_name,
                                     const std::vector<std::string>& tags, std::vector<std::filesystem::path> paths,
                                     std::ostream& out) {
    return enqueue(ctx, &conn, target, template_name, tags, std::move(paths), out);
}

}  // namespace pelmarin
