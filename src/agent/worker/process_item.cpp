#include "agent/worker/process_item.hpp"

#include <optional>

#include "agent/worker/destination.hpp"
#include "agent/worker/stored_copy.hpp"
#include "agent/worker/validate_source.hpp"
#include "cli/input_paths.hpp"
#include "common/lexical_path.hpp"
#include "common/time.hpp"
#include "config/routing.hpp"
#include "config/targets.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "processor/template/apply_template.hpp"
#include "processor/template/find_template.hpp"
#include "shell/obsidian.hpp"

namespace pelmarin {
namespace {

constexpr std::string_view kLogTarget = "pelmarin::agent::worker";

void log_worker(LogLevel level, std::string_view message, std::initializer_list<LogField> fields) {
    log_record(level, kLogTarget, message, fields);
}

// What is at a manifest record's stored path. Only "not found" makes a stored file missing: any
// other failure to look (access refused, say) says nothing about the file, so it must not lead
// to deleting the record or storing the content a second time.
enum class StoredFile { Present, Missing };

Result<StoredFile> stored_file_state(QueueRepository& repo, const ManifestMatch& record) {
    auto info = platform::file_info(platform::path_from_utf8(record.stored_path));
    if (info) return StoredFile::Present;
    const auto* os = info.error().find_cause(ErrorKind::Os);
    if (!os || !platform::is_not_found_error(os->code))
        return ErrorChain::message("failed to check stored file " + record.stored_path + ": " +
                                   info.error().full_message());
    // A copy takes its name only after its record is written: the record of an item still
    // running names a file that is about to exist, not one that is gone.
    PEL_TRY(const bool in_progress, repo.manifest_record_item_running(record.record_id));
    return in_progress ? StoredFile::Present : StoredFile::Missing;
}

TomlValue tags_array(const std::vector<std::string>& tags) {
    TomlArray array;
    for (const auto& t : tags) array.emplace_back(t);
    return TomlValue(std::move(array));
}

// One run of the pipeline over one item, on one connection.
class ItemRun {
public:
    ItemRun(const AppContext& ctx, const QueueItem& item, SqliteConnection& conn, QueueRepository& repo)
        : cfg_(ctx.config), item_(item), conn_(conn), repo_(repo) {}

    Status run();

private:
    // The statement that ends the item is the one commit of its run that is flushed to disk,
    // and it flushes every earlier step of the run with it; the steps around it are not.
    template <class Statement>
    Status durably(Statement statement) {
        PEL_TRY_STATUS(set_durable_commits(conn_, true));
        Status done = statement();
        PEL_TRY_STATUS(set_durable_commits(conn_, false));
        return done;
    }

    // Records the failure of a step on the item, in its event and in the log.
    Status fail(std::string_view code, std::string_view log_message, const ErrorChain& error,
                bool with_target_id = false) {
        const std::string message = error.outermost_message();
        PEL_TRY_STATUS(durably([&] { return repo_.mark_item_failed(item_.item_id, std::string(code), message); }));
        PEL_TRY_STATUS(emit_item_event(repo_, item_, "item.failed",
                                       {{"error_code", code}, {"error_message", message}, {"status", "failed"}}));
        if (with_target_id)
            log_worker(LogLevel::Error, log_message,
                       {{"item_id", plain(item_.item_id)}, {"target_id", plain(item_.target_id)},
                        {"error", plain(message)}});
        else
            log_worker(LogLevel::Error, log_message, {{"item_id", plain(item_.item_id)}, {"error", plain(message)}});
        return {};
    }

    Status mark_duplicate(const ManifestMatch& existing) {
        PEL_TRY_STATUS(durably([&] { return repo_.mark_item_duplicate(item_.item_id, existing.record_id); }));
        return emit_item_event(repo_, item_, "item.duplicate",
                               {{"duplicate_of", existing.record_id}, {"status", "duplicate"}});
    }

    Result<std::optional<ResolvedTemplate>> rendered_template(const Target& target, std::uint64_t size,
                                                              const std::string& sha256,
                                                              const std::vector<std::string>& tags);
    Status open_note(const Target& target, const std::filesystem::path& stored);

    const AppConfig& cfg_;
    const QueueItem& item_;
    SqliteConnection& conn_;
    QueueRepository& repo_;
};

Result<std::optional<ResolvedTemplate>> ItemRun::rendered_template(const Target& target, std::uint64_t size,
                                                                   const std::string& sha256,
                                                                   const std::vector<std::string>& tags) {
    const auto source_path = platform::path_from_utf8(item_.source_path);
    std::optional<ResolvedTemplate> resolved;
    if (item_.template_name) {
        PEL_TRY(auto found, find_template(cfg_.templates, *item_.template_name));
        resolved = std::move(found);
    } else if (auto selected = select_template(cfg_, source_path, size)) {
        PEL_TRY(auto found, find_template(cfg_.templates, selected->name));
        resolved = std::move(found);
    }
    if (resolved) {
        TemplateContext context;
        context.source_path = item_.source_path;
        context.source_name = item_.source_name;
        context.sha256 = sha256;
        context.target_name = target.name;
        context.batch_id = item_.batch_id;
        context.file_ext = item_.file_ext;
        context.file_size = size;
        context.imported_at = now_utc();
        return std::optional<ResolvedTemplate>(apply_template(*resolved, context, tags));
    }
    if (tags.empty()) return std::optional<ResolvedTemplate>();
    ResolvedTemplate from_tags;
    from_tags.tags = tags;
    from_tags.frontmatter.emplace("tags", tags_array(tags));
    return std::optional<ResolvedTemplate>(std::move(from_tags));
}

Status ItemRun::open_note(const Target& target, const std::filesystem::path& stored) {
    if (!cfg_.import.auto_open_obsidian || !is_markdown_ext(item_.file_ext) || !target.obsidian_vault) return {};
    if (!path_is_within(stored, target.root_path)) return {};
    const auto relative = stored.lexically_normal().lexically_relative(target.root_path.lexically_normal());
    const auto note = replace_byte(platform::path_to_text(relative), platform::native_separator(), '/');
    auto opened = open_in_obsidian(*target.obsidian_vault, note);
    if (!opened)
        log_worker(LogLevel::Warn, "failed to auto-open note in Obsidian",
                   {{"item_id", plain(item_.item_id)}, {"error", plain(opened.error().outermost_message())}});
    return {};
}

Status ItemRun::run() {
    const auto source_path = platform::path_from_utf8(item_.source_path);

    auto target_found = active_target(cfg_, item_.target_id);
    if (!target_found) return fail("E_TARGET_MISSING", "target lookup failed", target_found.error(), true);
    const Target target = std::move(target_found).value();

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "validating"));
    auto validated = validate_source(source_path, cfg_.import.max_file_size_mb);
    if (!validated) return fail("E_SOURCE_INVALID", "validation failed", validated.error());
    const std::uint64_t size = *validated;

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "hashing"));
    auto hashed = sha256_file(source_path);
    if (!hashed) return fail("E_HASH_FAILED", "hash failed", hashed.error());
    const std::string sha256 = *hashed;
    PEL_TRY_STATUS(repo_.set_item_hash(item_.item_id, sha256, static_cast<int64_t>(size)));

    const auto tags = item_.cli_tags ? split_cli_tags(*item_.cli_tags) : std::vector<std::string>{};
    PEL_TRY(const auto rendered, rendered_template(target, size, sha256, tags));

    PEL_TRY(auto existing, repo_.find_manifest_record(item_.target_id, sha256));
    if (existing) {
        auto state = stored_file_state(repo_, *existing);
        if (!state) return fail("E_MANIFEST_FAILED", "duplicate check failed", state.error());
        if (*state == StoredFile::Present) {
            PEL_TRY_STATUS(mark_duplicate(*existing));
            log_worker(LogLevel::Warn, "duplicate skipped",
                       {{"item_id", plain(item_.item_id)}, {"duplicate_of", plain(existing->record_id)}});
            return {};
        }
        log_worker(LogLevel::Info, "manifest record exists but file missing, re-importing",
                   {{"item_id", plain(item_.item_id)}, {"stored_path", plain(existing->stored_path)}});
        (void)repo_.delete_manifest_record(existing->record_id);
    }

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "copying"));
    const std::optional<std::string> rendered_subfolder = rendered ? rendered->subfolder : std::nullopt;
    auto folder = destination_folder(target, item_.import_subfolder, rendered_subfolder);
    if (!folder) return fail("E_COPY_FAILED", "copy failed", folder.error());
    const auto below = folder->lexically_normal().lexically_relative(target.root_path.lexically_normal());
    // The stored path is the root as configured joined with the folders below it: without "." and
    // empty components, it names the copy as a walk of the vault finds it.
    const bool stamped = cfg_.import.inject_frontmatter && is_markdown_ext(item_.file_ext);
    auto copy = StoredCopy::create(source_path, item_.source_path, sha256, without_dot_components(target.root_path),
                                   below, temporary_copy_name(item_.item_id), stamped);
    if (!copy) return fail("E_COPY_FAILED", "copy failed", copy.error());

    if (stamped) {
        PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "frontmatter"));
        FrontmatterMeta meta{item_.source_path, sha256, target.name, now_utc()};
        const TomlTable* fields = rendered ? &rendered->frontmatter : nullptr;
        auto written = copy->stamp_frontmatter(meta, fields);
        if (!written) return fail("E_FRONTMATTER_FAILED", "frontmatter injection failed", written.error());
    }

    // The stored copy's hash is that of the bytes written, hashed as they went by. The copy
    // is on disk before its manifest record is written, and takes its real name only once the
    // record names it: an interrupted run leaves at most a record that the next lone drain
    // clears, never a file under a real name that nothing records.
    const std::string stored_hash = copy->sha256();
    if (auto flushed = copy->flush(); !flushed) return fail("E_COPY_FAILED", "copy failed", flushed.error());
    std::filesystem::path stored = copy->free_destination(item_.source_name);
    std::string stored_text = platform::path_to_text(stored);

    const auto record = new_manifest_record(item_.item_id, item_.target_id, item_.source_path, stored_text,
                                            item_.source_name, item_.file_ext, static_cast<int64_t>(size), sha256);
    auto inserted = repo_.insert_manifest_record(record);
    if (!inserted) {
        const ErrorChain first_error = inserted.error();
        PEL_TRY(auto winner, repo_.find_manifest_record(item_.target_id, sha256));
        if (!winner) return fail("E_MANIFEST_FAILED", "manifest insert failed", first_error);
        auto state = stored_file_state(repo_, *winner);
        if (!state) return fail("E_MANIFEST_FAILED", "manifest insert failed", state.error());
        if (*state == StoredFile::Present) {
            PEL_TRY_STATUS(mark_duplicate(*winner));
            log_worker(LogLevel::Warn, "manifest insert raced with existing duplicate",
                       {{"item_id", plain(item_.item_id)}, {"duplicate_of", plain(winner->record_id)},
                        {"error", plain(first_error.outermost_message())}});
            return {};
        }
        log_worker(LogLevel::Info, "stale manifest, deleting and retrying",
                   {{"item_id", plain(item_.item_id)}, {"stored_path", plain(winner->stored_path)}});
        (void)repo_.delete_manifest_record(winner->record_id);
        auto retried = repo_.insert_manifest_record(record);
        if (!retried) return fail("E_MANIFEST_FAILED", "manifest insert failed", retried.error());
    }

    // Another process may take the chosen name before the copy does; the copy then takes the
    // next free one and the record follows it. The bound only keeps a folder that refuses every
    // name from looping for ever.
    for (int attempt = 1;; ++attempt) {
        auto published = copy->publish_as(stored);
        if (published.ok()) break;
        const auto* os = published.error().find_cause(ErrorKind::Os);
        if (attempt >= 1000 || !os || !platform::is_already_exists_error(os->code)) {
            (void)repo_.delete_manifest_record(record.record_id);
            return fail("E_COPY_FAILED", "copy failed", published.error());
        }
        stored = copy->free_destination(item_.source_name);
        stored_text = platform::path_to_text(stored);
        PEL_TRY_STATUS(repo_.set_manifest_stored_path(record.record_id, stored_text));
    }

    PEL_TRY_STATUS(durably([&] { return repo_.mark_item_success(item_.item_id, stored_text, stored_hash); }));
    PEL_TRY_STATUS(emit_item_event(repo_, item_, "item.success",
                                   {{"sha256", sha256},
                                    {"source_size", size},
                                    {"status", "success"},
                                    {"stored_path", stored_text}}));
    log_worker(LogLevel::Info, "item imported", {{"item_id", plain(item_.item_id)}, {"stored_path", plain(stored_text)}});
    return open_note(target, stored);
}

}  // namespace

std::vector<std::string> split_cli_tags(std::string_view text) { return split_comma_list(text, ','); }

Status emit_item_event(QueueRepository& repo, const QueueItem& item, std::string_view event_type,
                       nlohmann::json payload) {
    return repo.insert_event(new_event("item", item.item_id, event_type, std::move(payload)));
}

Status process_item(const AppContext& ctx, QueueItem item, SqliteConnection& conn) {
    PEL_TRY_STATUS(set_durable_commits(conn, false));
    QueueRepository repo(conn);
    return ItemRun(ctx, item, conn, repo).run();
}

}  // namespace pelmarin
