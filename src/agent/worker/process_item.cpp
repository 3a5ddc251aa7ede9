#include "agent/worker/process_item.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "agent/worker/pause_hook.hpp"
#include "agent/worker/stored_copy.hpp"
#include "platform/lexical_path.hpp"
#include "common/time.hpp"
#include "config/routing.hpp"
#include "config/targets.hpp"
#include "db/open_settings.hpp"
#include "logging/logging.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "processor/destination/destination.hpp"
#include "processor/frontmatter/frontmatter.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "processor/source/validate_source.hpp"
#include "processor/template/apply_template.hpp"
#include "processor/template/find_template.hpp"
#include "queue/enqueue/input_paths.hpp"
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

Result<StoredFile> stored_file_state(const ManifestMatch& record) {
    auto info = platform::file_info(platform::path_from_utf8(record.stored_path));
    if (info) return StoredFile::Present;
    const auto* os = info.error().find_cause(ErrorKind::Os);
    if (!os || !platform::is_not_found_error(os->code))
        return ErrorChain::message("failed to check stored file " + record.stored_path + ": " +
                                   info.error().full_message());
    return StoredFile::Missing;
}

// How long an item waits for another processor to finish storing the same content. That item
// is past its copy: what it has left may wait for the database's write lock, up to the busy
// timeout, once or twice.
constexpr std::chrono::milliseconds kStoringWait{2 * queue_db_busy_timeout_ms};
constexpr std::chrono::milliseconds kStoringPoll{20};

// What holds an item's content in its target's manifest once no other item is storing it.
struct ContentHolder {
    std::optional<ManifestMatch> copy;  // a record whose copy is on disk: the item is its duplicate
    bool seen = false;                  // some record held the content when the item looked
    std::optional<ErrorChain> failure;  // the look failed, or the other item never finished
};

TomlValue tags_array(const std::vector<std::string>& tags) {
    TomlArray array;
    for (const auto& t : tags) array.emplace_back(t);
    return TomlValue(std::move(array));
}

// One run of the pipeline over one item, on one connection.
class ItemRun {
public:
    ItemRun(const AppContext& ctx, const QueueItem& item, SqliteConnection& conn, QueueRepository& repo,
            KeptFolder& destination)
        : cfg_(ctx.config), item_(item), conn_(conn), repo_(repo), destination_(destination) {}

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

    Result<ContentHolder> content_holder(const std::string& sha256);
    Result<std::optional<ResolvedTemplate>> rendered_template(const Target& target, std::uint64_t size,
                                                              const std::string& sha256,
                                                              const std::vector<std::string>& tags);
    Status open_note(const Target& target, const std::filesystem::path& stored);

    const AppConfig& cfg_;
    const QueueItem& item_;
    SqliteConnection& conn_;
    QueueRepository& repo_;
    KeptFolder& destination_;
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

// A record is only a promise of a copy while its item runs: the copy takes its name after the
// record is written, and the record goes again if that fails. So a record of another running item
// is waited for, and the item becomes a duplicate only of a copy that is on disk.
Result<ContentHolder> ItemRun::content_holder(const std::string& sha256) {
    ContentHolder holder;
    const auto deadline = std::chrono::steady_clock::now() + kStoringWait;
    bool told = false;
    for (;;) {
        PEL_TRY(auto existing, repo_.find_manifest_record(item_.target_id, sha256));
        if (!existing) return holder;
        holder.seen = true;
        PEL_TRY(const bool storing, repo_.manifest_record_item_running(existing->record_id, item_.item_id));
        if (storing) {
            if (std::chrono::steady_clock::now() >= deadline) {
                holder.failure = ErrorChain::message("another import of the same content did not finish: " +
                                                     existing->stored_path);
                return holder;
            }
            if (!told)
                log_worker(LogLevel::Info, "waiting for another import of the same content",
                           {{"item_id", plain(item_.item_id)}, {"stored_path", plain(existing->stored_path)}});
            told = true;
            std::this_thread::sleep_for(kStoringPoll);
            continue;
        }
        auto state = stored_file_state(*existing);
        if (!state) {
            holder.failure = state.error();
            return holder;
        }
        if (*state == StoredFile::Present) {
            holder.copy = std::move(existing);
            return holder;
        }
        log_worker(LogLevel::Info, "manifest record exists but file missing, re-importing",
                   {{"item_id", plain(item_.item_id)}, {"stored_path", plain(existing->stored_path)}});
        (void)repo_.delete_stale_manifest_record(existing->record_id);
        return holder;
    }
}

Status ItemRun::open_note(const Target& target, const std::filesystem::path& stored) {
    if (!cfg_.import.auto_open_obsidian || !is_markdown_ext(item_.file_ext) || !target.obsidian_vault) return {};
    if (!path_is_within(stored, target.root_path)) return {};
    const auto relative = platform::relative_lexically(platform::normal_lexically(stored), platform::normal_lexically(target.root_path));
    const auto note = replace_byte(platform::path_to_text(relative), platform::native_separator(), '/');
    auto opened = open_in_obsidian(*target.obsidian_vault, note);
    if (!opened)
        log_worker(LogLevel::Warn, "failed to auto-open note in Obsidian",
                   {{"item_id", plain(item_.item_id)}, {"error", plain(opened.error().outermost_message())}});
    return {};
}

Status ItemRun::run() {
    const auto source_path = platform::path_from_utf8(item_.source_path);

    auto target_found = storing_target(cfg_, item_.target_id);
    if (!target_found) return fail("E_TARGET_MISSING", "target lookup failed", target_found.error(), true);
    const Target target = std::move(target_found).value();

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "validating"));
    // The source is opened once, without following a link put in its place since it was queued,
    // and validated, hashed and copied through that one open file.
    auto opened = open_source(source_path, cfg_.import.max_file_size_mb);
    if (!opened && !opened.error().find_cause(ErrorKind::Os))
        return fail("E_SOURCE_INVALID", "validation failed", opened.error());

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "hashing"));
    // A file that is there but may not be read fails as reading it does.
    if (!opened) return fail("E_HASH_FAILED", "hash failed", opened.error());
    OpenSource source = std::move(opened).value();
    const std::uint64_t size = source.size;
    auto hashed = sha256_of(source.file);
    if (!hashed) return fail("E_HASH_FAILED", "hash failed", hashed.error());
    const std::string sha256 = *hashed;
    PEL_TRY_STATUS(repo_.set_item_hash(item_.item_id, sha256, static_cast<int64_t>(size)));

    const auto tags = item_.cli_tags ? split_cli_tags(*item_.cli_tags) : std::vector<std::string>{};
    PEL_TRY(const auto rendered, rendered_template(target, size, sha256, tags));

    {
        PEL_TRY(const ContentHolder holder, content_holder(sha256));
        if (holder.failure) return fail("E_MANIFEST_FAILED", "duplicate check failed", *holder.failure);
        if (holder.copy) {
            PEL_TRY_STATUS(mark_duplicate(*holder.copy));
            log_worker(LogLevel::Warn, "duplicate skipped",
                       {{"item_id", plain(item_.item_id)}, {"duplicate_of", plain(holder.copy->record_id)}});
            return {};
        }
    }

    PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "copying"));
    const std::optional<std::string> rendered_subfolder = rendered ? rendered->subfolder : std::nullopt;
    auto folder = destination_folder(target, item_.import_subfolder, rendered_subfolder);
    if (!folder) return fail("E_COPY_FAILED", "copy failed", folder.error());
    // Checked before any folder is made: a path the file system cannot hold as it is spelled
    // would store a copy that its record can never name again.
    const auto planned = join_file_name(*folder, item_.source_name);
    if (!planned) return fail("E_COPY_FAILED", "copy failed", planned.error());
    if (auto fits = check_destination(target.root_path, *planned); !fits)
        return fail("E_COPY_FAILED", "copy failed", fits.error());
    const auto below = platform::relative_lexically(platform::normal_lexically(*folder), platform::normal_lexically(target.root_path));
    // The stored path is the root as configured joined with the folders below it: without "." and
    // empty components, it names the copy as a walk of the vault finds it.
    const bool stamped = cfg_.import.inject_frontmatter && is_markdown_ext(item_.file_ext);
    auto reached = destination_.reach(platform::without_dot_components(target.root_path), below);
    if (!reached) return fail("E_COPY_FAILED", "copy failed", reached.error());
    auto copy = StoredCopy::create(source.file, item_.source_path, sha256, **reached, temporary_copy_name(item_.item_id),
                                   stamped);
    if (!copy) return fail("E_COPY_FAILED", "copy failed", copy.error());

    if (stamped) {
        PEL_TRY_STATUS(repo_.set_item_stage(item_.item_id, "frontmatter"));
        FrontmatterMeta meta{item_.source_path, sha256, target.name, now_utc()};
        const TomlTable* fields = rendered ? &rendered->frontmatter : nullptr;
        auto written = copy->stamp_frontmatter(meta, fields);
        if (!written) return fail("E_FRONTMATTER_FAILED", "frontmatter injection failed", written.error());
        // The note's own tags stay (a key is never written twice); tags asked for on the command
        // line must not vanish without a word.
        if (!tags.empty() && std::find(written->begin(), written->end(), "tags") != written->end())
            log_worker(LogLevel::Warn, "tags not added, the note has its own: " + item_.source_path,
                       {{"item_id", plain(item_.item_id)}});
    }

    // The stored copy's hash is that of the bytes written, hashed as they went by. The copy
    // is on disk before its manifest record is written, and takes its real name only once the
    // record names it: an interrupted run leaves at most a record that the next lone drain
    // clears, never a file under a real name that nothing records.
    const std::string stored_hash = copy->sha256();
    if (auto flushed = copy->flush(); !flushed) return fail("E_COPY_FAILED", "copy failed", flushed.error());
    auto free_name = copy->free_destination(item_.source_name);
    if (!free_name) return fail("E_COPY_FAILED", "copy failed", free_name.error());
    std::filesystem::path stored = std::move(free_name).value();
    std::string stored_text = platform::path_to_text(stored);

    const auto record = new_manifest_record(item_.item_id, item_.target_id, item_.source_path, stored_text,
                                            item_.source_name, item_.file_ext, static_cast<int64_t>(size), sha256);
    auto inserted = repo_.insert_manifest_record(record);
    if (!inserted) {
        const ErrorChain first_error = inserted.error();
        PEL_TRY(const ContentHolder winner, content_holder(sha256));
        if (!winner.seen) return fail("E_MANIFEST_FAILED", "manifest insert failed", first_error);
        if (winner.failure) return fail("E_MANIFEST_FAILED", "manifest insert failed", *winner.failure);
        if (winner.copy) {
            PEL_TRY_STATUS(mark_duplicate(*winner.copy));
            log_worker(LogLevel::Warn, "manifest insert raced with existing duplicate",
                       {{"item_id", plain(item_.item_id)}, {"duplicate_of", plain(winner.copy->record_id)},
                        {"error", plain(first_error.outermost_message())}});
            return {};
        }
        // The other item failed, or its record was stale: the content is this item's to store.
        auto retried = repo_.insert_manifest_record(record);
        if (!retried) return fail("E_MANIFEST_FAILED", "manifest insert failed", retried.error());
    }
    pause_after_manifest_insert(item_.item_id);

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
        free_name = copy->free_destination(item_.source_name);
        if (!free_name) {
            (void)repo_.delete_manifest_record(record.record_id);
            return fail("E_COPY_FAILED", "copy failed", free_name.error());
        }
        stored = std::move(free_name).value();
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

Status process_item(const AppContext& ctx, QueueItem item, SqliteConnection& conn, KeptFolder& folder) {
    PEL_TRY_STATUS(set_durable_commits(conn, false));
    QueueRepository repo(conn);
    return ItemRun(ctx, item, conn, repo, folder).run();
}

}  // namespace pelmarin
